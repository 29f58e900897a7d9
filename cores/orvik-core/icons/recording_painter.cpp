/*
 * Turns each painter call into one `RecordedShape` appended to `shapes_`, so the order of the list
 * is the drawing order.
 */
#include "orvik-core/icons/recording_painter.h"

namespace orvik {

void RecordingPainter::circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) {
    RecordedShape s;
    s.kind = ShapeKind::Circle;
    s.points = {centre};
    s.radius = radius;
    s.fill = fill;
    s.stroke = stroke;
    shapes_.push_back(std::move(s));
}

void RecordingPainter::path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) {
    RecordedShape s;
    s.kind = ShapeKind::Path;
    // The span only views the caller's points, so they are copied for the record to outlive the
    // call.
    s.points.assign(points.begin(), points.end());
    s.closed = closed;
    s.fill = fill;
    s.stroke = stroke;
    shapes_.push_back(std::move(s));
}

void RecordingPainter::rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill,
                            IconStroke stroke, StrokePlacement placement) {
    RecordedShape s;
    s.kind = ShapeKind::Rect;
    // The order matters to readers of the record: index 0 is min, index 1 is max.
    s.points = {min, max};
    s.corner_radius = corner_radius;
    s.fill = fill;
    s.stroke = stroke;
    s.placement = placement;
    shapes_.push_back(std::move(s));
}

}  // namespace orvik
