/*
 * Checks a sample of colours and the flags of both themes, then the choice between dark and light
 * for fixed and system modes. Colours are spelled out as separate channels, so a mix-up of
 * channels in the hex conversion would show.
 */
#include "app/frame/app_palette.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(AppPalette, ReplacesThePresetColoursAndKeepsItsFlags) {
  const orvik::OrvikTheme dark = make_app_theme(true);
  EXPECT_EQ(dark.bg, orvik::Color32::from_rgb(0x0D, 0x10, 0x14));
  EXPECT_EQ(dark.accent, orvik::Color32::from_rgb(0x18, 0x9A, 0x60));
  EXPECT_EQ(dark.warning, orvik::Color32::from_rgb(0xF5, 0xB6, 0x42));
  EXPECT_TRUE(dark.dark);
  EXPECT_FALSE(dark.comfortable);
  // Compared with the preset itself instead of a fixed value, so the test holds whatever the kit
  // chooses.
  EXPECT_EQ(dark.reduce_motion, orvik::make_dark_theme().reduce_motion);

  const orvik::OrvikTheme light = make_app_theme(false);
  EXPECT_EQ(light.bg, orvik::Color32::from_rgb(0xF4, 0xF6, 0xF9));
  EXPECT_EQ(light.surface_raised, orvik::Color32::from_rgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(light.danger, orvik::Color32::from_rgb(0xCC, 0x22, 0x3A));
  EXPECT_FALSE(light.dark);
  EXPECT_FALSE(light.comfortable);
}

// The first two rows set the desktop against the mode, proving that a fixed mode ignores it.
TEST(AppPalette, SystemFollowsOnlyALightDesktop) {
  EXPECT_TRUE(theme_mode_is_dark(ThemeMode::Dark, ThemePreference::Light));
  EXPECT_FALSE(theme_mode_is_dark(ThemeMode::Light, ThemePreference::Dark));
  EXPECT_FALSE(theme_mode_is_dark(ThemeMode::System, ThemePreference::Light));
  EXPECT_TRUE(theme_mode_is_dark(ThemeMode::System, ThemePreference::Dark));
  EXPECT_TRUE(theme_mode_is_dark(ThemeMode::System, ThemePreference::Unknown));
}

}  // namespace
}  // namespace quillon
