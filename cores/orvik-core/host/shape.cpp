/*
 * Works out how far a shape can paint and fades its colours in place. Both visit the Shape variant
 * with one overload per alternative, so a new kind of shape does not compile until both visitors
 * handle it.
 */
#include "orvik-core/host/shape.h"

#include <algorithm>

namespace orvik {

CornerRadius CornerRadius::same_f(float r) {
  // Written as a negation so that NaN gives zero radii too, like zero and negative values.
  if (!(r > 0.0f)) return {};
  const float rounded = std::round(r);
  // Capped before the cast, because converting a float beyond 255 to uint8_t is undefined. 2.5
  // gives 3 and 300 gives 255.
  const uint8_t v = rounded >= 255.0f ? 255 : static_cast<uint8_t>(rounded);
  return same(v);
}

namespace {

struct BoundsVisitor {
  Rect operator()(const NoopShape&) const { return Rect::nothing(); }
  Rect operator()(const RectShape& s) const {
    // Half of the blur lies outside the edge: a blur of 24 reaches 12 points out.
    float grow = s.blur_width / 2.0f;
    if (!s.stroke.is_empty()) {
      if (s.stroke_kind == StrokeKind::Outside) grow += s.stroke.width;
      if (s.stroke_kind == StrokeKind::Middle) grow += s.stroke.width / 2.0f;
    }
    // The extra point leaves room for the anti-aliased edge. An outside stroke of 2 grows the
    // bounds by 3, an inside one by 1.
    return s.rect.expand(grow + 1.0f);
  }
  Rect operator()(const CircleShape& s) const {
    const float r = s.radius + (s.stroke.is_empty() ? 0.0f : s.stroke.width / 2.0f) + 1.0f;
    return Rect::from_center_size(s.center, Vec2::splat(2.0f * r));
  }
  Rect operator()(const LineSegmentShape& s) const {
    return Rect(s.a, s.a).union_with(Rect(s.b, s.b)).expand(s.stroke.width / 2.0f + 1.0f);
  }
  Rect operator()(const PathShape& s) const {
    Rect r = Rect::nothing();
    for (Vec2 p : s.points) r = r.union_with(Rect(p, p));
    return r.expand(s.stroke.width / 2.0f + 1.0f);
  }
  Rect operator()(const MeshShape& s) const {
    Rect r = Rect::nothing();
    for (const Vertex& v : s.vertices) r = r.union_with(Rect(v.pos, v.pos));
    return r;
  }
  Rect operator()(const TextShape& s) const {
    // Without a layout there is no size to report and nothing is drawn.
    if (!s.galley) return Rect::nothing();
    return Rect::from_min_size(s.pos, s.galley->size);
  }
  Rect operator()(const ImGuiDrawShape& s) const {
    Rect r = Rect::nothing();
    for (const auto& v : s.vertices) r = r.union_with(Rect(v.pos, v.pos));
    return r;
  }
};

struct FadeVisitor {
  float f;
  void operator()(NoopShape&) const {}
  void operator()(RectShape& s) const {
    s.fill = s.fill.gamma_multiply(f);
    s.stroke.color = s.stroke.color.gamma_multiply(f);
  }
  void operator()(CircleShape& s) const {
    s.fill = s.fill.gamma_multiply(f);
    s.stroke.color = s.stroke.color.gamma_multiply(f);
  }
  void operator()(LineSegmentShape& s) const { s.stroke.color = s.stroke.color.gamma_multiply(f); }
  void operator()(PathShape& s) const {
    s.fill = s.fill.gamma_multiply(f);
    s.stroke.color = s.stroke.color.gamma_multiply(f);
  }
  void operator()(MeshShape& s) const {
    for (Vertex& v : s.vertices) v.color = v.color.gamma_multiply(f);
  }
  void operator()(TextShape& s) const {
    s.color = s.color.gamma_multiply(f);
    s.underline.color = s.underline.color.gamma_multiply(f);
  }
  void operator()(ImGuiDrawShape& s) const {
    for (auto& v : s.vertices) {
      // These colours have straight alpha, so only the top byte is scaled; fading the other
      // channels too would darken them twice. 255 at a factor of 0.5 becomes 128.
      const uint32_t a = (v.color >> 24) & 0xFF;
      const uint32_t faded = static_cast<uint32_t>(std::clamp(a * f + 0.5f, 0.0f, 255.0f));
      v.color = (v.color & 0x00FFFFFFu) | (faded << 24);
    }
  }
};

}  // namespace

Rect shape_bounds(const Shape& shape) { return std::visit(BoundsVisitor{}, shape); }

void fade_shape(Shape& shape, float factor) {
  // A factor of 1 or more leaves the shape untouched, so fading cannot brighten it.
  if (factor >= 1.0f) return;
  std::visit(FadeVisitor{factor}, shape);
}

}  // namespace orvik
