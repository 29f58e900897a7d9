#pragma once
// What the view harnesses share: finding a widget of the last frame by its
// label, and a click that keeps the actions the frame step would keep.
#include <cstddef>
#include <string>

#include "app/frame/ui_action.h"
#include "orvik-core/host/testing/harness.h"

namespace quillon::testing {

inline const orvik::WidgetInfo* find_widget(const orvik::testing::FrameCapture& frame, const std::string& label) {
  for (const orvik::WidgetInfo& w : frame.widgets) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

inline std::size_t count_widgets(const orvik::testing::FrameCapture& frame, const std::string& label) {
  std::size_t n = 0;
  for (const orvik::WidgetInfo& w : frame.widgets) n += w.label == label ? 1 : 0;
  return n;
}

// Moves the pointer to `at`, presses and releases, a frame each (`frame`
// clears and refills `actions`). The click lands on the press or on the
// release, depending on the widget: the press's actions are kept when the
// release pushed none. A hand that drifts while holding the button moves by
// `drift` in a frame of its own before the release.
template <class Frame>
const orvik::testing::FrameCapture& click_keeping_actions(orvik::testing::Harness& harness, orvik::Vec2 at,
                                                           UiActions& actions, Frame frame, orvik::Vec2 drift = {}) {
  harness.move_pointer(at);
  frame();
  harness.press();
  frame();
  UiActions pressed = actions;
  if (drift != orvik::Vec2()) {
    harness.move_pointer(at + drift);
    frame();
    if (!actions.empty()) pressed = actions;
  }
  harness.release();
  frame();
  if (actions.empty()) actions = pressed;
  return harness.last();
}

}  // namespace quillon::testing
