/*
 * Checks the colour arithmetic against literal results, then the button palettes of the dark and
 * light presets. The first and last tests run tables whose rows carry a label that is printed on
 * failure; the other two state their cases one by one. Colours are compared exactly, so a rounding
 * change of a single step in one channel fails here.
 */
#include "orvik-core/theme/colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvik-core/theme/theme.h"
#include "orvik-core/theme/test_support.h"

namespace orvik {
namespace {

// The rows cover rounding of halves, the limits of t, and the alpha handling at the end of a mix.
// The last two rows show that even t = 0 does not return a translucent input unchanged, because
// the result is premultiplied again.
TEST(Colors, MixRoundsHalvesAwayFromZeroAndClampsT) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Color32 a, b;
    float t;
    Color32 want;
  } cases[] = {
      {"127.5 rounds up, not to even", rgb(0x000000), rgb(0xFFFFFF), 0.5f, rgb(0x808080)},
      {"t below 0 is a", rgb(0x102030), rgb(0xF0E0D0), -1.0f, rgb(0x102030)},
      {"t above 1 is b", rgb(0x102030), rgb(0xF0E0D0), 2.0f, rgb(0xF0E0D0)},
      {"NaN t is a, not b", rgb(0x102030), rgb(0xF0E0D0), nan, rgb(0x102030)},
      {"2.5 rounds to 3", Color32::from_rgb(0, 0, 0), Color32::from_rgb(5, 5, 5), 0.5f, Color32::from_rgb(3, 3, 3)},
      {"two transparent colours", Color32::transparent(), Color32::transparent(), 0.5f, Color32::transparent()},
      {"opaque black half over transparent", Color32::black(), Color32::transparent(), 0.5f,
       Color32::from_rgba_premultiplied(0, 0, 0, 128)},
      // 200 × 128 / 255 = 100.4: the translucent result is premultiplied again.
      {"translucent with itself", Color32::from_rgba_premultiplied(200, 200, 200, 128),
       Color32::from_rgba_premultiplied(200, 200, 200, 128), 0.3f, Color32::from_rgba_premultiplied(100, 100, 100, 128)},
      {"translucent with itself at 0", Color32::from_rgba_premultiplied(200, 200, 200, 128),
       Color32::from_rgba_premultiplied(200, 200, 200, 128), 0.0f, Color32::from_rgba_premultiplied(100, 100, 100, 128)},
  };
  // The loop uses EXPECT, so one failing row does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(mix_colors(c.a, c.b, c.t), c.want) << c.what;
}

TEST(Colors, ShadeMovesTowardBlackOrWhiteWithoutClampingX) {
  EXPECT_EQ(shade_color(rgb(0xFFFFFF), true, 0.08f), rgb(0xEBEBEB));  // 234.6 -> 235
  // 0 × 0.5 + 255 × 0.5 = 127.5, which rounds up to 128 (0x80).
  EXPECT_EQ(shade_color(rgb(0x000000), false, 0.5f), rgb(0x808080));
  // x is not clamped: beyond 1 overshoots and the channel clamps at 0.
  EXPECT_EQ(shade_color(rgb(0x808080), true, 1.5f), rgb(0x000000));
  // A negative x moves away from the target: the result is -127, which is limited to 0.
  EXPECT_EQ(shade_color(rgb(0x404040), false, -1.0f), rgb(0x000000));  // 64 × 2 − 255
  // A NaN amount counts as 0, so the opaque colour comes back exactly.
  EXPECT_EQ(shade_color(rgb(0x4F5DF0), true, std::numeric_limits<float>::quiet_NaN()), rgb(0x4F5DF0));
  // Alpha is kept; a translucent result is premultiplied, alpha 0 is transparent.
  EXPECT_EQ(shade_color(Color32::from_rgba_premultiplied(100, 100, 100, 128), true, 0.0f),
            Color32::from_rgba_premultiplied(50, 50, 50, 128));
  // The channels would shade to 9 × 0.5 + 127.5 = 132, but alpha 0 discards them.
  EXPECT_EQ(shade_color(Color32::from_rgba_premultiplied(9, 9, 9, 0), false, 0.5f), Color32::transparent());
}

TEST(Colors, CompositeOverIsThePremultipliedDrawOver) {
  const Color32 bg = rgb(0x0E0F14);
  // An opaque colour keeps 255 - 255 = 0 parts of what lies below, so the background vanishes.
  EXPECT_EQ(composite_over(bg, rgb(0x4F5DF0)), rgb(0x4F5DF0));
  // With alpha 0 the background is scaled by 255 / 255, and the added 127 is lost in the integer
  // division, so it survives exactly.
  EXPECT_EQ(composite_over(bg, Color32::transparent()), bg);
  // An additive tint (alpha 0 with colour) brightens, saturating at 255.
  EXPECT_EQ(composite_over(rgb(0x0E0FFD), Color32::from_rgba_premultiplied(5, 5, 5, 0)), rgb(0x1314FF));
  // Half-transparent white over black: 0 + 128 per channel; alpha saturates.
  EXPECT_EQ(composite_over(Color32::black(), Color32::from_rgba_premultiplied(128, 128, 128, 128)),
            Color32::from_rgb(128, 128, 128));
  // floor((200 × 127 + 127) / 255) + 64 = 100 + 64
  EXPECT_EQ(composite_over(Color32::from_rgb(200, 200, 200), Color32::from_rgba_premultiplied(64, 64, 64, 128)),
            Color32::from_rgb(164, 164, 164));
}

// Most expected palettes are built with mix_colors and shade_color themselves, so the table checks
// which theme colours and amounts each variant picks. The arithmetic behind them is pinned by the
// tests above and by the literal fill at the end.
TEST(Colors, ButtonPalettesOfBothPresets) {
  const OrvikTheme d = make_dark_theme();
  const OrvikTheme l = make_light_theme();
  struct Case {
    const char* what;
    OrvikTheme theme;
    ButtonVariant variant;
    bool selected;
    ButtonPalette want;
  } cases[] = {
      {"dark primary", d, ButtonVariant::Primary, false,
       {d.accent, shade_color(d.accent, true, 0.10f), d.on_accent}},
      {"light primary", l, ButtonVariant::Primary, true, {l.accent, shade_color(l.accent, true, 0.08f), l.on_accent}},
      {"dark secondary", d, ButtonVariant::Secondary, false,
       {mix_colors(rgb(0x1D202A), rgb(0x262A36), 0.72f), mix_colors(d.hover, d.text, 0.06f), d.text}},
      {"light secondary", l, ButtonVariant::Secondary, false, {mix_colors(l.surface, l.hover, 0.35f), l.hover, l.text}},
      {"secondary selected", d, ButtonVariant::Secondary, true, {d.accent_soft, d.accent_soft, d.accent_text}},
      {"ghost", l, ButtonVariant::Ghost, false, {Color32::transparent(), l.hover, l.text}},
      {"ghost selected", l, ButtonVariant::Ghost, true, {l.accent_soft, l.accent_soft, l.accent_text}},
      {"dark danger soft", d, ButtonVariant::DangerSoft, false,
       {mix_colors(d.surface_raised, d.danger, 0.14f), mix_colors(d.surface_raised, d.danger, 0.22f), d.danger}},
      {"light danger soft", l, ButtonVariant::DangerSoft, false,
       {mix_colors(l.surface_raised, l.danger, 0.08f), mix_colors(l.surface_raised, l.danger, 0.14f), l.danger}},
      {"dark danger", d, ButtonVariant::Danger, false,
       {mix_colors(d.danger, rgb(0xCE183A), 0.8f), shade_color(mix_colors(d.danger, rgb(0xCE183A), 0.8f), true, 0.08f),
        Color32::white()}},
      {"light danger", l, ButtonVariant::Danger, false, {l.danger, shade_color(l.danger, true, 0.08f), Color32::white()}},
  };
  // The comparison covers fill, hover fill and text together, through the defaulted equality of
  // ButtonPalette.
  for (const Case& c : cases) EXPECT_EQ(button_palette(c.theme, c.variant, c.selected), c.want) << c.what;
  // The dark secondary fill worked by hand: 0x1D × 0.28 + 0x26 × 0.72 = 35.48 -> 35, and so on.
  EXPECT_EQ(button_palette(d, ButtonVariant::Secondary, false).fill, Color32::from_rgb(35, 39, 51));
}

}  // namespace
}  // namespace orvik
