#pragma once

#include <cstdint>
#include <span>

#include "orvik-core/icons/icon_canvas.h"

namespace orvik {

// The drawing primitives every icon is made of. Coordinates, widths and radii
// are grid units unless a comment says otherwise.

inline constexpr float kPolylineCornerRadius = 0.38f;
inline constexpr float kDotMinRadius = 0.75f;          // points
inline constexpr float kSegmentMinHalfWidth = 0.45f;   // points

// The canvas stroke, or the empty stroke when it would draw nothing.
IconStroke canvas_stroke(const IconCanvas& canvas);

// Open path through screen points; opaque icons get round end dots.
void stroke_path(const IconCanvas& canvas, std::span<const IconPoint> screen_points);
void stroke_polyline(const IconCanvas& canvas, std::span<const IconPoint> points);
void stroke_polyline_rounded(const IconCanvas& canvas, std::span<const IconPoint> points, float r);
void stroke_polygon(const IconCanvas& canvas, std::span<const IconPoint> points, float r);
void fill_polygon(const IconCanvas& canvas, std::span<const IconPoint> points, float r);
// A straight stroke of width w as a filled capsule with round ends.
void stroke_segment(const IconCanvas& canvas, float x1, float y1, float x2, float y2, float w);

// Corner radius in whole points: r units rounded half away from zero, 0 to 127.
std::uint8_t rect_corner_radius(const IconCanvas& canvas, float r);
// Rectangle outline with the stroke inside its edge.
void stroke_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r);
// The same outline with the stroke centred on the edge.
void stroke_rect_centred(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r);
void fill_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r);

// Outline circle of radius k units.
void stroke_circle(const IconCanvas& canvas, float cx, float cy, float k);
// Filled circle of radius k units, never below 0.75 points.
void dot(const IconCanvas& canvas, float cx, float cy, float k);
// Whole ellipse as one closed outline of n points, the first at angle 0.
void stroke_ellipse(const IconCanvas& canvas, float cx, float cy, float rx, float ry, unsigned n);

// Cloud outline with its lobes around height y; an open cloud leaves the bottom
// free between x = 6.6 and x = 13.4.
void paint_cloud(const IconCanvas& canvas, bool open, float y);

}  // namespace orvik
