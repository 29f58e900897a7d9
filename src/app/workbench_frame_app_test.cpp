// The application with the workbench's own frame drawn: what a user reaches
// from the title bar and the toolbar changes the application as it should.
#include <gtest/gtest.h>

#include "app/testing/fake_services.h"
#include "ui/workbench_frame.h"

namespace quillon {
namespace {

using testing::TestApp;

std::optional<orvik::Rect> widget(const orvik::testing::FrameCapture& f, const std::string& label, float min_y = 0.0f) {
  for (const orvik::WidgetInfo& w : f.widgets) {
    if (w.label == label && w.rect.min.y >= min_y) return w.rect;
  }
  return std::nullopt;
}

void click(TestApp& t, orvik::Vec2 at) {
  t.harness.move_pointer(at);
  t.frame();
  t.harness.press();
  t.frame();
  t.harness.release();
  t.frame();
}

TEST(WorkbenchFrameApp, ExampleFromTheFileMenuLoadsAndTheToolbarStartsAndStopsACapture) {
  TestApp t(std::nullopt, draw_workbench);
  ASSERT_TRUE(t.app);
  t->ui.show_start_screen = false;  // the frame itself, not the start-up screen over it
  for (int i = 0; i < 4; ++i) t.frame();
  const auto file = widget(t.harness.last(), "File");
  ASSERT_TRUE(file);
  click(t, file->center());
  const auto examples = widget(t.harness.last(), "Example Captures");
  ASSERT_TRUE(examples);
  t.harness.move_pointer(examples->center());
  for (int i = 0; i < 3; ++i) t.frame();
  const auto lab = widget(t.harness.last(), "HID Keyboard & Mouse \u2014 Jitter");
  ASSERT_TRUE(lab);
  t.harness.move_pointer({examples->max.x - 4.0f, examples->center().y});
  t.frame();
  click(t, lab->center());
  EXPECT_EQ(t->model.source, SessionSource::from_lab(2));
  EXPECT_FALSE(t->model.rows.empty());
  EXPECT_FALSE(t->ui.show_start_screen);

  // The toolbar's Capture button (below the title bar: the menu has a title of that name).
  t.frame();
  const auto capture = widget(t.harness.last(), "Capture", 44.0f);
  ASSERT_TRUE(capture);
  click(t, capture->center());
  EXPECT_EQ(t.log->live_starts, 1);

  // Once the capture runs, Stop replaces it and ends the capture.
  t->model.snapshot.state.status = CaptureStatus::Running;
  t.frame();
  EXPECT_FALSE(widget(t.harness.last(), "Capture", 44.0f));
  const auto stop = widget(t.harness.last(), "Stop", 44.0f);
  ASSERT_TRUE(stop);
  const int stops = t.log->live_stops;
  click(t, stop->center());
  EXPECT_EQ(t.log->live_stops, stops + 1);
  EXPECT_EQ(t->model.snapshot.state.status, CaptureStatus::Stopped);
}

TEST(WorkbenchFrameApp, CloseButtonEndsTheWindowOnce) {
  TestApp t(std::nullopt, draw_workbench);
  ASSERT_TRUE(t.app);
  t->ui.show_start_screen = false;  // the frame itself, not the start-up screen over it
  for (int i = 0; i < 3; ++i) t.frame();
  const auto close = widget(t.harness.last(), "Close");
  ASSERT_TRUE(close);
  t.harness.move_pointer(close->center());
  t.frame();
  t.harness.press();
  t.frame();
  int closes = 0;
  for (const auto& c : t.harness.last().output.commands) closes += c == WindowCommand::close();
  t.harness.release();
  t.frame();
  for (const auto& c : t.harness.last().output.commands) closes += c == WindowCommand::close();
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace quillon
