/*
 * Describes what input a widget answers to as three independent flags, with presets for common
 * mixes and an operator that merges two of them.
 */
#pragma once
// What a widget reacts to.
namespace orvik {

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;  // takes keyboard focus (Tab order, Enter/Space as a click)

  static constexpr Sense hover() { return {false, false, false}; }
  static constexpr Sense click_only() { return {true, false, false}; }
  static constexpr Sense click_and_focus() { return {true, false, true}; }
  static constexpr Sense drag_only() { return {false, true, false}; }
  static constexpr Sense click_and_drag() { return {true, true, false}; }
  static constexpr Sense focusable_noninteractive() { return {false, false, true}; }
  // Focus alone does not count: focusable_noninteractive() gives false here.
  constexpr bool interactive() const { return click || drag; }
  // Merges flag by flag: click_only() | drag_only() equals click_and_drag().
  constexpr Sense operator|(Sense o) const { return {click || o.click, drag || o.drag, focusable || o.focusable}; }
  constexpr bool operator==(const Sense&) const = default;
};

}  // namespace orvik
