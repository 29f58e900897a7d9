#pragma once
// What the kit's text inputs share: the field sizes, the width rule, the
// frame's fill and resting edge colours, and the validation states with
// their colours. Pure functions; GUI thread only where a region is read.
#include <cstdint>
#include <string_view>

#include "orvik-core/host/color.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// Field metrics, shared by the search field and the text field; Auto follows
// the theme's density.
enum class FieldSize : uint8_t { Auto = 0, Small = 1, Medium = 2, Large = 3 };

struct FieldMetrics {
  float height;
  float font_size;
  uint8_t corner_radius;
};

FieldMetrics field_metrics(FieldSize size, bool comfortable);

// The width of a field that prefers `preferred` (absent: NaN) in a region
// with `available` points: never wider than the space, at least `minimum`
// when that much is there. With no finite space, `minimum` bounds a finite
// preference from below and a missing one gives 240.
float field_width(float preferred, float available, float minimum);

// The frame fill of an input: a dark enabled field lifts the background
// toward the surface, a light one uses the raised surface, a disabled one
// the plain surface.
Color32 field_fill(const OrvikTheme& theme, bool enabled);
// The resting edge: the fill moved toward the border.
Color32 field_rest_edge(const OrvikTheme& theme, Color32 fill);

// A validation state and, for Warn and Invalid, its message (borrowed).
struct FieldState {
  enum class Kind : uint8_t { Plain = 0, Valid = 1, Warn = 2, Invalid = 3 };
  Kind kind = Kind::Plain;
  std::string_view message;

  static FieldState plain() { return {}; }
  static FieldState valid() { return {Kind::Valid, {}}; }
  static FieldState warn(std::string_view m) { return {Kind::Warn, m}; }
  static FieldState invalid(std::string_view m) { return {Kind::Invalid, m}; }
  // Warn and Invalid colour the border and the halo even without focus.
  bool strong() const { return kind == Kind::Warn || kind == Kind::Invalid; }
};

// The colour a state tints the border with.
Color32 field_state_color(const OrvikTheme& theme, const FieldState& state);

// `c` premultiplied by a further alpha (rounded, clamped to 0..255).
Color32 with_alpha(Color32 c, float alpha);


}  // namespace orvik
