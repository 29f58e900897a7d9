#pragma once
// The input of one pass as the kit sees it: the events in order (a key press
// can be removed, and is then invisible to later kit code and to ImGui's own
// widgets), the pointer, held keys and buttons, modifiers and time.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvik-core/host/geometry.h"
#include "platform-core/window/input_event.h"
#include "platform-core/window/window_port.h"

namespace orvik {

using quillon::InputEvent;
using quillon::Key;
using quillon::Modifiers;
using quillon::PointerButton;

class InputState {
 public:
  // Takes the events of a new pass; pointer, held keys and buttons carry on.
  void begin_pass(const quillon::PassInput& input);

  const std::vector<InputEvent>& events() const { return events_; }

  // --- keys ---
  // Presses of `key` (repeats included) still in this pass's events.
  int count_presses(Key key) const;
  bool key_pressed(Key key) const { return count_presses(key) > 0; }
  bool key_down(Key key) const { return keys_down_.count(key) != 0; }
  // Removes every press of `key` whose modifiers match `pattern` logically
  // (Ctrl/Command must agree; extra Shift or Alt is allowed); returns how many.
  int consume_key(const Modifiers& pattern, Key key);
  // Removes every press of `key` made with exactly `modifiers`.
  int consume_key_exact(const Modifiers& modifiers, Key key);
  // Removes every event for which `pred` holds; returns how many.
  int remove_events(const std::function<bool(const InputEvent&)>& pred);

  // --- pointer ---
  std::optional<Vec2> pointer_pos() const { return pointer_pos_; }
  // Where the pointer was at the end of the previous pass.
  std::optional<Vec2> previous_pointer_pos() const { return previous_pointer_pos_; }
  Vec2 pointer_delta() const { return pointer_delta_; }
  bool pointer_moved() const { return pointer_delta_.x != 0.0f || pointer_delta_.y != 0.0f; }
  bool button_down(PointerButton b) const { return buttons_down_[static_cast<size_t>(b)]; }
  bool primary_down() const { return button_down(PointerButton::Primary); }
  // A press or release of the primary button happened in this pass.
  bool primary_pressed() const { return primary_pressed_; }
  bool primary_released() const { return primary_released_; }
  Vec2 scroll_delta() const { return scroll_delta_; }
  // Every event of the pass is pointer movement or the pointer leaving (a
  // pass without events counts too).
  bool only_pointer_motion() const;

  // --- other ---
  double time() const { return time_; }
  float dt() const { return dt_; }
  Modifiers modifiers() const { return modifiers_; }
  bool window_focused() const { return window_focused_; }
  // The input method's text being composed (empty when none).
  const std::string& preedit() const { return preedit_; }
  int preedit_cursor() const { return preedit_cursor_; }

 private:
  std::vector<InputEvent> events_;
  std::unordered_set<Key> keys_down_;
  std::optional<Vec2> pointer_pos_;
  std::optional<Vec2> previous_pointer_pos_;
  Vec2 pointer_delta_;
  std::array<bool, quillon::kPointerButtonCount> buttons_down_{};
  bool primary_pressed_ = false;
  bool primary_released_ = false;
  Vec2 scroll_delta_;
  double time_ = 0.0;
  float dt_ = 0.0f;
  Modifiers modifiers_;
  bool window_focused_ = true;
  std::string preedit_;
  int preedit_cursor_ = 0;
};

}  // namespace orvik
