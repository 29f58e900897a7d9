/*
 * Runs both painters in a headless harness and checks the shapes each frame records. The separator
 * is placed once in view and once far to the right, and the outline is drawn again after each
 * change of the window flags.
 */
#include "orvik-core/components/hairline/hairline.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::with_theme;

// Filters by layer because a frame's log mixes the shapes of every layer; the copies keep their
// painting order.
std::vector<LoggedShape> on_layer(const FrameCapture& f, const LayerId& layer) {
  std::vector<LoggedShape> out;
  for (const LoggedShape& s : f.shapes) {
    if (s.layer == layer) out.push_back(s);
  }
  return out;
}

TEST(Hairline, SeparatorTakesThirteenByEighteenAndDrawsOnlyWhenVisible) {
  Harness h;
  const OrvikTheme theme = make_light_theme();
  Response visible, hidden;
  h.frame([&](Ui& ui) {
    with_theme(ui, theme, [&](Ui& r) {
      r.horizontal([&](Ui& row) {
        visible = paint_vertical_separator(row);
        // Far outside the clip: still takes its room, paints nothing.
        row.add_space(2000.0f);
        hidden = paint_vertical_separator(row);
      });
    });
  });
  EXPECT_EQ(visible.rect.size(), Vec2(13.0f, 18.0f));
  EXPECT_EQ(hidden.rect.size(), Vec2(13.0f, 18.0f));
  EXPECT_FALSE(visible.sense.interactive());
  // Searching everywhere, not just in the visible box, means a line wrongly painted for the far
  // separator would be counted too.
  auto lines = testing::shapes_in<LineSegmentShape>(h.last(), Rect::everything());
  ASSERT_EQ(lines.size(), 1u);
  const float x = visible.rect.center().x;
  EXPECT_EQ(lines[0].a, Vec2(x, visible.rect.top() + 1.0f));
  EXPECT_EQ(lines[0].b, Vec2(x, visible.rect.bottom() - 1.0f));
  EXPECT_EQ(lines[0].stroke, Stroke(1.0f, theme.border));
}

TEST(Hairline, RootOutlineIsAFaintWhiteOnTheForegroundUnlessMaximisedOrFullscreen) {
  Harness h;
  const auto draw = [&](Ui& ui) { paint_root_hairline(ui.ctx()); };
  h.frame(draw);
  auto shapes = on_layer(h.last(), root_hairline_layer());
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(root_hairline_layer().order, Order::Foreground);
  const auto& r = std::get<RectShape>(shapes[0].shape);
  // The harness screen is 800 × 600 points, so shrinking by 0.5 leaves 0.5 to 799.5 and 0.5 to
  // 599.5.
  EXPECT_EQ(r.rect, Rect({0.5f, 0.5f}, {799.5f, 599.5f}));
  EXPECT_EQ(r.corner_radius, CornerRadius::same(10));
  EXPECT_EQ(r.fill.a, 0);
  // White at alpha 26 has 26 in each channel once premultiplied.
  EXPECT_EQ(r.stroke, Stroke(1.0f, Color32::from_rgba_premultiplied(26, 26, 26, 26)));
  EXPECT_EQ(r.stroke_kind, StrokeKind::Inside);

  quillon::WindowFlags flags;
  flags.maximized = true;
  h.set_window_flags(flags);
  h.frame(draw);
  EXPECT_TRUE(on_layer(h.last(), root_hairline_layer()).empty());
  // Maximised is cleared first, so fullscreen alone has to hide the outline here.
  flags.maximized = false;
  flags.fullscreen = true;
  h.set_window_flags(flags);
  h.frame(draw);
  EXPECT_TRUE(on_layer(h.last(), root_hairline_layer()).empty());
  // Restored: back on the next frame.
  h.set_window_flags(quillon::WindowFlags{false, false, true});
  h.frame(draw);
  EXPECT_EQ(on_layer(h.last(), root_hairline_layer()).size(), 1u);
}

}  // namespace
}  // namespace orvik
