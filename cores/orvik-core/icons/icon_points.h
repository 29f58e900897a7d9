#pragma once

#include <numbers>
#include <span>
#include <vector>

#include "orvik-core/icons/icon_canvas.h"

namespace orvik {

inline constexpr float kIconPi = std::numbers::pi_v<float>;
inline constexpr float kIconTwoPi = 6.2831855f;

// Grid point at angle a (radians, clockwise on screen) on a circle.
IconPoint circle_point(float cx, float cy, float r, float a);
// Grid point of a cubic Bezier curve at t.
IconPoint bezier_point(IconPoint p0, IconPoint p1, IconPoint p2, IconPoint p3, float t);

// Replaces every corner (all but the end points of an open list) by a
// six-point fillet of radius r, in grid units. A fillet never takes more than
// 45 percent of either neighbouring edge; corners that are nearly straight,
// folded back, or next to a vanishing edge stay sharp.
std::vector<IconPoint> round_corners(std::span<const IconPoint> points, bool closed, float r);

// Screen points of arcs and curves for the indices i0 to i1 inclusive (f = i / n).
// An empty range (i0 > i1) yields no points.
std::vector<IconPoint> collect_arc_points(const IconCanvas& canvas, float cx, float cy, float r, float a0, float a1,
                                          unsigned n, unsigned i0, unsigned i1);
std::vector<IconPoint> collect_ellipse_arc_points(const IconCanvas& canvas, float cx, float cy, float rx, float ry,
                                                  float a0, float a1, unsigned n, unsigned i0, unsigned i1);
std::vector<IconPoint> collect_bezier_points(const IconCanvas& canvas, IconPoint p0, IconPoint p1, IconPoint p2,
                                             IconPoint p3, unsigned n, unsigned i0, unsigned i1);
// Screen points round a whole ellipse for the indices i0 to i1 excluding i1.
std::vector<IconPoint> collect_shape_points(const IconCanvas& canvas, float cx, float cy, float rx, float ry,
                                            unsigned n, unsigned i0, unsigned i1);

// One step of the collectors above: appends the point of index i.
void push_arc_points(std::vector<IconPoint>& out, const IconCanvas& canvas, float cx, float cy, float r, float a0,
                     float a1, unsigned n, unsigned i);
void push_ellipse_arc_points(std::vector<IconPoint>& out, const IconCanvas& canvas, float cx, float cy, float rx,
                             float ry, float a0, float a1, unsigned n, unsigned i);
void push_bezier_points(std::vector<IconPoint>& out, const IconCanvas& canvas, IconPoint p0, IconPoint p1,
                        IconPoint p2, IconPoint p3, unsigned n, unsigned i);

}  // namespace orvik
