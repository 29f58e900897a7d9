/*
 * Builds a gradient-filled rounded rectangle as a stack of horizontal rows, each with a left and a
 * right vertex. Row heights are chosen first, dense in the corner arcs and even between them, then
 * sorted and thinned. Each row then gets its edges from the corner radii and its colour from its
 * height. Painting falls back to a plain filled rectangle when no gradient is needed or no mesh
 * results.
 */
#include "orvik-core/theme/gradient.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvik-core/theme/colors.h"

namespace orvik {

namespace {

constexpr float kHalfPi = 1.5707963267948966f;
constexpr size_t kMaxRows = 49;  // 9 top arc + 31 middle + 9 bottom arc

// How far a corner of radius r pulls the edge in at distance d from the
// corner's own side.
float corner_inset(float r, float d) {
  // Tiny radii count as square, and rows at or beyond the radius are clear of the corner.
  if (!(r > 0.2f) || !(d < r)) return 0.0f;
  const float k = r - d;
  // Circle equation: r = 10 and d = 2 give k = 8, and the inset is 10 - 6 = 4.
  const float inset = r - std::sqrt(std::max(r * r - k * k, 0.0f));
  return inset > 0.0f ? inset : 0.0f;
}

uint8_t ease_channel(uint8_t a, uint8_t b, float s) {
  return round_channel(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * s);
}

}  // namespace

MeshShape vertical_gradient_mesh(const Rect& rect, CornerRadius radius, Color32 top_color, Color32 bottom_color) {
  MeshShape mesh;
  const float left = rect.min.x, right = rect.max.x, top = rect.min.y, bottom = rect.max.y;
  const float w = right - left, h = bottom - top;
  if (!(w > 0.5f) || !(h > 0.5f) || !rect.is_finite()) return mesh;

  // Half the shorter side at most, so neighbouring corners cannot overlap: 100 × 20 limits radii
  // to 10.
  const float limit = std::max(std::min(w, h) * 0.5f, 0.0f);
  auto clamp_r = [&](uint8_t r) { return std::min(static_cast<float>(r), limit); };
  const float nw = clamp_r(radius.nw), ne = clamp_r(radius.ne), sw = clamp_r(radius.sw), se = clamp_r(radius.se);
  const float rt = std::max(nw, ne), rb = std::max(sw, se);

  std::vector<float> ys;
  ys.reserve(kMaxRows);
  if (rt > 0.5f) {
    // Equal angle steps crowd the rows near the top edge, where the outline turns in fastest.
    for (int k = 0; k <= 8; ++k) ys.push_back(top + (1.0f - std::cos(static_cast<float>(k) / 8.0f * kHalfPi)) * rt);
  } else {
    ys.push_back(top);
  }
  const float a = std::min(top + rt, (top + bottom) * 0.5f);
  const float b = std::max(bottom - rb, a);
  if (b - a > 1.0f) {
    // Vertex colours blend linearly, so these inner rows are what makes the eased curve visible.
    for (int j = 1; j <= 31; ++j) ys.push_back(a + (b - a) * static_cast<float>(j) / 32.0f);
  }
  if (rb > 0.5f) {
    for (int k = 0; k <= 8; ++k) ys.push_back(bottom - (1.0f - std::sin(static_cast<float>(k) / 8.0f * kHalfPi)) * rb);
  } else {
    ys.push_back(bottom);
  }
  std::sort(ys.begin(), ys.end());
  size_t kept = 0;
  for (float y : ys) {
    // Drops near-duplicates, such as where the two arcs meet. Writing in place works because
    // `kept` never passes the row being read.
    if (kept == 0 || !(y - ys[kept - 1] < 0.05f)) ys[kept++] = y;
  }
  ys.resize(kept);
  if (ys.size() < 2) return mesh;

  mesh.vertices.reserve(ys.size() * 2);
  mesh.indices.reserve((ys.size() - 1) * 6);
  const float mid_x = (left + right) * 0.5f;
  for (float y : ys) {
    const float left_inset = std::max(corner_inset(nw, y - top), corner_inset(sw, bottom - y));
    const float right_inset = std::max(corner_inset(ne, y - top), corner_inset(se, bottom - y));
    // Stopping at the middle, and the right edge at the left one, keeps the sides from crossing.
    const float lx = std::min(left + left_inset, mid_x);
    const float rx = std::max(right - right_inset, lx);

    float s = (y - top) / h;
    s = s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f;
    // Smoothstep, flat at both ends: 0.25 becomes 0.0625 × 2.5 = 0.15625.
    s = s * s * (3.0f - 2.0f * s);
    const Color32 c{ease_channel(top_color.r, bottom_color.r, s), ease_channel(top_color.g, bottom_color.g, s),
                    ease_channel(top_color.b, bottom_color.b, s), ease_channel(top_color.a, bottom_color.a, s)};
    mesh.vertices.push_back(Vertex{Vec2(lx, y), Vec2(0.0f, 0.0f), c});
    mesh.vertices.push_back(Vertex{Vec2(rx, y), Vec2(0.0f, 0.0f), c});
  }
  // Relies on left vertices being even and right ones odd; row 0 gives triangles 0, 1, 3 and 0, 3,
  // 2.
  for (uint32_t row = 0; row + 1 < ys.size(); ++row) {
    const uint32_t l0 = row * 2, r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;
    mesh.indices.insert(mesh.indices.end(), {l0, r0, r1, l0, r1, l1});
  }
  return mesh;
}

void paint_vertical_gradient(const Painter& painter, const Rect& rect, CornerRadius radius, Color32 top,
                             Color32 bottom) {
  if (!(rect.width() > 0.5f) || !(rect.height() > 0.5f)) return;
  if (top == bottom) {
    painter.rect_filled(rect, radius, top);
    return;
  }
  MeshShape mesh = vertical_gradient_mesh(rect, radius, top, bottom);
  // Past the size check above, this catches a rectangle that is not finite.
  if (mesh.vertices.empty()) {
    painter.rect_filled(rect, radius, top);
    return;
  }
  painter.mesh(std::move(mesh));
}

}  // namespace orvik
