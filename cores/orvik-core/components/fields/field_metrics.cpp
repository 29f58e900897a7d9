/*
 * Turns a size, a theme and a validation state into the numbers and colours an input is drawn
 * with, keeping nothing between calls. field_rest_edge blends from the fill it is given, so it
 * needs the colour actually painted behind the edge.
 */
#include "orvik-core/components/fields/field_metrics.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/theme/colors.h"

namespace orvik {

FieldMetrics field_metrics(FieldSize size, bool comfortable) {
  switch (size) {
    // The recursion is one step deep, because Small and Medium return directly.
    case FieldSize::Auto: return comfortable ? field_metrics(FieldSize::Medium, true) : field_metrics(FieldSize::Small, false);
    case FieldSize::Small: return {24.0f, 12.0f, 5};
    case FieldSize::Medium: return {28.0f, 13.0f, 5};
    case FieldSize::Large: return {34.0f, 13.5f, 6};
  }
  return field_metrics(FieldSize::Auto, comfortable);
}

float field_width(float w, float a, float minimum) {
  float m = 0.0f;
  if (std::isfinite(a)) {
    m = std::max(a, 24.0f);
    if (!std::isfinite(w)) w = m;
  } else if (std::isfinite(w)) {
    m = std::max(w, minimum);
  } else {
    w = m = 240.0f;
  }
  // A preference of 50 with 80 available and a minimum of 120 gives 80; with 300 available it
  // gives 120.
  return std::min(m, std::max(w, std::min(m, minimum)));
}

Color32 field_fill(const OrvikTheme& theme, bool enabled) {
  if (!enabled) return theme.surface;
  return theme.dark ? mix_colors(theme.bg, theme.surface, 0.34f) : theme.surface_raised;
}

Color32 field_rest_edge(const OrvikTheme& theme, Color32 fill) {
  return mix_colors(fill, theme.border, theme.dark ? 0.45f : 0.55f);
}

Color32 field_state_color(const OrvikTheme& theme, const FieldState& state) {
  switch (state.kind) {
    case FieldState::Kind::Plain: return theme.border;
    case FieldState::Kind::Valid: return mix_colors(theme.border, theme.success, 0.55f);
    case FieldState::Kind::Warn: return theme.warning;
    case FieldState::Kind::Invalid: return theme.danger;
  }
  return theme.border;
}

Color32 with_alpha(Color32 c, float alpha) {
  // std::clamp would let NaN through, so a non-finite alpha is first made 0, which is fully
  // transparent. Alpha 128 turns a channel of 200 into 100.
  const float a = std::clamp(std::isfinite(alpha) ? std::round(alpha) : 0.0f, 0.0f, 255.0f) / 255.0f;
  auto ch = [a](uint8_t v) { return static_cast<uint8_t>(std::clamp(std::round(v * a), 0.0f, 255.0f)); };
  return Color32::from_rgba_premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

}  // namespace orvik
