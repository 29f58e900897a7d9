#pragma once
// Turns the kit's shapes into ImGui draw-list geometry: per-corner radii,
// strokes inside, centred on or outside an edge, soft shadows, concave fills,
// meshes and text, with premultiplied colours converted to ImGui's straight
// alpha.
#include <vector>

#include "orvik-core/host/shape.h"
#include "orvik-core/host/text_layout.h"

struct ImDrawList;

namespace orvik {

struct ClippedShape {
  Rect clip;
  Shape shape;
};

void emit_shape(ImDrawList& list, const ClippedShape& shape, const Fonts& fonts);

// The outline of a rounded rectangle, clockwise on screen from the top-left
// corner, each corner's radius limited to half the shorter side.
std::vector<Vec2> rounded_rect_outline(const Rect& rect, float nw, float ne, float se, float sw, int corner_segments);

// Triangles (three indices each) covering a simple polygon, convex or not.
std::vector<uint32_t> triangulate_polygon(const std::vector<Vec2>& points);

bool is_convex(const std::vector<Vec2>& points);

}  // namespace orvik
