/*
 * Converts the icon set's points, colours and strokes into kit types and forwards each shape to a
 * Painter. The free paint_icon wraps the painter in a KitIconPainter and passes that to the icon
 * set's own overload as the sink for its shapes.
 */
#include "orvik-core/host/icon_bridge.h"

#include <cmath>

#include "orvik-core/icons/paint_icon.h"

namespace orvik {

namespace {

Vec2 vec(IconPoint p) { return {p.x, p.y}; }

// An empty icon stroke becomes the default Stroke, dropping any leftover width or colour.
Stroke stroke_of(const IconStroke& s) { return s.is_empty() ? Stroke() : Stroke(s.width, from_icon_color(s.color)); }

}  // namespace

Color32 from_icon_color(IconColor c) { return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, c.a); }

IconColor to_icon_color(Color32 c) {
  // Without this, alpha would be applied twice: white at alpha 128 is held as about 128 per
  // channel, and from_icon_color would multiply that down to about 64.
  const Color32::Unmultiplied u = c.to_unmultiplied();
  return IconColor{u.r, u.g, u.b, u.a};
}

void KitIconPainter::circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) {
  painter_.circle(vec(centre), radius, from_icon_color(fill), stroke_of(stroke));
}

void KitIconPainter::path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) {
  std::vector<Vec2> pts;
  pts.reserve(points.size());
  for (IconPoint p : points) pts.push_back(vec(p));
  painter_.path(std::move(pts), closed, from_icon_color(fill), stroke_of(stroke));
}

void KitIconPainter::rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill, IconStroke stroke,
                          StrokePlacement placement) {
  const StrokeKind kind = placement == StrokePlacement::Inside    ? StrokeKind::Inside
                          : placement == StrokePlacement::Outside ? StrokeKind::Outside
                                                                  : StrokeKind::Middle;
  // Sorts the corners per axis, so (10, 2) and (4, 8) become (4, 2) to (10, 8).
  const Rect r({std::min(min.x, max.x), std::min(min.y, max.y)}, {std::max(min.x, max.x), std::max(min.y, max.y)});
  painter_.rect(r, CornerRadius::same(corner_radius), from_icon_color(fill), stroke_of(stroke), kind);
}

void paint_icon(IconId icon, const Painter& painter, const Rect& rect, Color32 color) {
  KitIconPainter sink(painter);
  paint_icon(icon, sink, IconRect{{rect.min.x, rect.min.y}, {rect.max.x, rect.max.y}}, to_icon_color(color));
}

}  // namespace orvik
