/*
 * Checks the style mapping field by field, for both presets and for a base style that already
 * carries settings of its own. Each test passes a theme and a base through mapped and inspects the
 * returned copy, so no state is shared between tests. Some expected values are theme fields, which
 * pins where a colour goes; others are literal hex numbers, which also pin the preset and the
 * mixing arithmetic. Changing a preset colour or a weight therefore means recalculating those
 * literals.
 */
#include "orvik-core/theme/style_mapping.h"
#include "orvik-core/theme/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvik {
namespace {

// The base is taken by value, so the mapping writes to a private copy and the caller's style can
// be used again for another theme.
Style mapped(const OrvikTheme& theme, Style base = Style::dark()) {
  apply_theme_to_style(theme, base);
  return base;
}

TEST(StyleMapping, DarkPresetSurfacesTextAndSelection) {
  const OrvikTheme t = make_dark_theme();
  const Style s = mapped(t);
  const Visuals& v = s.visuals;
  // The mapping never assigns this flag itself; it arrives with the default visuals chosen by the
  // theme's dark flag.
  EXPECT_TRUE(v.dark_mode);
  EXPECT_EQ(v.panel_fill, rgb(0x0E0F14));
  EXPECT_EQ(v.window_fill, rgb(0x1D202A));
  EXPECT_EQ(v.faint_bg_color, t.surface);
  EXPECT_EQ(v.extreme_bg_color, t.surface_raised);
  EXPECT_EQ(v.text_edit_bg_color, t.surface_raised);
  EXPECT_EQ(v.override_text_color, t.text);
  EXPECT_EQ(v.weak_text_color, t.text_muted);
  EXPECT_EQ(v.selection.bg_fill, t.accent);
  EXPECT_EQ(v.selection.stroke, Stroke(1.0f, t.on_accent));
  EXPECT_EQ(v.hyperlink_color, t.accent_text);
  EXPECT_EQ(v.error_fg_color, t.danger);
  EXPECT_EQ(v.warn_fg_color, t.warning);
  EXPECT_EQ(v.window_stroke, Stroke(1.0f, t.border));
  EXPECT_EQ(v.window_corner_radius, CornerRadius::same(10));
  EXPECT_EQ(v.menu_corner_radius, CornerRadius::same(10));
  EXPECT_EQ(v.text_cursor, Stroke(1.5f, t.accent_text));
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ(v.highlight, (HighlightStrokes{Stroke(1.5f, t.accent_text), 1.0f, t.text_muted}));
  EXPECT_TRUE(v.slider_trailing_fill);
  EXPECT_EQ(v.handle_shape, HandleShape::Circle);
  EXPECT_FALSE(v.interact_cursor);
  EXPECT_EQ(v.window_shadow, (Shadow{Vec2(0.0f, 10.0f), 36.0f, 0.0f, Color32::from_black_alpha(150)}));
  // In dark mode the popup shadow sits 4 lower than the window shadow (14 against 10); in light
  // mode the two are the same.
  EXPECT_EQ(v.popup_shadow, (Shadow{Vec2(0.0f, 14.0f), 36.0f, 0.0f, Color32::from_black_alpha(150)}));
  EXPECT_EQ(s.interaction.tooltip_delay, 0.45f);
  EXPECT_EQ(s.animation_time, 0.14f);
  EXPECT_EQ(s.scroll_animation, (ScrollAnimation{1000.0f, 0.1f, 0.3f}));
}

// Covers the mixed fills, whose numbers follow from the weights, next to colours that are copied
// straight from the theme.
TEST(StyleMapping, WidgetStatesOfBothPresets) {
  const Style dark = mapped(make_dark_theme());
  const WidgetsVisuals& w = dark.visuals.widgets;
  // round(0x15 × 0.86 + 0x4F × 0.14) = round(29.12) = 0x1D; round(32.8) = 0x21; round(59.4) = 0x3B
  EXPECT_EQ(w.hovered.bg_fill, rgb(0x1D213B));
  EXPECT_EQ(w.hovered.bg_stroke.width, 1.0f);
  EXPECT_EQ(w.hovered.fg_stroke, Stroke(1.5f, rgb(0x94A3FF)));
  EXPECT_EQ(w.hovered.corner_radius, CornerRadius::same(6));
  EXPECT_EQ(w.hovered.expansion, 0.0f);
  EXPECT_EQ(w.inactive.bg_fill, rgb(0x15171E));
  // 0x15 × 0.65 + 0x26 × 0.35 = 26.95 → 27
  EXPECT_EQ(w.inactive.weak_bg_fill.r, 27);
  EXPECT_EQ(w.inactive.fg_stroke, Stroke(1.25f, rgb(0xF4F5FA)));
  EXPECT_EQ(w.inactive.corner_radius, CornerRadius::same(6));
  // The same number as the hovered fill above, reached by another route: this one is the preset's
  // accent_soft copied over, the other a mix of surface and accent at 0.14.
  EXPECT_EQ(w.active.bg_fill, rgb(0x1D213B));
  EXPECT_EQ(w.open.bg_stroke, Stroke(1.0f, rgb(0x4F5DF0)));
  // Labels keep the toolkit's radius and expansion.
  EXPECT_EQ(w.noninteractive.corner_radius, Style::dark().visuals.widgets.noninteractive.corner_radius);
  EXPECT_EQ(w.noninteractive.bg_stroke, Stroke(1.0f, rgb(0x2D313F)));

  const Style light = mapped(make_light_theme());
  // Light weights: w1 = 0.06 against surface F0F2F7, w2 = 0.07 against surface_raised FFFFFF.
  // 0xF0 × 0.94 + 0x43 × 0.06 = 229.62 → 230; 0xFF × 0.93 + 0x43 × 0.07 = 241.84 → 242
  EXPECT_EQ(light.visuals.widgets.hovered.bg_fill.r, 230);
  EXPECT_EQ(light.visuals.widgets.hovered.weak_bg_fill.r, 242);
  EXPECT_EQ(light.visuals.window_shadow, (Shadow{Vec2(0.0f, 10.0f), 30.0f, 0.0f, Color32::from_black_alpha(38)}));
  EXPECT_EQ(light.visuals.popup_shadow, light.visuals.window_shadow);
}

// The base is dark on purpose of the check: a mapping that merely painted over the existing
// visuals would leave the dark flag and the dark code background behind.
TEST(StyleMapping, LightThemeOnADarkStyleTakesTheLightDefaults) {
  const Style s = mapped(make_light_theme(), Style::dark());
  EXPECT_FALSE(s.visuals.dark_mode);
  EXPECT_EQ(s.visuals.code_bg_color, Style::light().visuals.code_bg_color);  // untouched defaults come from light
}

TEST(StyleMapping, DensityScrollBarsAndMotion) {
  OrvikTheme t = make_dark_theme();
  Style base = Style::dark();
  // Values set by hand that the mapping has to leave alone. It writes only the height of
  // interact_size and never touches indent, so both must come out as 55 and 21.
  base.spacing.interact_size.x = 55.0f;
  base.spacing.indent = 21.0f;
  const Style comfortable = mapped(t, base);
  EXPECT_EQ(comfortable.spacing.item_spacing, Vec2(8.0f, 8.0f));
  EXPECT_EQ(comfortable.spacing.button_padding, Vec2(10.0f, 5.0f));
  EXPECT_EQ(comfortable.spacing.interact_size, Vec2(55.0f, 28.0f));  // the minimum width stays
  EXPECT_EQ(comfortable.spacing.icon_width, 16.0f);
  EXPECT_EQ(comfortable.spacing.icon_width_inner, 10.0f);
  EXPECT_EQ(comfortable.spacing.icon_spacing, 8.0f);
  EXPECT_EQ(comfortable.spacing.menu_margin, Margin::same(5.0f));
  EXPECT_EQ(comfortable.spacing.slider_rail_height, 3.0f);
  EXPECT_EQ(comfortable.spacing.indent, 21.0f);  // other spacing is left alone
  const ScrollStyle& sc = comfortable.spacing.scroll;
  EXPECT_EQ(sc.bar_width, 10.0f);
  EXPECT_EQ(sc.handle_min_length, 12.0f);
  EXPECT_EQ(sc.bar_inner_margin, 4.0f);
  EXPECT_EQ(sc.bar_outer_margin, 0.0f);
  EXPECT_TRUE(sc.floating);
  EXPECT_EQ(sc.floating_width, 2.0f);
  EXPECT_EQ(sc.floating_allocated_width, 6.0f);
  EXPECT_EQ(sc.interact_background_opacity, 0.6f);
  EXPECT_EQ(sc.dormant_handle_opacity, 1.0f);
  EXPECT_FALSE(sc.foreground_color);

  // The second run starts from the same base, not from the comfortable result, so the compact
  // numbers can't be leftovers of the first run.
  t.comfortable = false;
  t.reduce_motion = true;
  const Style compact = mapped(t, base);
  EXPECT_EQ(compact.spacing.item_spacing, Vec2(6.0f, 4.0f));
  EXPECT_EQ(compact.spacing.button_padding, Vec2(8.0f, 3.0f));
  EXPECT_EQ(compact.spacing.interact_size.y, 24.0f);
  EXPECT_EQ(compact.spacing.icon_width, 14.0f);
  EXPECT_EQ(compact.spacing.icon_width_inner, 8.0f);
  EXPECT_EQ(compact.spacing.icon_spacing, 6.0f);
  EXPECT_EQ(compact.animation_time, 0.0f);
  EXPECT_EQ(compact.scroll_animation.min_duration, 0.0f);
  EXPECT_EQ(compact.scroll_animation.max_duration, 0.0f);
  // With infinite speed and both duration limits at 0, a scroll has no time in which to animate.
  EXPECT_TRUE(std::isinf(compact.scroll_animation.points_per_second));
}

TEST(StyleMapping, TextRenderingAndTextStylesSurvive) {
  Style base = Style::dark();
  // These settings differ in how they survive: text_rendering lies inside the visuals, which are
  // replaced, so it has to be saved and restored, while the text styles and the font override lie
  // outside and are simply not written.
  base.visuals.text_rendering = TextRendering{2, 1.4f, 8192, false, false};
  base.text_styles[TextStyle::Heading] = FontId{22.0f, "orvik-emphasis"};
  base.override_font_id = FontId{15.0f, "proportional"};
  const Style s = mapped(make_light_theme(), base);
  EXPECT_EQ(s.visuals.text_rendering, base.visuals.text_rendering);
  EXPECT_EQ(s.text_styles, base.text_styles);
  EXPECT_EQ(s.override_font_id, base.override_font_id);
}

}  // namespace
}  // namespace orvik
