#pragma once
// A rounded rectangle filled with a vertical two-colour gradient, built as
// one triangle mesh that follows the rounded outline. GUI thread only.
#include "orvik-core/host/painter.h"

namespace orvik {

// Adds one shape to `painter`: `top` at the top edge easing into `bottom` at
// the bottom edge (premultiplied colours). Equal colours give an ordinary
// filled rounded rectangle; a rectangle 0.5 or less wide or high paints nothing.
void paint_vertical_gradient(const Painter& painter, const Rect& rect, CornerRadius radius, Color32 top,
                             Color32 bottom);

// The mesh of a gradient with distinct colours (empty when the rectangle is
// too small, not finite, or has fewer than two rows); exposed for tests.
MeshShape vertical_gradient_mesh(const Rect& rect, CornerRadius radius, Color32 top, Color32 bottom);

}  // namespace orvik
