/*
 * Folds each pass's events into pointer, key, button and composition state, then lets callers
 * query or remove the events. begin_pass runs first; it resets the per-pass values and keeps the
 * rest. Removing an event edits only the list, so state already derived from it, such as a held
 * key, stays.
 */
#include "orvik-core/host/input.h"

#include "platform-core/window/imgui_input.h"

namespace orvik {

void InputState::begin_pass(const quillon::PassInput& input) {
  events_ = input.events;
  // Saved before the loop below moves the pointer.
  previous_pointer_pos_ = pointer_pos_;
  pointer_delta_ = Vec2();
  primary_pressed_ = false;
  primary_released_ = false;
  scroll_delta_ = Vec2();
  time_ = input.time;
  dt_ = input.dt;
  modifiers_ = input.modifiers;
  // A pass that reports no focus keeps the last known value; a WindowFocus event in the loop can
  // still override it.
  if (input.window.focused) window_focused_ = *input.window.focused;
  for (const InputEvent& e : events_) {
    switch (e.kind) {
      case InputEvent::Kind::Key:
        if (e.key == Key::None) break;
        if (e.pressed) keys_down_.insert(e.key);
        else keys_down_.erase(e.key);
        break;
      case InputEvent::Kind::PointerMoved:
      case InputEvent::Kind::PointerButton: {
        const Vec2 p(e.x, e.y);
        // Sums the steps between events: x going 10, 13, 11 gives +1. With no known position
        // nothing is added, so a pointer coming back into the window causes no jump.
        if (pointer_pos_) pointer_delta_ += p - *pointer_pos_;
        pointer_pos_ = p;
        if (e.kind == InputEvent::Kind::PointerButton) {
          buttons_down_[static_cast<size_t>(e.button) % buttons_down_.size()] = e.pressed;
          // A press and release within one pass set both flags, while the button ends up not held.
          if (e.button == PointerButton::Primary) (e.pressed ? primary_pressed_ : primary_released_) = true;
        }
        break;
      }
      case InputEvent::Kind::PointerGone:
        pointer_pos_.reset();
        break;
      case InputEvent::Kind::Wheel:
        scroll_delta_ += Vec2(e.dx, e.dy);
        break;
      case InputEvent::Kind::ImePreedit:
        preedit_ = e.text;
        preedit_cursor_ = e.ime_cursor;
        break;
      case InputEvent::Kind::ImeCommit:
        preedit_.clear();
        preedit_cursor_ = 0;
        break;
      case InputEvent::Kind::WindowFocus:
        window_focused_ = e.focused;
        if (!e.focused) {
          // Releases happen elsewhere while another window has focus.
          keys_down_.clear();
          buttons_down_.fill(false);
        }
        break;
      // Changes no state; readers take typed text from events().
      case InputEvent::Kind::Text:
        break;
    }
  }
}

int InputState::count_presses(Key key) const {
  int n = 0;
  for (const InputEvent& e : events_) {
    if (e.kind == InputEvent::Kind::Key && e.pressed && e.key == key) ++n;
  }
  return n;
}

int InputState::remove_events(const std::function<bool(const InputEvent&)>& pred) {
  int removed = 0;
  std::vector<InputEvent> kept;
  kept.reserve(events_.size());
  for (InputEvent& e : events_) {
    // `pred` must not read events() here, as entries already kept have been moved out of that
    // list.
    if (pred(e)) {
      ++removed;
      // ImGui's widgets must not see the press either.
      if (e.kind == InputEvent::Kind::Key && e.pressed) quillon::hide_key_press_from_imgui(e.native_code);
    } else {
      kept.push_back(std::move(e));
    }
  }
  events_ = std::move(kept);
  return removed;
}

int InputState::consume_key(const Modifiers& pattern, Key key) {
  return remove_events([&](const InputEvent& e) {
    // Only presses match, so the release stays in the list.
    return e.kind == InputEvent::Kind::Key && e.pressed && e.key == key && e.modifiers.matches_logically(pattern);
  });
}

int InputState::consume_key_exact(const Modifiers& modifiers, Key key) {
  return remove_events([&](const InputEvent& e) {
    return e.kind == InputEvent::Kind::Key && e.pressed && e.key == key && e.modifiers.matches_exact(modifiers);
  });
}

bool InputState::only_pointer_motion() const {
  for (const InputEvent& e : events_) {
    if (e.kind != InputEvent::Kind::PointerMoved && e.kind != InputEvent::Kind::PointerGone) return false;
  }
  // Also reached when the list is empty, including after every event was removed.
  return true;
}

}  // namespace orvik
