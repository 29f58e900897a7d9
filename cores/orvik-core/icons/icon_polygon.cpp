/*
 * Answers geometric questions about a closed polygon: its signed area, whether it is convex, and
 * how it splits into triangles. The convexity test and the triangulation first drop repeated
 * points, then work on that copy, so the caller's points stay untouched. Both rest on the sign of
 * cross products, whose meaning depends on the winding; the triangulation takes the winding from
 * the signed area, while the convexity test takes it from the first real turn it meets.
 */
#include "orvik-core/icons/icon_polygon.h"

#include <cmath>

namespace orvik {

namespace {

// Positive when o, a, b turn clockwise on screen, zero when they lie on a line.
float cross(IconPoint o, IconPoint a, IconPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The polygon without consecutive repeats (including last against first).
std::vector<IconPoint> distinct_points(std::span<const IconPoint> points) {
    std::vector<IconPoint> out;
    out.reserve(points.size());
    for (const IconPoint& p : points) {
        if (out.empty() || std::fabs(out.back().x - p.x) > 1e-6f || std::fabs(out.back().y - p.y) > 1e-6f) {
            out.push_back(p);
        }
    }
    // The closing edge is implied, so an end point equal to the first would add an edge of no
    // length.
    while (out.size() > 1 && std::fabs(out.back().x - out.front().x) <= 1e-6f &&
           std::fabs(out.back().y - out.front().y) <= 1e-6f) {
        out.pop_back();
    }
    return out;
}

// The sign makes the test work for either winding. A point on an edge counts as inside.
bool inside_triangle(IconPoint p, IconPoint a, IconPoint b, IconPoint c, float sign) {
    return sign * cross(a, b, p) >= 0.0f && sign * cross(b, c, p) >= 0.0f && sign * cross(c, a, p) >= 0.0f;
}

}  // namespace

float polygon_signed_area2(std::span<const IconPoint> points) {
    float sum = 0.0f;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const IconPoint& a = points[i];
        const IconPoint& b = points[(i + 1) % n];
        // Shoelace sum: the unit square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2.
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

bool is_convex_polygon(std::span<const IconPoint> points) {
    const std::vector<IconPoint> p = distinct_points(points);
    const std::size_t n = p.size();
    if (n < 3) return false;
    int sign = 0;
    float turning = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const IconPoint a = p[i];
        const IconPoint b = p[(i + 1) % n];
        const IconPoint c = p[(i + 2) % n];
        const float ux = b.x - a.x, uy = b.y - a.y;
        const float vx = c.x - b.x, vy = c.y - b.y;
        const float z = ux * vy - uy * vx;
        const float scale = std::sqrt((ux * ux + uy * uy) * (vx * vx + vy * vy));
        // Added before flat corners are skipped, so a fold, whose cross product is also near zero,
        // still adds its half turn. One trip round a convex polygon sums to 2 pi.
        turning += std::atan2(z, ux * vx + uy * vy);
        // Scaling by both edge lengths makes this a limit on the sine of the turn, independent of
        // the polygon's size.
        if (std::fabs(z) <= 1e-5f * scale) continue;  // straight on
        const int s = z > 0.0f ? 1 : -1;
        if (sign == 0) {
            sign = s;
        } else if (s != sign) {
            return false;
        }
    }
    // A star turns the same way at every point but goes round more than once.
    return sign != 0 && std::fabs(turning) < 2.0f * 3.14159265f + 0.01f;
}

// Each clipped ear removes one point and yields one triangle, and the fan keeps the same balance,
// so n distinct points always give n - 2 triangles: five points give three.
std::vector<std::array<IconPoint, 3>> triangulate_polygon(std::span<const IconPoint> points) {
    std::vector<IconPoint> p = distinct_points(points);
    std::vector<std::array<IconPoint, 3>> triangles;
    if (p.size() < 3) return triangles;
    const float sign = polygon_signed_area2(p) >= 0.0f ? 1.0f : -1.0f;
    triangles.reserve(p.size() - 2);
    while (p.size() > 3) {
        const std::size_t n = p.size();
        bool clipped = false;
        for (std::size_t i = 0; i < n; ++i) {
            const IconPoint a = p[(i + n - 1) % n];
            const IconPoint b = p[i];
            const IconPoint c = p[(i + 1) % n];
            if (sign * cross(a, b, c) <= 0.0f) continue;  // reflex or flat corner
            bool blocked = false;
            for (std::size_t j = 0; j < n && !blocked; ++j) {
                if (j == i || j == (i + n - 1) % n || j == (i + 1) % n) continue;
                // Cutting off a corner that holds another point of the outline would cover area
                // outside the polygon.
                blocked = inside_triangle(p[j], a, b, c, sign);
            }
            if (blocked) continue;
            triangles.push_back({a, b, c});
            p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            // The indices have shifted after the erase, so the search starts again from the first
            // point.
            break;
        }
        if (!clipped) {
            // No ear left (the outline crosses itself): fan out what remains.
            for (std::size_t i = 1; i + 1 < p.size(); ++i) triangles.push_back({p[0], p[i], p[i + 1]});
            return triangles;
        }
    }
    triangles.push_back({p[0], p[1], p[2]});
    return triangles;
}

}  // namespace orvik
