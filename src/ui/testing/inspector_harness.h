#pragma once
// The packet inspector in a headless window over the inspector test session,
// as the trace workspace draws it: the panel filling a bottom region of the
// window, the dark theme installed, the draft kept from frame to frame.
#include <string>
#include <string_view>

#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/theme.h"
#include "ui/packet_inspector.h"
#include "ui/testing/inspector_session.h"

namespace quillon::testing {

struct InspectorHarness {
  orvik::testing::Harness harness;
  SessionModel model = make_inspector_session();
  UiState draft;
  UiActions actions;  // of the last frame

  explicit InspectorHarness(orvik::Vec2 size = {1000.0f, 700.0f})
      : harness(orvik::testing::HarnessOptions{size}) {
    orvik::install_theme(orvik::make_dark_theme(), harness.ctx());
  }

  void select(std::string_view urb) { select_transaction(model, seq_of_urb(model, urb)); }

  orvik::testing::DrawFn draw() {
    return [this](orvik::Ui& root) {
      const WorkbenchView view{model, {}, {}, {}, {}};
      inspector_panel(root, view, draft, actions);
    };
  }
  const orvik::testing::FrameCapture& frame() {
    actions.clear();
    return harness.frame(draw());
  }
  // Clicks the widget labelled `label` of the current frame; the actions of
  // the three frames of the click.
  UiActions click_widget(const std::string& label) {
    const orvik::WidgetInfo* w = orvik::testing::widget_labelled(frame(), label);
    if (w == nullptr) return {};
    const orvik::Vec2 at = w->rect.center();
    UiActions all;
    harness.move_pointer(at);
    for (int i = 0; i < 3; ++i) {
      if (i == 1) harness.press();
      if (i == 2) harness.release();
      actions.clear();
      harness.frame(draw());
      all.insert(all.end(), actions.begin(), actions.end());
    }
    return all;
  }
};

}  // namespace quillon::testing
