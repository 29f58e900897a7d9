/*
 * Turns drawing calls into shapes for one layer of the Context. The drawing methods build a shape
 * value and pass it to add, which fades it by the opacity and sends it on with the layer and clip
 * rectangle. A shape that must lie beneath later ones gets a slot reserved first, which set fills
 * afterwards. Copies share nothing but the context pointer, so changing a copy's clip, layer or
 * opacity leaves its source alone.
 */
#include "orvik-core/host/painter.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/host/context.h"

namespace orvik {

Painter::Painter(Context& ctx, LayerId layer, Rect clip_rect) : ctx_(&ctx), layer_(layer), clip_rect_(clip_rect) {}

bool Painter::is_visible() const { return !invisible_ && opacity_ > 0.0f && !ctx_->will_discard(); }

Painter Painter::with_clip_rect(const Rect& rect) const {
  Painter p = *this;
  p.clip_rect_ = clip_rect_.intersect(rect);
  return p;
}

Painter Painter::with_layer_id(LayerId layer) const {
  Painter p = *this;
  p.layer_ = layer;
  return p;
}

// Factors combine by multiplication: 0.5 applied twice to a fresh painter leaves 0.25. The clamp
// keeps a factor above 1 from raising the opacity, and NaN is dropped because it would stay in
// every later product.
void Painter::multiply_opacity(float factor) {
  if (std::isnan(factor)) return;
  opacity_ *= std::clamp(factor, 0.0f, 1.0f);
}

void Painter::set_opacity(float opacity) {
  if (std::isnan(opacity)) return;
  opacity_ = std::clamp(opacity, 0.0f, 1.0f);
}

ShapeIdx Painter::add(Shape shape) const {
  if (invisible_) {
    // Keep the slot so that indices stay meaningful, but draw nothing.
    return ctx_->add_shape(layer_, clip_rect_, NoopShape{});
  }
  // The context is given no opacity, so the fade has to go into the shape itself before it is
  // moved away.
  fade_shape(shape, opacity_);
  return ctx_->add_shape(layer_, clip_rect_, std::move(shape));
}

// Passes neither layer nor clip, since both were settled when the slot was reserved. An invisible
// painter leaves the slot as it was.
void Painter::set(const ShapeIdx& idx, Shape shape) const {
  if (invisible_) return;
  fade_shape(shape, opacity_);
  ctx_->set_shape(idx, std::move(shape));
}

void Painter::rect(const Rect& r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
  RectShape s;
  s.rect = r;
  s.corner_radius = radius;
  s.fill = fill;
  s.stroke = stroke;
  s.stroke_kind = kind;
  add(s);
}

void Painter::rect_filled(const Rect& r, CornerRadius radius, Color32 fill) const {
  rect(r, radius, fill, Stroke(), StrokeKind::Inside);
}

void Painter::rect_stroke(const Rect& r, CornerRadius radius, Stroke stroke, StrokeKind kind) const {
  rect(r, radius, Color32::transparent(), stroke, kind);
}

RectShape Painter::shadow_shape(const Rect& r, CornerRadius radius, const Shadow& shadow) {
  RectShape s;
  s.rect = r.translate(shadow.offset).expand(shadow.spread);
  // Corners grow with the spread so that they follow the enlarged rectangle: radius 10 with spread
  // 2 gives 12. The clamp comes before the cast, so a large negative spread stops at 0 instead of
  // leaving the range of uint8_t.
  const auto grow = [&](uint8_t v) {
    const float g = static_cast<float>(v) + shadow.spread;
    return static_cast<uint8_t>(std::clamp(std::round(g), 0.0f, 255.0f));
  };
  s.corner_radius = {grow(radius.nw), grow(radius.ne), grow(radius.sw), grow(radius.se)};
  s.fill = shadow.color;
  s.blur_width = std::max(shadow.blur, 0.0f);
  return s;
}

void Painter::shadow(const Rect& r, CornerRadius radius, const Shadow& shadow) const {
  if (shadow.color == Color32::transparent()) return;
  RectShape s = shadow_shape(r, radius, shadow);
  if (s.blur_width <= 0.0f) {
    // No blur: a plain offset rectangle.
    s.blur_width = 0.0f;
  }
  add(s);
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) const { add(LineSegmentShape{a, b, stroke}); }

void Painter::line(std::vector<Vec2> points, Stroke stroke) const {
  add(PathShape{std::move(points), false, Color32::transparent(), stroke});
}

void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke) const {
  add(CircleShape{center, radius, fill, stroke});
}

void Painter::circle_filled(Vec2 center, float radius, Color32 fill) const { circle(center, radius, fill, Stroke()); }

void Painter::circle_stroke(Vec2 center, float radius, Stroke stroke) const {
  circle(center, radius, Color32::transparent(), stroke);
}

void Painter::path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) const {
  add(PathShape{std::move(points), closed, fill, stroke});
}

void Painter::mesh(MeshShape mesh) const { add(std::move(mesh)); }

const Fonts& Painter::fonts() const { return ctx_->fonts(); }

std::shared_ptr<const Galley> Painter::layout(std::string_view text, const FontId& font, Color32 color,
                                              const TextWrap& wrap) const {
  return ctx_->fonts().layout(text, font, color, wrap);
}

void Painter::galley(Vec2 pos, const std::shared_ptr<const Galley>& galley, Color32 color) const {
  if (!galley) return;
  add(TextShape{pos, galley, color, Stroke()});
}

void Painter::galley(Vec2 pos, const std::shared_ptr<const Galley>& g) const {
  if (!g) return;
  galley(pos, g, g->color);
}

// Layout comes first because the anchor needs the measured size to find the top-left corner. The
// rectangle is returned even when the painter is invisible, so placement that depends on it does
// not change.
Rect Painter::text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const {
  auto g = layout(text, font, color);
  const Rect r = anchor.anchor_size(pos, g->size);
  galley(r.min, g, color);
  return r;
}

}  // namespace orvik
