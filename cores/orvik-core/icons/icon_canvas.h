#pragma once

#include <optional>

#include "orvik-core/icons/icon_painter.h"

namespace orvik {

// Target rectangle of an icon, screen points.
struct IconRect {
    IconPoint min;
    IconPoint max;
};

inline constexpr float kIconGrid = 20.0f;
inline constexpr float kIconStrokeUnits = 1.42f;

// What every icon painter draws with: the 20-unit grid fitted into the target
// rectangle, the stroke and the one colour of the icon. Lives for one paint call.
struct IconCanvas {
    IconPainter& painter;
    IconPoint origin;  // top-left corner of the centred square
    float stroke_width;
    IconColor stroke_color;
    float unit;  // screen points per grid unit
    IconColor color;

    IconPoint to_screen(IconPoint grid) const { return {origin.x + unit * grid.x, origin.y + unit * grid.y}; }
    IconPoint to_screen(float gx, float gy) const { return {origin.x + unit * gx, origin.y + unit * gy}; }
};

// Fits the grid into the largest square centred in rect. A NaN width or height
// gives way to the other side; when the resulting side is not a finite number
// above zero there is nothing to draw and no canvas.
std::optional<IconCanvas> fit_icon_grid(IconPainter& painter, IconRect rect, IconColor color);

}  // namespace orvik
