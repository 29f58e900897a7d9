#include <gtest/gtest.h>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

TEST(Interaction, RightToLeftRowClickSpansPressAndReleaseFrames) {
  Harness h;
  Response r;
  Rect row_rect;
  auto draw = [&](Ui& ui) {
    ui.horizontal_right_to_left([&](Ui& row) {
      row_rect = row.max_rect();
      auto [rect, resp] = row.allocate_exact_size({40.0f, 16.0f}, Sense::click_and_focus());
      r = resp;
    });
  };
  h.frame(draw);
  // The first item of a right-to-left row sits against the right edge.
  EXPECT_FLOAT_EQ(r.rect.max.x, row_rect.max.x);
  EXPECT_FLOAT_EQ(r.rect.center().y, row_rect.center().y);
  const Vec2 inside = r.rect.center();
  h.move_pointer(inside);
  h.frame(draw);
  EXPECT_TRUE(r.hovered);
  h.press();
  h.frame(draw);
  EXPECT_FALSE(r.clicked);
  EXPECT_TRUE(r.is_pointer_button_down_on);
  EXPECT_TRUE(r.has_focus);
  h.release();
  h.frame(draw);
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.keyboard_activated);
  h.frame(draw);
  EXPECT_FALSE(r.clicked);
}

}  // namespace
}  // namespace orvik
