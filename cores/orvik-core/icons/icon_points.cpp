/*
 * Turns circles, ellipses and Bezier curves into lists of points, and replaces sharp corners by
 * small arcs. The collectors loop over an index range and append one point per index through the
 * push functions, which compute the point in grid units and convert it with the canvas, so their
 * results are already screen points. Corner rounding works purely on the coordinates it is given
 * and converts nothing, so grid outlines have to be rounded before they are converted. No state is
 * kept between calls.
 */
#include "orvik-core/icons/icon_points.h"

#include <algorithm>
#include <cmath>

namespace orvik {

IconPoint circle_point(float cx, float cy, float r, float a) {
    return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

// The four weights sum to 1. At t = 0 only p0 counts and at t = 1 only p3; at t = 0.5 they are
// 0.125, 0.375, 0.375 and 0.125.
IconPoint bezier_point(IconPoint p0, IconPoint p1, IconPoint p2, IconPoint p3, float t) {
    const float u = 1.0f - t;
    const float w0 = u * u * u;
    const float w1 = 3.0f * u * u * t;
    const float w2 = 3.0f * u * t * t;
    const float w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

namespace {

float length(float x, float y) { return std::sqrt(x * x + y * y); }

// Emits the fillet of vertex i, or the vertex itself when the corner stays sharp.
void round_vertex(std::vector<IconPoint>& out, IconPoint prev, IconPoint p, IconPoint next, float r) {
    const float ax = prev.x - p.x;
    const float ay = prev.y - p.y;
    const float bx = next.x - p.x;
    const float by = next.y - p.y;
    const float la = length(ax, ay);
    const float lb = length(bx, by);
    // A vanishing edge has no direction, and the divisions below would blow up.
    if (la < 0.0001f || lb < 0.0001f) {
        out.push_back(p);
        return;
    }
    const float uax = ax / la;
    const float uay = ay / la;
    const float ubx = bx / lb;
    const float uby = by / lb;
    // Rounding can push the dot product of two unit vectors just past 1, for which acos returns
    // NaN.
    const float c = std::clamp(uax * ubx + uay * uby, -1.0f, 1.0f);
    // c is near -1 when the path runs straight on and near 1 when it folds back; 0.996 leaves out
    // corners within about 5 degrees of either.
    if (std::fabs(c) > 0.996f) {
        out.push_back(p);
        return;
    }
    // Half the angle between the two edges; the fillet's centre lies on this bisector.
    const float h = std::acos(c) * 0.5f;
    const float tan_h = std::tan(h);
    const float sin_h = std::sin(h);
    if (std::fabs(tan_h) < 0.0001f || std::fabs(sin_h) < 0.0001f) {
        out.push_back(p);
        return;
    }
    // d is the distance from the corner to where the arc touches each edge. A right angle has
    // tan_h = 1, so d equals r until an edge is too short: with r = 1.6 and edges of 0.5, d
    // becomes 0.225. Staying below half an edge keeps the fillets at its two ends apart.
    const float d = std::min({r / tan_h, 0.45f * la, 0.45f * lb});
    // The radius follows from the possibly shortened d, otherwise the arc would no longer touch
    // the edges at t1 and t2.
    const float rr = d * tan_h;
    if (rr < 0.03f) {
        out.push_back(p);
        return;
    }
    const float mx = uax + ubx;
    const float my = uay + uby;
    const float lm = length(mx, my);
    if (lm < 0.0001f) {
        out.push_back(p);
        return;
    }
    // Distance from corner to centre along the bisector; for a right angle and rr = 0.38 it is
    // about 0.537.
    const float to_centre = rr / sin_h;
    const IconPoint centre{p.x + mx / lm * to_centre, p.y + my / lm * to_centre};
    const IconPoint t1{p.x + uax * d, p.y + uay * d};
    const IconPoint t2{p.x + ubx * d, p.y + uby * d};
    const float start = std::atan2(t1.y - centre.y, t1.x - centre.x);
    // The two angles may lie on either side of the jump of atan2 at pi, so the raw difference can
    // be almost a full turn. Bringing it into -pi to pi makes the arc take the short way, in
    // either direction.
    float sweep = std::atan2(t2.y - centre.y, t2.x - centre.x) - start;
    while (sweep > kIconPi) sweep -= 2.0f * kIconPi;
    while (sweep < -kIconPi) sweep += 2.0f * kIconPi;
    // k = 0 lands on t1 and k = 5 on t2, so the arc joins both edges without a gap.
    for (int k = 0; k <= 5; ++k) {
        const float a = start + static_cast<float>(k) / 5.0f * sweep;
        out.push_back({centre.x + rr * std::cos(a), centre.y + rr * std::sin(a)});
    }
}

}  // namespace

std::vector<IconPoint> round_corners(std::span<const IconPoint> points, bool closed, float r) {
    const std::size_t n = points.size();
    if (n < 3 || r <= 0.02f) {
        return {points.begin(), points.end()};
    }
    std::vector<IconPoint> out;
    out.reserve(6 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // The ends of an open list have only one neighbour and are copied exactly.
        if (!closed && (i == 0 || i == n - 1)) {
            out.push_back(points[i]);
            continue;
        }
        const IconPoint prev = points[i == 0 ? n - 1 : i - 1];
        const IconPoint next = points[i == n - 1 ? 0 : i + 1];
        round_vertex(out, prev, points[i], next, r);
    }
    return out;
}

void push_arc_points(std::vector<IconPoint>& out, const IconCanvas& canvas, float cx, float cy, float r, float a0,
                     float a1, unsigned n, unsigned i) {
    push_ellipse_arc_points(out, canvas, cx, cy, r, r, a0, a1, n, i);
}

void push_ellipse_arc_points(std::vector<IconPoint>& out, const IconCanvas& canvas, float cx, float cy, float rx,
                             float ry, float a0, float a1, unsigned n, unsigned i) {
    // n must not be zero. An index beyond n is allowed and continues the arc past a1.
    const float f = static_cast<float>(i) / static_cast<float>(n);
    // Blending the two angles gives exactly a0 at i = 0 and exactly a1 at i = n.
    const float a = f * a1 + (1.0f - f) * a0;
    out.push_back(canvas.to_screen(cx + rx * std::cos(a), cy + ry * std::sin(a)));
}

void push_bezier_points(std::vector<IconPoint>& out, const IconCanvas& canvas, IconPoint p0, IconPoint p1,
                        IconPoint p2, IconPoint p3, unsigned n, unsigned i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    out.push_back(canvas.to_screen(bezier_point(p0, p1, p2, p3, t)));
}

std::vector<IconPoint> collect_arc_points(const IconCanvas& canvas, float cx, float cy, float r, float a0, float a1,
                                          unsigned n, unsigned i0, unsigned i1) {
    std::vector<IconPoint> out;
    if (i0 > i1) return out;
    out.reserve(i1 - i0 + 1);
    // The end test sits inside the loop because i1 is included: a condition of i <= i1 could never
    // turn false for the largest unsigned value.
    for (unsigned i = i0;; ++i) {
        push_arc_points(out, canvas, cx, cy, r, a0, a1, n, i);
        if (i == i1) break;
    }
    return out;
}

std::vector<IconPoint> collect_ellipse_arc_points(const IconCanvas& canvas, float cx, float cy, float rx, float ry,
                                                  float a0, float a1, unsigned n, unsigned i0, unsigned i1) {
    std::vector<IconPoint> out;
    if (i0 > i1) return out;
    out.reserve(i1 - i0 + 1);
    for (unsigned i = i0;; ++i) {
        push_ellipse_arc_points(out, canvas, cx, cy, rx, ry, a0, a1, n, i);
        if (i == i1) break;
    }
    return out;
}

std::vector<IconPoint> collect_bezier_points(const IconCanvas& canvas, IconPoint p0, IconPoint p1, IconPoint p2,
                                             IconPoint p3, unsigned n, unsigned i0, unsigned i1) {
    std::vector<IconPoint> out;
    if (i0 > i1) return out;
    out.reserve(i1 - i0 + 1);
    for (unsigned i = i0;; ++i) {
        push_bezier_points(out, canvas, p0, p1, p2, p3, n, i);
        if (i == i1) break;
    }
    return out;
}

std::vector<IconPoint> collect_shape_points(const IconCanvas& canvas, float cx, float cy, float rx, float ry,
                                            unsigned n, unsigned i0, unsigned i1) {
    std::vector<IconPoint> out;
    // i1 is left out so that a full ring from 0 to n does not repeat its first point; with n = 8
    // the last angle is 7/8 of a turn.
    for (unsigned i = i0; i < i1; ++i) {
        const float a = static_cast<float>(i) / static_cast<float>(n) * kIconTwoPi;
        out.push_back(canvas.to_screen(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    return out;
}

}  // namespace orvik
