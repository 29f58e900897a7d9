#pragma once

// Short forms of the primitives for the icon painters, so that each icon reads
// as the list of shapes it is made of. Internal to the icon painters.

#include <initializer_list>
#include <span>
#include <vector>

#include "orvik-core/icons/icon_id.h"
#include "orvik-core/icons/icon_outlines.h"
#include "orvik-core/icons/icon_points.h"
#include "orvik-core/icons/icon_primitives.h"

namespace orvik::icon_shapes {

using P = IconPoint;

inline constexpr float pi = kIconPi;

inline float deg(float degrees) { return degrees * kIconPi / 180.0f; }

// True when icon lies in first..last; anything below first wraps round to a
// large unsigned value.
inline bool in_range(IconId icon, unsigned first, unsigned last) {
    return static_cast<unsigned>(icon) - first <= last - first;
}

inline std::span<const IconPoint> pts(std::initializer_list<IconPoint> points) {
    return {points.begin(), points.size()};
}

inline void seg(const IconCanvas& c, float x1, float y1, float x2, float y2, float w = kIconStrokeUnits) {
    stroke_segment(c, x1, y1, x2, y2, w);
}
inline void line(const IconCanvas& c, std::initializer_list<IconPoint> points) { stroke_polyline(c, pts(points)); }
inline void line_r(const IconCanvas& c, float r, std::initializer_list<IconPoint> points) {
    stroke_polyline_rounded(c, pts(points), r);
}
inline void outline(const IconCanvas& c, float r, std::initializer_list<IconPoint> points) {
    stroke_polygon(c, pts(points), r);
}
inline void fill(const IconCanvas& c, float r, std::initializer_list<IconPoint> points) {
    fill_polygon(c, pts(points), r);
}
inline void rect(const IconCanvas& c, float x0, float y0, float x1, float y1, float r) {
    stroke_rect(c, x0, y0, x1, y1, r);
}
inline void rect_centred(const IconCanvas& c, float x0, float y0, float x1, float y1, float r) {
    stroke_rect_centred(c, x0, y0, x1, y1, r);
}
inline void filled_rect(const IconCanvas& c, float x0, float y0, float x1, float y1, float r) {
    fill_rect(c, x0, y0, x1, y1, r);
}
inline void circle(const IconCanvas& c, float cx, float cy, float r) { stroke_circle(c, cx, cy, r); }

// Arcs and curves are stroked as they come, without corner rounding.
inline void arc(const IconCanvas& c, float cx, float cy, float r, float a0, float a1, unsigned n) {
    stroke_path(c, collect_arc_points(c, cx, cy, r, a0, a1, n, 0, n));
}
inline void ellipse_arc(const IconCanvas& c, float cx, float cy, float rx, float ry, float a0, float a1, unsigned n) {
    stroke_path(c, collect_ellipse_arc_points(c, cx, cy, rx, ry, a0, a1, n, 0, n));
}
inline void ellipse(const IconCanvas& c, float cx, float cy, float rx, float ry, unsigned n) {
    stroke_ellipse(c, cx, cy, rx, ry, n);
}
inline void line_r(const IconCanvas& c, float r, const std::vector<IconPoint>& points) {
    stroke_polyline_rounded(c, points, r);
}
inline void outline(const IconCanvas& c, float r, const std::vector<IconPoint>& points) {
    stroke_polygon(c, points, r);
}
inline void curve(const IconCanvas& c, P p0, P p1, P p2, P p3, unsigned n) {
    stroke_path(c, collect_bezier_points(c, p0, p1, p2, p3, n, 0, n));
}

}  // namespace orvik::icon_shapes
