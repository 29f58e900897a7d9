/*
 * Fits the square icon grid into a target rectangle, giving the scale, origin and stroke width
 * that icon painters draw with.
 */
#include "orvik-core/icons/icon_canvas.h"

#include <algorithm>
#include <cmath>

namespace orvik {

std::optional<IconCanvas> fit_icon_grid(IconPainter& painter, IconRect rect, IconColor color) {
    const float width = rect.max.x - rect.min.x;
    const float height = rect.max.y - rect.min.y;
    float side = 0.0f;
    if (std::isnan(width)) {
        side = height;
    } else if (std::isnan(height)) {
        side = width;
    } else {
        side = std::min(width, height);
    }
    if (!std::isfinite(side) || !(side > 0.0f)) {
        return std::nullopt;
    }
    const float unit = side / kIconGrid;
    // Centres the square: a rectangle from (0, 0) to (40, 20) gives side 20, unit 1 and origin
    // (10, 0).
    const IconPoint origin{(rect.min.x + rect.max.x) * 0.5f - side * 0.5f,
                           (rect.min.y + rect.max.y) * 0.5f - side * 0.5f};
    return IconCanvas{painter, origin, kIconStrokeUnits * unit, color, unit, color};
}

}  // namespace orvik
