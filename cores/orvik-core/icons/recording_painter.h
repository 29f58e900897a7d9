#pragma once

#include <cstdint>
#include <vector>

#include "orvik-core/icons/icon_painter.h"

namespace orvik {

enum class ShapeKind : std::uint8_t { Circle, Path, Rect };

// One shape as it reached the painter. Fields that do not apply to the kind
// keep their defaults.
struct RecordedShape {
    ShapeKind kind = ShapeKind::Path;
    std::vector<IconPoint> points;  // path points; the centre for a circle; min and max for a rect
    bool closed = false;
    float radius = 0.0f;             // circle radius
    std::uint8_t corner_radius = 0;  // rect corner radius in whole points
    IconColor fill{};
    IconStroke stroke{};
    StrokePlacement placement = StrokePlacement::Centred;
};

// Keeps every shape in drawing order; used by tests and by tools that want the
// geometry without a GUI.
class RecordingPainter final : public IconPainter {
public:
    void circle(IconPoint centre, float radius, IconColor fill, IconStroke stroke) override;
    void path(std::span<const IconPoint> points, bool closed, IconColor fill, IconStroke stroke) override;
    void rect(IconPoint min, IconPoint max, std::uint8_t corner_radius, IconColor fill, IconStroke stroke,
              StrokePlacement placement) override;

    const std::vector<RecordedShape>& shapes() const { return shapes_; }
    void clear() { shapes_.clear(); }

private:
    std::vector<RecordedShape> shapes_;
};

}  // namespace orvik
