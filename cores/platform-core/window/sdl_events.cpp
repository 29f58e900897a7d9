/*
 * Turns SDL's event queue into the window's own input events and puts the event loop to sleep
 * between frames. wait_for_event blocks until an event arrives, the repaint deadline passes or the
 * cap runs out; translate_sdl_event then appends what it received to a queue or records it in the
 * shared SdlInputState. That state carries modifiers and composition from one event to later ones,
 * so events must be translated in arrival order. install_repaint_waker lets a repaint request end
 * the wait early.
 */
#include "platform-core/window/sdl_events.h"

#include <algorithm>
#include <chrono>

namespace quillon {

Key key_from_sdl(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (sym - SDLK_a));
  if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (sym - SDLK_0));
  // SDL numbers the keypad digits 1 to 9 and then 0, so this range starts at Num1 and keypad 0 has
  // its own case below.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (sym - SDLK_KP_1));
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (sym - SDLK_F1));
  switch (sym) {
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_PERIOD: return Key::Period;
    case SDLK_SLASH:
    case SDLK_KP_DIVIDE: return Key::Slash;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    case SDLK_KP_0: return Key::Num0;
    default: return Key::None;
  }
}

Modifiers modifiers_from_sdl(Uint16 mod) {
  Modifiers m;
  m.alt = (mod & KMOD_ALT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  // Command mirrors Ctrl, so shortcuts written with either one work; mac_cmd stays false.
  m.command = m.ctrl;
  return m;
}

namespace {

// When known comes back false, the returned Primary is only a filler and must not be used.
PointerButton button_from_sdl(Uint8 b, bool& known) {
  known = true;
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    case SDL_BUTTON_X1: return PointerButton::Extra1;
    case SDL_BUTTON_X2: return PointerButton::Extra2;
    default: known = false; return PointerButton::Primary;
  }
}

}  // namespace

void translate_sdl_event(const SDL_Event& event, Uint32 window_id, SdlInputState& state, std::deque<InputEvent>& out) {
  switch (event.type) {
    case SDL_QUIT:
      state.quit = true;
      break;
    case SDL_WINDOWEVENT: {
      if (event.window.windowID != window_id) break;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          state.quit = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          out.push_back(InputEvent::window_focus(true));
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys released while another window has focus send no key-up here, so a remembered Ctrl
          // would otherwise colour later clicks and wheel steps.
          state.modifiers = Modifiers{};
          out.push_back(InputEvent::window_focus(false));
          break;
        case SDL_WINDOWEVENT_LEAVE:
          out.push_back(InputEvent::pointer_gone());
          break;
        default:
          // Shown, exposed, resized, maximised, restored, moved...
          state.redraw = true;
          break;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (event.key.windowID != window_id) break;
      // Remembered because SDL's mouse button and wheel events carry no modifiers; those cases
      // below read them from the state.
      state.modifiers = modifiers_from_sdl(event.key.keysym.mod);
      const Key key = key_from_sdl(event.key.keysym.sym);
      out.push_back(InputEvent::key_event(key, event.type == SDL_KEYDOWN, state.modifiers, event.key.repeat != 0,
                                          static_cast<int>(event.key.keysym.scancode)));
      break;
    }
    case SDL_TEXTINPUT: {
      if (event.text.windowID != window_id) break;
      // Text that arrives during a composition is its result. Clearing the flag makes the next
      // input count as ordinary typing again.
      if (state.composing) {
        state.composing = false;
        out.push_back(InputEvent::ime_commit(event.text.text));
      } else {
        out.push_back(InputEvent::text_event(event.text.text));
      }
      break;
    }
    case SDL_TEXTEDITING: {
      if (event.edit.windowID != window_id) break;
      std::string text = event.edit.text;
      // An empty editing text means nothing is being composed any more, so the text input that
      // follows is plain typing.
      state.composing = !text.empty();
      out.push_back(InputEvent::ime_preedit(std::move(text), event.edit.start));
      break;
    }
    case SDL_TEXTEDITING_EXT: {
      if (event.editExt.windowID != window_id) break;
      std::string text = event.editExt.text != nullptr ? event.editExt.text : "";
      // SDL hands over ownership of this extended text. It is freed only after the copy above has
      // been made.
      SDL_free(event.editExt.text);
      state.composing = !text.empty();
      out.push_back(InputEvent::ime_preedit(std::move(text), event.editExt.start));
      break;
    }
    case SDL_MOUSEMOTION:
      // SDL also makes up mouse events from touches, marked with this id; they are skipped here
      // and for buttons.
      if (event.motion.windowID != window_id || event.motion.which == SDL_TOUCH_MOUSEID) break;
      out.push_back(InputEvent::pointer_moved(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.windowID != window_id || event.button.which == SDL_TOUCH_MOUSEID) break;
      bool known = false;
      const PointerButton b = button_from_sdl(event.button.button, known);
      if (!known) break;
      out.push_back(InputEvent::pointer_button(static_cast<float>(event.button.x), static_cast<float>(event.button.y), b,
                                               event.type == SDL_MOUSEBUTTONDOWN, state.modifiers));
      break;
    }
    case SDL_MOUSEWHEEL: {
      if (event.wheel.windowID != window_id) break;
      float dx = event.wheel.preciseX;
      float dy = event.wheel.preciseY;
      // A flipped wheel reports both axes with the opposite sign, so negating them keeps positive
      // dy meaning away from the user.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      out.push_back(InputEvent::wheel(dx, dy, state.modifiers));
      break;
    }
    case SDL_DROPFILE: {
      if (event.drop.file != nullptr) {
        // The path is copied before SDL's string, which the receiver owns, is freed.
        state.dropped_files.emplace_back(event.drop.file);
        SDL_free(event.drop.file);
      }
      state.redraw = true;
      break;
    }
    case SDL_DROPTEXT:
      // Dropped text is not used, but its string still has to be released.
      SDL_free(event.drop.file);
      break;
    default:
      break;
  }
}

bool wait_for_event(const RepaintSignal& repaint, int64_t cap_ms, SDL_Event& event) {
  int64_t timeout_ms = std::max<int64_t>(cap_ms, 0);
  if (auto deadline = repaint.deadline()) {
    const auto left = *deadline - std::chrono::steady_clock::now();
    // The cast drops fractions, so 1 ms is added to avoid waking just before the deadline: 16.7 ms
    // left becomes 16 + 1 = 17. A deadline 5 ms past clamps to 0 and only polls, and one 250 ms
    // away under a cap of 100 waits 100.
    timeout_ms = std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, 0, timeout_ms);
  }
  return SDL_WaitEventTimeout(&event, static_cast<int>(timeout_ms)) != 0;
}

Uint32 install_repaint_waker(RepaintSignal& repaint) {
  const Uint32 type = SDL_RegisterEvents(1);
  // SDL returns this value when it has no event numbers left. No waker is set then, and 0 tells
  // the caller so.
  if (type == static_cast<Uint32>(-1)) return 0;
  // Runs on the requesting thread, which SDL_PushEvent allows. The event carries no data:
  // translate_sdl_event ignores its type, and its arrival alone ends the wait.
  repaint.set_waker([type] {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  });
  return type;
}

}  // namespace quillon
