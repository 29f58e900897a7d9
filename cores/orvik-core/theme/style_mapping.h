#pragma once
// Writes a theme into a toolkit style, so that what the toolkit draws by
// itself (panels, popups, text inputs, scroll bars, tooltips, selection and
// widget states) matches the kit's components. Pure; any thread.
#include "orvik-core/host/style.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// Replaces the style's visuals by the toolkit's default dark or light ones
// (keeping its text rendering), then sets colours, widget states, shadows,
// density, scroll bars, the tooltip delay and the animation settings from
// `theme`. Text styles, fonts and other spacing stay as they were.
void apply_theme_to_style(const OrvikTheme& theme, Style& style);

// The opaque mix used throughout the mapping: red, green and blue
// round(a × wa + b × wb), halves away from zero, alpha 255.
Color32 opaque_mix(Color32 a, float wa, Color32 b, float wb);

}  // namespace orvik
