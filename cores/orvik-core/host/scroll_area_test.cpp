/*
 * Runs show_scroll_area through whole harness passes and checks the offset, viewport and bar it
 * reports. A test queues pointer or wheel input, calls frame(), then reads what the area returned
 * and what its content function was given. The scroll state survives between passes of one
 * harness, so the order of calls matters: queued input counts from the next pass on, and its
 * effect on the content shows one pass later still.
 */
#include "orvik-core/host/scroll_area.h"

#include <gtest/gtest.h>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

// One area at the window's top-left over `content` points of content.
struct AreaBench {
  Harness h;
  // Read anew in each pass, as is `content`, so a test can change the setup between two frames.
  ScrollAreaOptions options;
  std::optional<double> content = 1000.0;
  ScrollAreaOutput out;
  // Recorded while the content runs, so it holds the offset from before this pass's scrolling;
  // `out` holds the one after it.
  ScrollViewport seen;
  float measured_child_height = 0.0f;  // for content laid out without a known height

  // The fixed identifier ties the passes to the same stored state. 1000 of content in a viewport
  // of 200 leaves offsets from 0 to 800.
  AreaBench() {
    options.id = Id::from_text("area");
    options.max_height = 200.0f;
  }
  const testing::FrameCapture& frame() {
    return h.frame([&](Ui& ui) {
      UiBuilder b;
      // Taller than the viewport, so a pointer at y = 400 is inside the region but outside the
      // area.
      b.max_rect = Rect::from_min_size({0.0f, 0.0f}, {300.0f, 500.0f});
      ui.scope(b, [&](Ui& u) {
        out = show_scroll_area(u, options, content, [&](Ui& c, const ScrollViewport& vp) {
          seen = vp;
          if (measured_child_height > 0.0f) c.allocate_space({100.0f, measured_child_height});
        });
      });
    });
  }
  // Negative steps scroll towards the end of the content, positive ones back to its top.
  void wheel(float steps) { h.push_event(quillon::InputEvent::wheel(0.0f, steps)); }
};

TEST(ScrollArea, TheWheelOverTheViewportScrollsAndStopsAtTheEnds) {
  AreaBench a;
  a.frame();
  EXPECT_EQ(a.out.inner_rect.height(), 200.0f);
  EXPECT_EQ(a.out.offset, 0.0);
  a.h.move_pointer({50.0f, 50.0f});
  a.wheel(-2.0f);
  a.frame();
  EXPECT_EQ(a.out.offset, 2.0 * kWheelStepPoints);
  EXPECT_EQ(a.seen.top, 0.0);  // the content moves in the next pass
  a.frame();
  EXPECT_EQ(a.seen.top, 2.0 * kWheelStepPoints);
  EXPECT_EQ(a.seen.bottom, 2.0 * kWheelStepPoints + 200.0);
  // 80 + 100 × 40 would be 4080; the offset stops at the end instead.
  a.wheel(-100.0f);
  a.frame();
  EXPECT_EQ(a.out.offset, 800.0);  // 1000 of content in a 200 viewport
  a.wheel(3.0f);
  a.frame();
  EXPECT_EQ(a.out.offset, 800.0 - 3.0 * kWheelStepPoints);
  a.wheel(500.0f);
  a.frame();
  EXPECT_EQ(a.out.offset, 0.0);

  // Not over the viewport: nothing moves.
  a.h.move_pointer({50.0f, 400.0f});
  a.wheel(-2.0f);
  a.frame();
  EXPECT_EQ(a.out.offset, 0.0);
}

TEST(ScrollArea, AnInnerAreaTakesTheWheelFirst) {
  Harness h;
  ScrollAreaOutput outer_out, inner_out;
  auto draw = [&](Ui& ui) {
    ScrollAreaOptions outer;
    outer.id = Id::from_text("outer");
    outer.max_height = 300.0f;
    outer_out = show_scroll_area(ui, outer, 2000.0, [&](Ui& c, const ScrollViewport&) {
      ScrollAreaOptions inner;
      inner.id = Id::from_text("inner");
      inner.max_height = 100.0f;
      // Needs no content function: the given height of 1000 is enough to make it scroll.
      inner_out = show_scroll_area(c, inner, 1000.0, nullptr);
    });
  };
  h.frame(draw);
  h.move_pointer({50.0f, 50.0f});
  h.push_event(quillon::InputEvent::wheel(0.0f, -1.0f));
  h.frame(draw);
  // The pointer is over both areas; the inner one uses up the whole step of 40.
  EXPECT_EQ(inner_out.offset, kWheelStepPoints);
  EXPECT_EQ(outer_out.offset, 0.0);
}

TEST(ScrollArea, ShortContentShrinksTheViewportAndNeedsNoBar) {
  AreaBench a;
  a.content = 120.0;
  a.frame();
  EXPECT_EQ(a.out.inner_rect.height(), 120.0f);
  EXPECT_FALSE(a.out.scrollbar_id);
  EXPECT_EQ(a.out.inner_rect.width(), 300.0f);

  // An always-shown solid bar takes its width and margins from the content.
  a.options.bar = ScrollBarVisibility::Always;
  a.options.shrink_height = false;
  a.frame();
  EXPECT_TRUE(a.out.scrollbar_id);
  const ScrollStyle& s = a.h.ctx().style()->spacing.scroll;
  // With ScrollStyle's defaults the bar floats and reserves 0; a solid one would reserve 4 + 6 + 0
  // = 10.
  const float reserve = s.floating ? s.floating_allocated_width : s.bar_inner_margin + s.bar_width + s.bar_outer_margin;
  EXPECT_EQ(a.out.inner_rect.width(), 300.0f - reserve);
}

TEST(ScrollArea, StickingToTheEndFollowsGrowingContentOnlyFromTheEnd) {
  AreaBench a;
  a.options.stick_to_end = true;
  // 800 is the end of 1000 in 200, and being there is what makes the area stick.
  a.options.offset = 800.0;
  a.frame();
  // Back to the stored offset; the end then moves to 1500 - 200 = 1300.
  a.options.offset.reset();
  a.content = 1500.0;
  a.frame();
  EXPECT_EQ(a.out.offset, 1300.0);

  a.h.move_pointer({50.0f, 50.0f});
  // One step back, to 1260, leaves the end, so the growth to 2000 must not pull the offset to
  // 1800.
  a.wheel(1.0f);
  a.frame();
  a.content = 2000.0;
  a.frame();
  EXPECT_EQ(a.out.offset, 1300.0 - kWheelStepPoints);
}

TEST(ScrollArea, DraggingTheHandleMovesTheContent) {
  AreaBench a;
  a.frame();
  ASSERT_TRUE(a.out.scrollbar_id);
  // The handle is 200 × 200 / 1000 = 40 long at the top of the bar at the right edge.
  const float bar_x = 300.0f - 4.0f;
  // The middle of the handle, which stays under the pointer during the drag.
  a.h.move_pointer({bar_x, 20.0f});
  a.frame();
  a.h.press();
  a.frame();
  a.h.move_pointer({bar_x, 100.0f});  // 80 of 160 points of travel
  a.frame();
  a.frame();
  // Half the handle's travel is half of the 800 the content can scroll.
  EXPECT_NEAR(a.out.offset, 400.0, 0.01);
  a.h.release();
  a.frame();
  EXPECT_NEAR(a.out.offset, 400.0, 0.01);
}

TEST(ScrollArea, ContentOfUnknownHeightIsMeasuredForTheNextPass) {
  AreaBench a;
  a.content.reset();
  a.measured_child_height = 600.0f;
  a.frame();
  // The first pass had no height to go by, so measuring 600 is a change.
  EXPECT_TRUE(a.h.last().repaint_requested);
  a.frame();
  EXPECT_NEAR(a.out.content_height, 600.0, 1.0);
  EXPECT_EQ(a.out.inner_rect.height(), 200.0f);
}

}  // namespace
}  // namespace orvik
