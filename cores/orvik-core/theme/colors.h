#pragma once
// Colour arithmetic of the kit: mixing, shading toward black or white,
// drawing one premultiplied colour over another, and the colours of the five
// button variants. Pure functions; any thread.
#include <cstdint>

#include "orvik-core/host/color.h"

namespace orvik {

struct OrvikTheme;

// A channel value rounded to the nearest integer (halves away from zero) and
// limited to 0..255; anything that is not a number gives 0.
uint8_t round_channel(float v);

// From `a` (t = 0) to `b` (t = 1), channel by channel in the stored form; t
// is clamped to 0..1 (a t that is not a number counts as 0). The channels of
// a translucent result are taken as plain colour and premultiplied by its
// alpha once more, so translucent mixes come out darker than their inputs.
Color32 mix_colors(Color32 a, Color32 b, float t);

// Moves the colour channels of `c` by `x` toward black (or white); x is not
// clamped, a NaN x leaves the colour as it is. Alpha is kept.
Color32 shade_color(Color32 c, bool toward_black, float x);

// `above` drawn over `below`, both premultiplied; an alpha-0 `above` with
// colour channels adds to `below`.
Color32 composite_over(Color32 below, Color32 above);

enum class ButtonVariant : uint8_t { Primary = 0, Secondary = 1, Ghost = 2, DangerSoft = 3, Danger = 4 };

struct ButtonPalette {
  Color32 fill;        // background at rest
  Color32 hover_fill;  // background when hovered or focused (end of the hover transition)
  Color32 text;        // label and icon colour
  bool operator==(const ButtonPalette&) const = default;
};

ButtonPalette button_palette(const OrvikTheme& theme, ButtonVariant variant, bool selected);

}  // namespace orvik
