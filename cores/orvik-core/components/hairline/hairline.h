#pragma once
// Two one-point lines the views draw: the vertical separator between groups
// of toolbar controls, and the faint outline around the whole undecorated
// window. GUI thread only.
#include "orvik-core/host/ui.h"

namespace orvik {

// The foreground layer the window outline is drawn on (above the panels,
// below tooltips).
LayerId root_hairline_layer();

// Takes 13 × 18 points in the region's layout and, when visible, draws a
// vertical line in the theme's border colour down its middle. Senses nothing.
Response paint_vertical_separator(Ui& ui);

// Outlines the window (radius 10, a faint white that does not follow the
// theme); nothing while the window is maximised or fullscreen.
void paint_root_hairline(Context& ctx);

}  // namespace orvik
