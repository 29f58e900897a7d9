#pragma once

#include <array>
#include <span>
#include <vector>

#include "orvik-core/icons/icon_painter.h"

namespace orvik {

// Twice the signed area; positive when the points run clockwise on screen (y down).
float polygon_signed_area2(std::span<const IconPoint> points);

// True for a convex polygon of at least three points; repeated and collinear
// points do not count against it, a fold or a star does.
bool is_convex_polygon(std::span<const IconPoint> points);

// Splits a simple polygon into triangles by ear clipping. Repeated points are
// skipped; a self-intersecting outline still yields triangles, just not exact ones.
std::vector<std::array<IconPoint, 3>> triangulate_polygon(std::span<const IconPoint> points);

}  // namespace orvik
