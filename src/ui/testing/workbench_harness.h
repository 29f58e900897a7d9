#pragma once
// A headless window running the whole workbench frame against a model and a
// draft the test owns, keeping each frame's actions as the frame step does
// (a repeated pass adds nothing once an earlier pass pushed actions).
#include <optional>
#include <string>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "domain/session/session_model.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"
#include "ui/testing/frame_clicks.h"
#include "ui/workbench_frame.h"

namespace quillon::testing {

class WorkbenchHarness {
 public:
  WorkbenchHarness() : harness_(orvik::testing::HarnessOptions{{1380.0f, 860.0f}}) {
    orvik::register_kit_fonts(harness_.ctx());
    harness_.update_fonts();
    draft.show_start_screen = false;
  }

  orvik::testing::Harness& h() { return harness_; }
  const orvik::testing::FrameCapture& last() const { return harness_.last(); }
  orvik::Context& ctx() { return harness_.ctx(); }

  const orvik::testing::FrameCapture& frame() {
    actions.clear();
    harness_.update_fonts();
    return harness_.frame([&](orvik::Ui& root) { run(root); });
  }
  const orvik::testing::FrameCapture& click(orvik::Vec2 at) {
    return click_keeping_actions(harness_, at, actions, [this] { frame(); });
  }

  // The rectangle of the widget labelled `label` in the last frame.
  std::optional<orvik::Rect> widget(const std::string& label) const {
    const orvik::WidgetInfo* w = info(label);
    return w ? std::optional(w->rect) : std::nullopt;
  }
  const orvik::WidgetInfo* info(const std::string& label) const { return find_widget(harness_.last(), label); }
  // The same, below the title bar only (the toolbar's "Capture" is not the menu's).
  std::optional<orvik::Rect> widget_below_title(const std::string& label) const {
    for (const orvik::WidgetInfo& w : harness_.last().widgets) {
      if (w.label == label && w.rect.min.y >= 44.0f) return w.rect;
    }
    return std::nullopt;
  }
  // Clicks the widget labelled `label`; false when there is none.
  bool click_widget(const std::string& label, bool below_title = false) {
    auto r = below_title ? widget_below_title(label) : widget(label);
    if (!r) return false;
    click(r->center());
    return true;
  }

  SessionModel model = initial_session_state();
  UiState draft;
  UiActions actions;
  std::string status_line = "Ready";
  std::string summary = "0 tx";
  std::optional<std::string> hovered_file;

 private:
  void run(orvik::Ui& root) {
    const WorkbenchView view{model, status_line, summary, {}, hovered_file};
    UiActions pushed = draw_workbench(root, view, draft);
    if (root.ctx().pass_index() == 0 || actions.empty()) actions = std::move(pushed);
  }

  orvik::testing::Harness harness_;
};

}  // namespace quillon::testing
