// The application with the trace workspace drawn: what a click, a shortcut
// or typing in the filter bar does to the session model after the frame.
#include <gtest/gtest.h>

#include "app/frame/keyboard_shortcuts.h"
#include "app/reducer.h"
#include "app/testing/fake_services.h"
#include "domain/session/trace_refresh.h"
#include "orvik-core/host/context.h"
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

// The lab session is small; a runner with no threshold treats it as a large
// one, whose filter changes are worked out off the frame.
void filter_everything_in_the_background(WorkbenchApp& app) {
  app.model.trace_refresh.runner = nullptr;
  app.trace_runner = std::make_unique<TraceRefreshRunner>(
      repaint_waker(app.gui->repaint_signal()), 0, PassSplit{.threads = 2, .chunk = 32});
  app.model.trace_refresh.runner = app.trace_runner.get();
}

TEST(TraceWorkspaceApp, AFilterChangeOfALargeSessionIsAppliedByTheFrameAfterItsPass) {
  TraceApp a;
  WorkbenchApp& app = *a.t;
  filter_everything_in_the_background(app);
  const std::vector<std::size_t> before = app.model.trace.visibleRows.to_vector();
  const std::shared_ptr<RepaintSignal> signal = app.gui->repaint_signal();

  for (const UiAction& action : {UiAction{UiAction::SetFilterFields{"", "", "01 06", {}, {}}},
                                UiAction{UiAction::SortBy{static_cast<std::uint8_t>(TraceSortColumn::Length)}}}) {
    const std::vector<std::size_t> shown = app.model.trace.visibleRows.to_vector();
    signal->take_due(RepaintSignal::Clock::now() + std::chrono::hours(1));
    reduce_action(app, action);
    // The reducer only recorded the query and started the pass.
    EXPECT_TRUE(trace_pass_pending(app.model));
    EXPECT_EQ(app.model.trace.visibleRows.to_vector(), shown);
    app.trace_runner->latest()->join();
    EXPECT_TRUE(signal->deadline().has_value());  // the window was woken

    a.frame();
    EXPECT_FALSE(trace_pass_pending(app.model));
    TraceView fresh;
    refresh_trace_view(fresh, trace_source(app.model), trace_query(app.model), PassSplit{.threads = 1});
    EXPECT_EQ(app.model.trace.visibleRows, fresh.visibleRows);
    EXPECT_EQ(app.model.trace.visibleRecords, fresh.visibleRecords);
  }
  EXPECT_EQ(app.trace_runner->started(), 2u);
  EXPECT_LT(app.model.trace.visibleRows.size(), before.size());

  // Closing with a pass under way stops it before the session goes.
  reduce_action(app, UiAction::ClearFilters{});
  EXPECT_TRUE(trace_pass_pending(app.model));
  a.t.app.reset();
}

}  // namespace
}  // namespace quillon
