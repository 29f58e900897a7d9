/*
 * Turns icon shapes given in grid units into finished circles, paths and rectangles for the
 * canvas's painter. Lines and polygons are rounded in grid units first, then converted to screen
 * points, then handed over, so the corner radius scales with the icon. Outlines take their width
 * and colour from the canvas stroke, while dots, segments and other fills use the canvas colour
 * and an empty stroke. Some sizes have a floor in screen points, applied after scaling, which
 * keeps small icons visible.
 */
#include "orvik-core/icons/icon_primitives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvik-core/icons/icon_outlines.h"
#include "orvik-core/icons/icon_points.h"

namespace orvik {

namespace {

std::vector<IconPoint> to_screen(const IconCanvas& canvas, std::span<const IconPoint> grid) {
    std::vector<IconPoint> out;
    out.reserve(grid.size());
    for (const IconPoint& p : grid) out.push_back(canvas.to_screen(p));
    return out;
}

// Passed on as it is, even when it would draw nothing; canvas_stroke turns that case into the
// plain empty stroke.
IconStroke raw_stroke(const IconCanvas& canvas) { return {canvas.stroke_width, canvas.stroke_color}; }

void add_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r, IconColor fill,
              IconStroke stroke, StrokePlacement placement) {
    canvas.painter.rect(canvas.to_screen(x0, y0), canvas.to_screen(x1, y1), rect_corner_radius(canvas, r), fill,
                        stroke, placement);
}

}  // namespace

IconStroke canvas_stroke(const IconCanvas& canvas) {
    const IconStroke stroke = raw_stroke(canvas);
    return stroke.is_empty() ? IconStroke::none() : stroke;
}

void stroke_path(const IconCanvas& canvas, std::span<const IconPoint> screen_points) {
    // A single point has no direction to stroke, and an empty list has no front or back for the
    // end dots.
    if (screen_points.size() < 2) return;
    canvas.painter.path(screen_points, false, kTransparent, canvas_stroke(canvas));
    // Only opaque colours get the dots: each one overlaps the end of the stroke, and in a
    // translucent colour the overlap would show as a darker spot.
    if (canvas.color.is_opaque()) {
        // End dots give open paths round caps; they carry no floor of their own.
        const float radius = canvas.stroke_width * 0.5f;
        canvas.painter.circle(screen_points.front(), radius, canvas.color, IconStroke::none());
        canvas.painter.circle(screen_points.back(), radius, canvas.color, IconStroke::none());
    }
}

void stroke_polyline(const IconCanvas& canvas, std::span<const IconPoint> points) {
    stroke_polyline_rounded(canvas, points, kPolylineCornerRadius);
}

void stroke_polyline_rounded(const IconCanvas& canvas, std::span<const IconPoint> points, float r) {
    const std::vector<IconPoint> rounded = round_corners(points, false, r);
    const std::vector<IconPoint> screen = to_screen(canvas, rounded);
    stroke_path(canvas, screen);
}

void stroke_polygon(const IconCanvas& canvas, std::span<const IconPoint> points, float r) {
    const std::vector<IconPoint> rounded = round_corners(points, true, r);
    // Rounding never shortens a list, so two points or fewer here means the input was no polygon.
    if (rounded.size() <= 2) return;
    const std::vector<IconPoint> screen = to_screen(canvas, rounded);
    canvas.painter.path(screen, true, kTransparent, canvas_stroke(canvas));
}

void fill_polygon(const IconCanvas& canvas, std::span<const IconPoint> points, float r) {
    const std::vector<IconPoint> rounded = round_corners(points, true, r);
    if (rounded.size() <= 2) return;
    const std::vector<IconPoint> screen = to_screen(canvas, rounded);
    canvas.painter.path(screen, true, canvas.color, IconStroke::none());
}

void stroke_segment(const IconCanvas& canvas, float x1, float y1, float x2, float y2, float w) {
    const IconPoint a = canvas.to_screen(x1, y1);
    const IconPoint b = canvas.to_screen(x2, y2);
    // The floor applies to the scaled width: w = 1.42 at unit 0.2 gives half of 0.142, which is
    // raised to 0.45.
    const float half = std::max(w * 0.5f * canvas.unit, kSegmentMinHalfWidth);
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    // The length is measured in screen points. Without a direction there is no capsule to build,
    // so a dot of the same half width takes its place.
    if (std::sqrt(dx * dx + dy * dy) < 0.001f) {
        canvas.painter.circle(a, half, canvas.color, IconStroke::none());
        return;
    }
    const float t = std::atan2(dy, dx);
    IconPoint capsule[14];
    // Seven points in steps of 30 degrees round the far end b, from one side of the line through
    // its direction t to the other side.
    for (int k = 0; k <= 6; ++k) {
        const float angle = t - kIconPi / 2.0f + static_cast<float>(k) * kIconPi / 6.0f;
        capsule[k] = {b.x + half * std::cos(angle), b.y + half * std::sin(angle)};
    }
    // The cap round a carries on from the side where the first one stopped. The long sides are not
    // listed: they are the jump from point 6 to 7 and the closing edge from 13 to 0, so the order
    // of the caps matters.
    for (int k = 0; k <= 6; ++k) {
        const float angle = t + kIconPi / 2.0f + static_cast<float>(k) * kIconPi / 6.0f;
        capsule[7 + k] = {a.x + half * std::cos(angle), a.y + half * std::sin(angle)};
    }
    canvas.painter.path(capsule, true, canvas.color, IconStroke::none());
}

std::uint8_t rect_corner_radius(const IconCanvas& canvas, float r) {
    const float points = std::round(r * canvas.unit);
    // Written as a negation so that NaN gives 0 as well as zero and negative values.
    if (!(points > 0.0f)) return 0;
    // The limit has to come before the cast, since converting a float too large for the target
    // type is undefined. 200 units at unit 1 become 127.
    return static_cast<std::uint8_t>(std::min(points, 127.0f));
}

void stroke_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r) {
    add_rect(canvas, x0, y0, x1, y1, r, kTransparent, raw_stroke(canvas), StrokePlacement::Inside);
}

void stroke_rect_centred(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r) {
    add_rect(canvas, x0, y0, x1, y1, r, kTransparent, raw_stroke(canvas), StrokePlacement::Centred);
}

void fill_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float r) {
    // With an empty stroke the placement has nothing to act on.
    add_rect(canvas, x0, y0, x1, y1, r, canvas.color, IconStroke::none(), StrokePlacement::Outside);
}

void stroke_circle(const IconCanvas& canvas, float cx, float cy, float k) {
    canvas.painter.circle(canvas.to_screen(cx, cy), k * canvas.unit, kTransparent, raw_stroke(canvas));
}

void dot(const IconCanvas& canvas, float cx, float cy, float k) {
    // k = 1.25 at unit 0.3 would be 0.375 points and is raised to 0.75.
    canvas.painter.circle(canvas.to_screen(cx, cy), std::max(k * canvas.unit, kDotMinRadius), canvas.color,
                          IconStroke::none());
}

void stroke_ellipse(const IconCanvas& canvas, float cx, float cy, float rx, float ry, unsigned n) {
    const std::vector<IconPoint> points = collect_shape_points(canvas, cx, cy, rx, ry, n, 0, n);
    // Fewer than three points enclose nothing, so n below 3 draws nothing.
    if (points.size() <= 2) return;
    canvas.painter.path(points, true, kTransparent, canvas_stroke(canvas));
}

void paint_cloud(const IconCanvas& canvas, bool open, float y) {
    const std::vector<IconPoint> points = cloud_points(open, y);
    // The open cloud has two free ends and goes through stroke_path, which can add end dots; the
    // closed one has none and is rounded at every corner.
    if (open) {
        const std::vector<IconPoint> rounded = round_corners(points, false, 0.35f);
        stroke_path(canvas, to_screen(canvas, rounded));
    } else {
        stroke_polygon(canvas, points, 0.35f);
    }
}

}  // namespace orvik
