#pragma once
// A headless window running the dialog host against a model and a draft the
// test owns, keeping each frame's actions as the frame step does (a repeated
// pass adds nothing once an earlier pass pushed actions).
#include <optional>
#include <string>

#include "app/frame/keyboard_shortcuts.h"
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "domain/session/session_model.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/fonts.h"
#include "ui/dialogs.h"
#include "ui/testing/frame_clicks.h"
#include "ui/third_party_notices.h"

namespace quillon::testing {

class DialogHarness {
 public:
  DialogHarness() : harness_(orvik::testing::HarnessOptions{{1280.0f, 800.0f}}) {
    orvik::register_kit_fonts(harness_.ctx());
    harness_.update_fonts();
    draft.show_start_screen = false;
  }

  orvik::testing::Harness& h() { return harness_; }
  orvik::Context& ctx() { return harness_.ctx(); }

  const orvik::testing::FrameCapture& frame() {
    actions.clear();
    harness_.update_fonts();
    return harness_.frame([&](orvik::Ui& root) { run(root); });
  }
  // A few frames, so that a newly opened dialog is measured, shown and has
  // settled where its measured content puts it.
  void open() {
    for (int i = 0; i < 4; ++i) frame();
  }
  const orvik::testing::FrameCapture& click(orvik::Vec2 at, orvik::Vec2 drift = {}) {
    return click_keeping_actions(harness_, at, actions, [this] { frame(); }, drift);
  }
  const orvik::testing::FrameCapture& key(orvik::Key key, orvik::Modifiers modifiers = {}) {
    harness_.key(key, modifiers);
    frame();
    UiActions pressed = actions;
    frame();  // the release
    if (actions.empty()) actions = pressed;
    return harness_.last();
  }

  const orvik::WidgetInfo* info(const std::string& label) const { return find_widget(harness_.last(), label); }
  std::optional<orvik::Rect> widget(const std::string& label) const {
    const orvik::WidgetInfo* w = info(label);
    return w ? std::optional(w->rect) : std::nullopt;
  }
  bool click_widget(const std::string& label, orvik::Vec2 drift = {}) {
    auto r = widget(label);
    if (!r) return false;
    click(r->center(), drift);
    return true;
  }

  SessionModel model = initial_session_state();
  UiState draft;
  UiActions actions;
  std::string notices{third_party_notices_text()};
  bool with_shortcuts = false;  // also run the keyboard shortcuts, as the frame does

 private:
  void run(orvik::Ui& root) {
    const WorkbenchView view{model, "Ready", "", notices, std::nullopt};
    UiActions pushed;
    if (with_shortcuts) map_keyboard_shortcuts(root.ctx(), model, draft, shortcuts_blocked(draft), pushed);
    draw_dialogs(root.ctx(), view, draft, pushed);
    if (root.ctx().pass_index() == 0 || actions.empty()) actions = std::move(pushed);
  }

  orvik::testing::Harness harness_;
};

}  // namespace quillon::testing
