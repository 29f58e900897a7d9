#pragma once

#include "orvik-core/icons/icon_canvas.h"
#include "orvik-core/icons/icon_id.h"
#include "orvik-core/icons/icon_painter.h"

namespace orvik {

// Strokes icon in color, centred in the largest square that fits into rect and
// scaled to it. Draws nothing for IconId::None and above, or for a rectangle
// whose smaller side is zero, negative, infinite or NaN.
void paint_icon(IconId icon, IconPainter& painter, IconRect rect, IconColor color);

}  // namespace orvik
