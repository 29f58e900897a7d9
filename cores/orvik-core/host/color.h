#pragma once
// The kit's colours: 8-bit red, green, blue and alpha with premultiplied
// alpha. Dear ImGui draws with straight alpha, so every colour is converted
// once, when a shape is handed to ImGui.
#include <cstdint>

namespace orvik {

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied

  static constexpr Color32 transparent() { return {0, 0, 0, 0}; }
  static constexpr Color32 from_rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color32 from_rgba_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
  // Plain (straight) components; each colour channel becomes c × a / 255,
  // plus 0.5, truncated.
  static Color32 from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  static constexpr Color32 from_black_alpha(uint8_t a) { return {0, 0, 0, a}; }
  static constexpr Color32 from_white_alpha(uint8_t a) { return {a, a, a, a}; }
  static constexpr Color32 from_gray(uint8_t l) { return {l, l, l, 255}; }
  static constexpr Color32 white() { return {255, 255, 255, 255}; }
  static constexpr Color32 black() { return {0, 0, 0, 255}; }

  constexpr bool is_opaque() const { return a == 255; }
  constexpr bool operator==(const Color32&) const = default;

  // Every channel (alpha included) × factor in the stored (gamma) space,
  // + 0.5, truncated and clamped: fades the colour.
  Color32 gamma_multiply(float factor) const;
  // Every channel × factor in linear light, converted back to sRGB.
  Color32 linear_multiply(float factor) const;

  // Straight-alpha components: colour channels divided by alpha.
  struct Unmultiplied {
    uint8_t r, g, b, a;
  };
  Unmultiplied to_unmultiplied() const;
};

// ImGui's packed straight-alpha colour (IM_COL32 layout). A fully
// transparent colour packs to 0; a colour with alpha 0 but colour channels
// (an additive tint) cannot be drawn with straight alpha and packs to 0 too.
uint32_t to_imgui_color(Color32 c);

// A colour from ImGui's packed straight-alpha form.
Color32 from_imgui_color(uint32_t packed);

}  // namespace orvik
