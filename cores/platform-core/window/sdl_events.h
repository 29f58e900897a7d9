#pragma once
// Turns SDL events into the window's input events.
#include <SDL.h>

#include <deque>
#include <string>
#include <vector>

#include "platform-core/window/input_event.h"
#include "platform-core/window/repaint_signal.h"

namespace quillon {

// What the translation keeps between events.
struct SdlInputState {
  bool composing = false;  // an input-method composition is in progress
  Modifiers modifiers;     // held after the last key event
  std::vector<std::string> dropped_files;
  bool quit = false;
  bool redraw = false;  // something happened that needs a frame without an input event
};

Key key_from_sdl(SDL_Keycode sym);
Modifiers modifiers_from_sdl(Uint16 mod);

// Appends the input events for one SDL event to `out` and updates `state`.
// `window_id` filters window events of other windows.
void translate_sdl_event(const SDL_Event& event, Uint32 window_id, SdlInputState& state, std::deque<InputEvent>& out);

// Sleeps until an SDL event arrives (a wake-up posted by another thread's
// repaint request included) or the earliest requested repaint is due, but no
// longer than `cap_ms`. Returns whether `event` received an event.
bool wait_for_event(const RepaintSignal& repaint, int64_t cap_ms, SDL_Event& event);

// Registers an SDL event type that wakes the waiting loop and makes `repaint`
// post it whenever a request arrives. Returns the event type, or 0.
Uint32 install_repaint_waker(RepaintSignal& repaint);

}  // namespace quillon
