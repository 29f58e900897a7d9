/*
 * Small value types whose operations return new values; only += and -= change a Vec2 in place.
 * Vec2 carries both positions and sizes, Rect is built from two of them, and Align2 and Margin
 * describe how content sits in or around a Rect. Nothing here validates or reorders corners, so an
 * operation can yield an inverted rectangle, and callers test is_positive() before relying on an
 * area.
 */
#pragma once
// Points, sizes, rectangles and alignment in logical points (y grows down).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvik {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  static constexpr Vec2 splat(float v) { return {v, v}; }
  static constexpr Vec2 infinity() {
    return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  }

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float f) const { return {x * f, y * f}; }
  constexpr Vec2 operator/(float f) const { return {x / f, y / f}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
  Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
  // Exact float comparison: values that differ only by rounding are unequal, and a NaN component
  // makes a vector unequal even to itself.
  constexpr bool operator==(const Vec2&) const = default;
  // hypot avoids the overflow that squaring large components can cause; length_sq() skips the root
  // and suits comparing distances, against a squared limit.
  float length() const { return std::hypot(x, y); }
  float length_sq() const { return x * x + y * y; }
  bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }
};

// An axis-aligned rectangle given by its minimum and maximum corners.
struct Rect {
  Vec2 min;
  Vec2 max;

  constexpr Rect() = default;
  constexpr Rect(Vec2 min_, Vec2 max_) : min(min_), max(max_) {}
  static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  static constexpr Rect from_center_size(Vec2 center, Vec2 size) { return {center - size / 2.0f, center + size / 2.0f}; }
  // Leaves any rectangle unchanged under intersect(), so it serves as "no clipping". Its center()
  // is NaN, since the infinities cancel.
  static constexpr Rect everything() { return {-Vec2::infinity(), Vec2::infinity()}; }
  // The inverted start value for accumulating bounds: union_with() replaces each infinite corner
  // by the other rectangle's, so the first union returns that rectangle itself.
  static constexpr Rect nothing() { return {Vec2::infinity(), -Vec2::infinity()}; }

  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return max - min; }
  constexpr Vec2 center() const { return (min + max) / 2.0f; }
  constexpr float left() const { return min.x; }
  constexpr float right() const { return max.x; }
  constexpr float top() const { return min.y; }
  constexpr float bottom() const { return max.y; }
  constexpr Vec2 left_top() const { return min; }
  constexpr Vec2 right_top() const { return {max.x, min.y}; }
  constexpr Vec2 left_bottom() const { return {min.x, max.y}; }
  constexpr Vec2 right_bottom() const { return max; }

  // Empty or inverted rectangles contain nothing.
  bool is_positive() const { return min.x < max.x && min.y < max.y; }
  bool is_finite() const { return min.is_finite() && max.is_finite(); }
  // All four edges count as inside, so a point on the border shared by two neighbours is in both.
  bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  // Touching counts: x ranges 0..10 and 10..20 intersect, although the overlap from intersect()
  // has zero width and is not is_positive().
  bool intersects(const Rect& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  // Disjoint inputs give an inverted result, not an empty one at a fixed place: x ranges 0..10 and
  // 20..30 yield min 20, max 10, width -10.
  Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  Rect union_with(const Rect& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  // Each side moves by `amount`, so width and height grow by twice that.
  Rect expand(float amount) const { return {min - Vec2::splat(amount), max + Vec2::splat(amount)}; }
  Rect expand2(Vec2 amount) const { return {min - amount, max + amount}; }
  // Shrinking by more than half the size inverts the rectangle: 0..10 shrunk by 6 becomes 6..4.
  Rect shrink(float amount) const { return expand(-amount); }
  Rect translate(Vec2 d) const { return {min + d, max + d}; }
  constexpr bool operator==(const Rect&) const = default;
};

// Min is left or top and Max is right or bottom, because y grows down.
enum class Align : uint8_t { Min, Center, Max };

// Horizontal and vertical alignment, e.g. for anchoring or text placement.
struct Align2 {
  Align x = Align::Min;
  Align y = Align::Min;
  static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
  static constexpr Align2 center_top() { return {Align::Center, Align::Min}; }
  static constexpr Align2 right_top() { return {Align::Max, Align::Min}; }
  static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
  static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
  static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
  static constexpr Align2 left_bottom() { return {Align::Min, Align::Max}; }
  static constexpr Align2 center_bottom() { return {Align::Center, Align::Max}; }
  static constexpr Align2 right_bottom() { return {Align::Max, Align::Max}; }
  constexpr bool operator==(const Align2&) const = default;

  // The rectangle of `size` placed so that its alignment point sits at `pos`.
  Rect anchor_size(Vec2 pos, Vec2 size) const {
    // The offset is how far the alignment point lies from the minimum corner. For center_bottom,
    // pos (100, 50) and size (40, 20) it is (20, 20), giving the rectangle (80, 30) to (120, 50).
    auto offset = [](Align a, float s) { return a == Align::Min ? 0.0f : (a == Align::Center ? s / 2.0f : s); };
    const Vec2 min = pos - Vec2(offset(x, size.x), offset(y, size.y));
    return Rect::from_min_size(min, size);
  }
  // The point of `rect` this alignment names.
  Vec2 pos_in_rect(const Rect& r) const {
    // The reverse of anchor_size(): center_bottom of (80, 30) to (120, 50) is (100, 50) again.
    auto at = [](Align a, float lo, float hi) { return a == Align::Min ? lo : (a == Align::Center ? (lo + hi) / 2.0f : hi); };
    return {at(x, r.min.x, r.max.x), at(y, r.min.y, r.max.y)};
  }
};

// Space around the content of a frame, per side.
struct Margin {
  // Brace initialisation follows this order, left, right, top, bottom, which is not the clockwise
  // order of CSS.
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  static constexpr Margin same(float v) { return {v, v, v, v}; }
  // `x` goes to left and right each, `y` to top and bottom each, so symmetric(8, 4).sum() is (16,
  // 8).
  static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
  constexpr Vec2 sum() const { return {left + right, top + bottom}; }
  constexpr Vec2 left_top() const { return {left, top}; }
  constexpr bool operator==(const Margin&) const = default;
};

}  // namespace orvik
