#pragma once

// Helpers shared by the icon tests.

#include <cmath>
#include <vector>

#include "orvik-core/icons/icon_id.h"
#include "orvik-core/icons/paint_icon.h"
#include "orvik-core/icons/recording_painter.h"

namespace orvik::testing {

inline constexpr IconColor kOpaque{20, 30, 40, 255};
inline constexpr IconColor kTranslucent{20, 30, 40, 254};

// A square of side 20 * unit at the origin, so that screen = unit * grid.
inline IconRect grid_rect(float unit) { return {{0, 0}, {20 * unit, 20 * unit}}; }

inline std::vector<RecordedShape> record_icon(IconId icon, float unit = 1.0f, IconColor color = kOpaque) {
    RecordingPainter painter;
    paint_icon(icon, painter, grid_rect(unit), color);
    return painter.shapes();
}

inline std::vector<RecordedShape> record_icon(int id, float unit = 1.0f, IconColor color = kOpaque) {
    return record_icon(static_cast<IconId>(id), unit, color);
}

inline float distance(IconPoint a, IconPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

inline bool is_capsule(const RecordedShape& s) {
    return s.kind == ShapeKind::Path && s.closed && s.points.size() == 14 && s.stroke.is_empty();
}

// The two end centres of a segment capsule (A, then B) and its full width. Points
// 0 and 6 lie opposite each other around B, points 7 and 13 around A.
struct CapsuleGeometry {
    IconPoint a;
    IconPoint b;
    float width;
};

inline CapsuleGeometry capsule_geometry(const RecordedShape& s) {
    const auto mid = [](IconPoint p, IconPoint q) { return IconPoint{(p.x + q.x) / 2, (p.y + q.y) / 2}; };
    return {mid(s.points[7], s.points[13]), mid(s.points[0], s.points[6]), distance(s.points[0], s.points[6])};
}

inline std::size_t count_if_kind(const std::vector<RecordedShape>& shapes, ShapeKind kind) {
    std::size_t n = 0;
    for (const auto& s : shapes) n += s.kind == kind;
    return n;
}

}  // namespace orvik::testing
