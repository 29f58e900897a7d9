#pragma once
// Paints shapes into one layer, clipped to a rectangle and faded by an
// opacity factor. Painters are cheap values: narrower copies are made for
// parts of a widget.
#include <memory>
#include <string_view>
#include <vector>

#include "orvik-core/host/layer.h"
#include "orvik-core/host/shape.h"
#include "orvik-core/host/text_layout.h"

namespace orvik {

class Context;

// A place in a layer's shape list reserved now and filled later (a frame's
// background, painted once its content is measured).
struct ShapeIdx {
  LayerId layer;
  size_t index = static_cast<size_t>(-1);
  bool valid() const { return index != static_cast<size_t>(-1); }
};

class Painter {
 public:
  Painter(Context& ctx, LayerId layer, Rect clip_rect);

  Context& ctx() const { return *ctx_; }
  LayerId layer_id() const { return layer_; }
  Rect clip_rect() const { return clip_rect_; }
  float opacity() const { return opacity_; }
  // False when nothing painted would show: made invisible, fully faded, or
  // the pass is going to be discarded.
  bool is_visible() const;

  // A copy clipped to the intersection of this clip and `rect`.
  Painter with_clip_rect(const Rect& rect) const;
  Painter with_layer_id(LayerId layer) const;
  void set_clip_rect(const Rect& rect) { clip_rect_ = rect; }
  void set_layer_id(LayerId layer) { layer_ = layer; }
  void multiply_opacity(float factor);
  void set_opacity(float opacity);
  void set_invisible() { invisible_ = true; }

  // --- shapes ---
  ShapeIdx add(Shape shape) const;
  ShapeIdx add_slot() const { return add(NoopShape{}); }
  // Fills a reserved slot (with this painter's fading; the slot keeps the
  // clip of the painter that reserved it).
  void set(const ShapeIdx& idx, Shape shape) const;

  void rect(const Rect& r, CornerRadius radius, Color32 fill, Stroke stroke,
            StrokeKind kind = StrokeKind::Inside) const;
  void rect_filled(const Rect& r, CornerRadius radius, Color32 fill) const;
  void rect_stroke(const Rect& r, CornerRadius radius, Stroke stroke, StrokeKind kind = StrokeKind::Inside) const;
  // The soft shadow of a rounded rectangle.
  void shadow(const Rect& r, CornerRadius radius, const Shadow& shadow) const;
  static RectShape shadow_shape(const Rect& r, CornerRadius radius, const Shadow& shadow);
  void line_segment(Vec2 a, Vec2 b, Stroke stroke) const;
  void line(std::vector<Vec2> points, Stroke stroke) const;
  void circle(Vec2 center, float radius, Color32 fill, Stroke stroke) const;
  void circle_filled(Vec2 center, float radius, Color32 fill) const;
  void circle_stroke(Vec2 center, float radius, Stroke stroke) const;
  void path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) const;
  void mesh(MeshShape mesh) const;

  // --- text ---
  const Fonts& fonts() const;
  std::shared_ptr<const Galley> layout(std::string_view text, const FontId& font, Color32 color,
                                       const TextWrap& wrap = TextWrap::none()) const;
  // Paints laid-out text with its top-left at `pos`, in `color`.
  void galley(Vec2 pos, const std::shared_ptr<const Galley>& galley, Color32 color) const;
  void galley(Vec2 pos, const std::shared_ptr<const Galley>& galley) const;
  // One line of text placed by `anchor` at `pos`; returns its rectangle.
  Rect text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const;

 private:
  Context* ctx_;
  LayerId layer_;
  Rect clip_rect_;
  float opacity_ = 1.0f;
  bool invisible_ = false;
};

}  // namespace orvik
