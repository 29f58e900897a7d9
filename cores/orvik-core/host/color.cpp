/*
 * Converts premultiplied 8-bit colours to and from straight alpha and scales them for fading.
 * Computed channels go through float and are held within 0 to 255. ImGui's packed form passes
 * through the straight-alpha conversion in both directions.
 */
#include "orvik-core/host/color.h"

#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

uint8_t clamp_u8(float v) {
  // The negated test also catches NaN, which must not reach the cast. Callers add 0.5 first
  // because the cast truncates.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

float srgb_to_linear(uint8_t s) {
  const float c = static_cast<float>(s) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

uint8_t linear_to_srgb(float l) {
  if (!(l > 0.0f)) return 0;
  if (l >= 1.0f) return 255;
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return clamp_u8(c * 255.0f + 0.5f);
}

}  // namespace

Color32 Color32::from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return {r, g, b, 255};
  if (a == 0) return transparent();
  const float f = static_cast<float>(a) / 255.0f;
  // With alpha 128, a channel of 200 becomes 200 × 128 / 255 = 100.4, stored as 100.
  // to_unmultiplied turns that into 199.2, so 199: a round trip can lose a step.
  return {clamp_u8(r * f + 0.5f), clamp_u8(g * f + 0.5f), clamp_u8(b * f + 0.5f), a};
}

Color32 Color32::gamma_multiply(float factor) const {
  // A factor of 1 or more leaves the colour as it is and NaN gives transparent; linear_multiply,
  // by contrast, can brighten.
  if (!(factor < 1.0f)) return factor >= 1.0f ? *this : transparent();
  if (!(factor > 0.0f)) return transparent();
  return {clamp_u8(r * factor + 0.5f), clamp_u8(g * factor + 0.5f), clamp_u8(b * factor + 0.5f),
          clamp_u8(a * factor + 0.5f)};
}

Color32 Color32::linear_multiply(float factor) const {
  if (!(factor > 0.0f)) return transparent();
  // Alpha is linear already; the colour channels are sRGB encoded.
  return {linear_to_srgb(srgb_to_linear(r) * factor), linear_to_srgb(srgb_to_linear(g) * factor),
          linear_to_srgb(srgb_to_linear(b) * factor), clamp_u8(a * factor + 0.5f)};
}

Color32::Unmultiplied Color32::to_unmultiplied() const {
  if (a == 255) return {r, g, b, a};
  if (a == 0) return {0, 0, 0, 0};
  const float f = 255.0f / static_cast<float>(a);
  // A channel larger than alpha would exceed 255 here and is clamped.
  return {clamp_u8(r * f + 0.5f), clamp_u8(g * f + 0.5f), clamp_u8(b * f + 0.5f), a};
}

uint32_t to_imgui_color(Color32 c) {
  const Color32::Unmultiplied u = c.to_unmultiplied();
  return static_cast<uint32_t>(u.r) | (static_cast<uint32_t>(u.g) << 8) | (static_cast<uint32_t>(u.b) << 16) |
         (static_cast<uint32_t>(u.a) << 24);
}

Color32 from_imgui_color(uint32_t packed) {
  return Color32::from_rgba_unmultiplied(static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
                                         static_cast<uint8_t>((packed >> 16) & 0xFF),
                                         static_cast<uint8_t>((packed >> 24) & 0xFF));
}

}  // namespace orvik
