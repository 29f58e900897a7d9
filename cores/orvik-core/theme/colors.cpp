/*
 * Computes colours on their stored channel bytes: mixing and shading work in float, round through
 * round_channel and rebuild the result with finish, while layering stays in integers. The button
 * palettes are derived from theme colours by the same mixing and shading, so a change to the
 * rounding also shifts button colours.
 */
#include "orvik-core/theme/colors.h"

#include <cmath>

#include "orvik-core/theme/theme.h"

namespace orvik {

namespace {

// Rebuilds a colour from mixed channels: transparent at alpha 0, as is when
// opaque, else the channels taken as plain colour and premultiplied.
Color32 finish(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 0) return Color32::transparent();
  if (a == 255) return Color32::from_rgb(r, g, b);
  return Color32::from_rgba_unmultiplied(r, g, b, a);
}

}  // namespace

uint8_t round_channel(float v) {
  // The negated test also catches NaN, whose conversion to an integer is undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(std::round(v));  // std::round: halves away from zero
}

Color32 mix_colors(Color32 a, Color32 b, float t) {
  if (!(t > 0.0f)) t = 0.0f;  // also NaN
  if (t > 1.0f) t = 1.0f;
  const float u = 1.0f - t;
  // Alpha is mixed like the colours: 10 and 20 at t = 0.25 give 7.5 + 5 = 12.5, stored as 13.
  auto mix = [&](uint8_t x, uint8_t y) { return round_channel(static_cast<float>(x) * u + static_cast<float>(y) * t); };
  return finish(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
}

Color32 shade_color(Color32 c, bool toward_black, float x) {
  // Without this, round_channel would turn each NaN channel into 0, giving black.
  if (std::isnan(x)) x = 0.0f;
  const float target = toward_black ? 0.0f : 255.0f;
  const float u = 1.0f - x;
  // 100 toward white by 0.2 is 80 + 51 = 131.
  auto shade = [&](uint8_t v) { return round_channel(static_cast<float>(v) * u + target * x); };
  return finish(shade(c.r), shade(c.g), shade(c.b), c.a);
}

Color32 composite_over(Color32 below, Color32 above) {
  const unsigned keep = 255u - above.a;
  auto over = [&](uint8_t lo, uint8_t hi) {
    // Adding 127 rounds the division to nearest; the cap below is for additive tints, as in 253 +
    // 5 = 258.
    const unsigned v = (static_cast<unsigned>(lo) * keep + 127u) / 255u + hi;
    return static_cast<uint8_t>(v > 255u ? 255u : v);
  };
  return {over(below.r, above.r), over(below.g, above.g), over(below.b, above.b), over(below.a, above.a)};
}

// Only Secondary and Ghost look at `selected`, and their selected fill does not change on hover.
ButtonPalette button_palette(const OrvikTheme& theme, ButtonVariant variant, bool selected) {
  const bool dark = theme.dark;
  switch (variant) {
    case ButtonVariant::Primary:
      return {theme.accent, shade_color(theme.accent, true, dark ? 0.10f : 0.08f), theme.on_accent};
    case ButtonVariant::Secondary:
      if (selected) return {theme.accent_soft, theme.accent_soft, theme.accent_text};
      if (dark) {
        return {mix_colors(theme.surface_raised, theme.hover, 0.72f), mix_colors(theme.hover, theme.text, 0.06f),
                theme.text};
      }
      return {mix_colors(theme.surface, theme.hover, 0.35f), theme.hover, theme.text};
    case ButtonVariant::Ghost:
      if (selected) return {theme.accent_soft, theme.accent_soft, theme.accent_text};
      return {Color32::transparent(), theme.hover, theme.text};
    case ButtonVariant::DangerSoft:
      return {mix_colors(theme.surface_raised, theme.danger, dark ? 0.14f : 0.08f),
              mix_colors(theme.surface_raised, theme.danger, dark ? 0.22f : 0.14f), theme.danger};
    case ButtonVariant::Danger: {
      const Color32 fill = dark ? mix_colors(theme.danger, Color32::from_rgb(0xCE, 0x18, 0x3A), 0.8f) : theme.danger;
      return {fill, shade_color(fill, true, 0.08f), Color32::white()};
    }
  }
  // Reached only by a value outside the enum, as each case returns.
  return {theme.accent, theme.accent, theme.on_accent};
}

}  // namespace orvik
