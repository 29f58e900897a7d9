/*
 * Fills zeroed SDL events and pushes them onto SDL's queue, which copies them, so they take effect
 * only once the event loop reads them. Each event names the window whose GL context is current on
 * the calling thread, so one must be current before a call.
 */
#include "orvik-core/host/testing/window_events.h"

#include <algorithm>
#include <cstring>

namespace orvik::testing {

namespace {

Uint32 window_id() { return SDL_GetWindowID(SDL_GL_GetCurrentWindow()); }

}  // namespace

void push_pointer_move(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id();
  // Truncated towards zero: 10.9 becomes 10.
  e.motion.x = static_cast<Sint32>(x);
  e.motion.y = static_cast<Sint32>(y);
  SDL_PushEvent(&e);
}

void push_pointer_button(float x, float y, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window_id();
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = static_cast<Sint32>(x);
  e.button.y = static_cast<Sint32>(y);
  SDL_PushEvent(&e);
}

void push_wheel(float dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = window_id();
  e.wheel.y = static_cast<Sint32>(dy);
  // Keeps the fraction that the whole-step field loses: a dy of 0.5 leaves y at 0.
  e.wheel.preciseY = dy;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&e);
}

void push_key(SDL_Scancode scancode, bool down, bool ctrl) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window_id();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  // Set on this event alone; SDL's own modifier state stays unchanged.
  e.key.keysym.mod = ctrl ? KMOD_LCTRL : KMOD_NONE;
  SDL_PushEvent(&e);
}

void push_text(std::string_view utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_id();
  // The event's fixed buffer keeps one byte for the terminator; longer input is cut by bytes, not
  // characters.
  const size_t n = std::min(utf8.size(), sizeof e.text.text - 1);
  std::memcpy(e.text.text, utf8.data(), n);
  e.text.text[n] = '\0';
  SDL_PushEvent(&e);
}

}  // namespace orvik::testing
