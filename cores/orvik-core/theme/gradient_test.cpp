#include "orvik-core/theme/gradient.h"

#include <gtest/gtest.h>

#include <variant>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

const Color32 kTop = Color32::from_rgb(200, 40, 0);
const Color32 kBottom = Color32::from_rgb(0, 40, 200);

std::vector<Shape> painted(const Rect& rect, CornerRadius radius, Color32 top, Color32 bottom) {
  Harness h;
  h.ctx().set_shape_log_enabled(true);
  h.frame([&](Ui& ui) { paint_vertical_gradient(ui.painter(), rect, radius, top, bottom); });
  std::vector<Shape> shapes;
  for (const LoggedShape& s : h.last().shapes) shapes.push_back(s.shape);
  return shapes;
}

TEST(Gradient, TooSmallPaintsNothingAndEqualColoursAreAPlainRect) {
  EXPECT_TRUE(painted(Rect({10, 10}, {10.5f, 40}), CornerRadius::same(4), kTop, kBottom).empty());
  EXPECT_TRUE(painted(Rect({10, 10}, {40, 10.5f}), CornerRadius::same(4), kTop, kBottom).empty());
  EXPECT_TRUE(vertical_gradient_mesh(Rect({10, 10}, {40, 10.5f}), CornerRadius(), kTop, kBottom).vertices.empty());

  const auto same = painted(Rect({10, 10}, {60, 40}), CornerRadius::same(6), kTop, kTop);
  ASSERT_EQ(same.size(), 1u);
  const RectShape* r = std::get_if<RectShape>(&same[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rect, Rect({10, 10}, {60, 40}));
  EXPECT_EQ(r->corner_radius, CornerRadius::same(6));
  EXPECT_EQ(r->fill, kTop);

  const auto mesh = painted(Rect({10, 10}, {60, 40}), CornerRadius::same(6), kTop, kBottom);
  ASSERT_EQ(mesh.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<MeshShape>(mesh[0]));
}

TEST(Gradient, SquareCornersGiveTheEdgesAndThirtyOneMiddleRows) {
  const MeshShape m = vertical_gradient_mesh(Rect({0, 0}, {100, 64}), CornerRadius(), kTop, kBottom);
  ASSERT_EQ(m.vertices.size(), 2u * 33u);
  EXPECT_EQ(m.indices.size(), 6u * 32u);
  for (size_t i = 0; i < m.vertices.size(); i += 2) {
    EXPECT_EQ(m.vertices[i].pos.x, 0.0f);
    EXPECT_EQ(m.vertices[i + 1].pos.x, 100.0f);
    EXPECT_EQ(m.vertices[i].color, m.vertices[i + 1].color);
    EXPECT_EQ(m.vertices[i].uv, Vec2(0, 0));
  }
  EXPECT_EQ(m.vertices.front().color, kTop);
  EXPECT_EQ(m.vertices.back().color, kBottom);
  // Row 16 of 32 is halfway down: the plain average (100, 40, 100).
  EXPECT_EQ(m.vertices[2 * 16].pos.y, 32.0f);
  EXPECT_EQ(m.vertices[2 * 16].color, Color32::from_rgb(100, 40, 100));
  // Smooth step: a quarter down has moved less than a quarter of the way.
  EXPECT_EQ(m.vertices[2 * 8].pos.y, 16.0f);
  EXPECT_EQ(m.vertices[2 * 8].color.r, 169);  // 200 - 200 × 0.15625 = 168.75
  // Triangles of the first band.
  EXPECT_EQ((std::vector<uint32_t>(m.indices.begin(), m.indices.begin() + 6)), (std::vector<uint32_t>{0, 1, 3, 0, 3, 2}));
}

TEST(Gradient, RoundedCornersFollowTheOutlineAndAreClamped) {
  // 20 × 10 with radius 12: a pill with end radius 5.
  const MeshShape pill = vertical_gradient_mesh(Rect({0, 0}, {20, 10}), CornerRadius::same(12), kTop, kBottom);
  ASSERT_GE(pill.vertices.size(), 4u);
  EXPECT_LE(pill.vertices.size(), 98u);
  EXPECT_EQ(pill.vertices.front().pos.y, 0.0f);
  EXPECT_EQ(pill.vertices.back().pos.y, 10.0f);
  EXPECT_FLOAT_EQ(pill.vertices[0].pos.x, 5.0f);  // top row pulled in by the whole radius
  EXPECT_FLOAT_EQ(pill.vertices[1].pos.x, 15.0f);
  for (size_t i = 0; i < pill.vertices.size(); i += 2) {
    const float y = pill.vertices[i].pos.y;
    if (y > 4.99f && y < 5.01f) {
      EXPECT_NEAR(pill.vertices[i].pos.x, 0.0f, 1e-3);  // widest at the middle
      EXPECT_NEAR(pill.vertices[i + 1].pos.x, 20.0f, 1e-3);
    }
    if (i > 0) {
      EXPECT_GE(y - pill.vertices[i - 2].pos.y, 0.05f);  // merged rows are apart
    }
  }
  // Largest case: two arcs and the middle rows, at most 49 rows.
  const MeshShape big = vertical_gradient_mesh(Rect({0, 0}, {200, 300}), CornerRadius::same(20), kTop, kBottom);
  EXPECT_EQ(big.vertices.size(), 98u);
  EXPECT_EQ(big.indices.size(), 288u);
}

TEST(Gradient, ASquareCornerBesideARoundOneGetsNoInset) {
  // Top-left 10, top-right 0: arc rows exist, but only the left edge moves in.
  const MeshShape m = vertical_gradient_mesh(Rect({0, 0}, {100, 60}), CornerRadius{10, 0, 0, 0}, kTop, kBottom);
  EXPECT_FLOAT_EQ(m.vertices[0].pos.x, 10.0f);
  for (size_t i = 1; i < m.vertices.size(); i += 2) EXPECT_EQ(m.vertices[i].pos.x, 100.0f);
  // The bottom has no arc: a single bottom row with no inset.
  EXPECT_EQ(m.vertices[m.vertices.size() - 2].pos.x, 0.0f);
}

}  // namespace
}  // namespace orvik
