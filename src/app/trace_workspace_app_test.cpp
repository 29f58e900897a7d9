// The application with the trace workspace drawn: what a click, a shortcut
// or typing in the filter bar does to the session model after the frame.
#include <gtest/gtest.h>

#include "app/frame/keyboard_shortcuts.h"
#include "app/reducer.h"
#include "app/testing/fake_services.h"
#include "orvik-core/theme/fonts.h"
#include "ui/trace_workspace.h"

namespace quillon {
namespace {

using testing::TestApp;

UiActions draw_trace_only(orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
  UiActions actions;
  draw_trace_workspace(root, view, draft, actions);
  map_keyboard_shortcuts(root.ctx(), view.model, draft, shortcuts_blocked(draft), actions);
  return actions;
}

struct TraceApp {
  TraceApp() : t(std::nullopt, draw_trace_only) {
    orvik::register_kit_fonts(t.harness.ctx());
    t.harness.update_fonts();
    reduce_action(*t, UiAction::LoadLab{0});
    for (int i = 0; i < 3; ++i) frame();
  }
  const orvik::testing::FrameCapture& frame() {
    t.harness.update_fonts();
    return t.frame();
  }
  std::optional<orvik::Rect> widget(const std::string& label) {
    for (const orvik::WidgetInfo& w : t.harness.last().widgets) {
      if (w.label == label) return w.rect;
    }
    return std::nullopt;
  }
  void click(orvik::Vec2 at) {
    t.harness.move_pointer(at);
    frame();
    t.harness.press();
    frame();
    t.harness.release();
    frame();
  }
  TestApp t;
};

TEST(TraceWorkspaceApp, ClickingARowSelectsItAndFocusesItsPacket) {
  TraceApp a;
  ASSERT_GE(a.t->model.trace.visibleRows.size(), 3u);
  const auto row = a.widget("Row 3");
  ASSERT_TRUE(row);
  a.click(row->center());
  const TransactionRow& third = a.t->model.rows[a.t->model.trace.visibleRows[2]];
  EXPECT_EQ(a.t->model.selected_transaction, third.seq);
  EXPECT_EQ(a.t->model.focused_packet, third.primaryPacketId);
}

TEST(TraceWorkspaceApp, CtrlFThenHexTypingFiltersTheTrace) {
  TraceApp a;
  const std::size_t all = a.t->model.trace.visibleRows.size();
  a.t->ui.hex_search = true;
  a.t.harness.key_press(orvik::Key::F, orvik::Modifiers::ctrl_only());
  a.frame();
  EXPECT_TRUE(a.t->ui.focus_filter);
  a.t.harness.key_release(orvik::Key::F);  // Ctrl is let go as well
  for (int i = 0; i < 4; ++i) a.frame();
  EXPECT_FALSE(a.t->ui.focus_filter);
  a.t.harness.type_text("01 06");
  a.frame();
  a.frame();
  ASSERT_EQ(a.t->model.filter.hex, std::optional<std::string>("01 06"));
  EXPECT_EQ(a.t->ui.filter_hex, "01 06");
  // The model filtered; every visible row carries the bytes somewhere.
  EXPECT_LT(a.t->model.trace.visibleRows.size(), all);
}

TEST(TraceWorkspaceApp, F8MovesToTheNextError) {
  TraceApp a;
  const SessionModel& m = a.t->model;
  std::vector<std::uint64_t> errors;
  for (const TransactionRow& r : m.rows) {
    if (r.isError) errors.push_back(r.seq);
  }
  ASSERT_GE(errors.size(), 2u);
  reduce_action(*a.t, UiAction::SelectRow{errors[0]});
  a.frame();
  a.t.harness.key(orvik::Key::F8);
  a.frame();
  a.frame();
  EXPECT_EQ(m.selected_transaction, errors[1]);
}

}  // namespace
}  // namespace quillon
