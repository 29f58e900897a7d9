/*
 * Decides between dark and light, and builds the matching theme by laying fixed colours over one
 * of the kit's presets. Both functions depend on their arguments alone, so equal input gives an
 * equal choice of colours.
 */
#include "app/frame/app_palette.h"

namespace quillon {
namespace {

// Takes 0xRRGGBB; each cast keeps the low eight bits, so 0x189A60 gives 0x18, 0x9A and 0x60.
constexpr orvik::Color32 rgb(std::uint32_t hex) {
  return orvik::Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                                  static_cast<std::uint8_t>(hex));
}

}  // namespace

bool theme_mode_is_dark(ThemeMode mode, ThemePreference desktop) {
  switch (mode) {
    case ThemeMode::Dark: return true;
    case ThemeMode::Light: return false;
    case ThemeMode::System: return desktop != ThemePreference::Light;
  }
  // Reached only by a value outside the enumerators, which then counts as dark.
  return true;
}

orvik::OrvikTheme make_app_theme(bool dark) {
  // Fields not assigned below, such as reduce_motion, keep the preset's value.
  orvik::OrvikTheme theme = dark ? orvik::make_dark_theme() : orvik::make_light_theme();
  theme.bg = rgb(dark ? 0x0D1014 : 0xF4F6F9);
  theme.surface = rgb(dark ? 0x13181E : 0xEBEFF4);
  theme.surface_raised = rgb(dark ? 0x1A2129 : 0xFFFFFF);
  theme.text = rgb(dark ? 0xEDF1F6 : 0x12171E);
  theme.text_muted = rgb(dark ? 0x8A95A4 : 0x606C7C);
  theme.border = rgb(dark ? 0x2A323D : 0xD6DDE6);
  theme.accent = rgb(dark ? 0x189A60 : 0x12844E);
  theme.accent_text = rgb(dark ? 0x3EE09A : 0x0D6E41);
  theme.on_accent = rgb(0xFFFFFF);
  theme.accent_soft = rgb(dark ? 0x142C24 : 0xDEF4E9);
  theme.hover = rgb(dark ? 0x1F2731 : 0xE4EAF1);
  theme.danger = rgb(dark ? 0xF4566A : 0xCC223A);
  theme.success = rgb(dark ? 0x34D399 : 0x0F8A56);
  theme.warning = rgb(dark ? 0xF5B642 : 0xB4660A);
  theme.comfortable = false;
  return theme;
}

}  // namespace quillon
