/*
 * Overwrites a toolkit style in place with values taken or mixed from a theme.
 * apply_theme_to_style first puts in a copy of the default visuals for the theme's mode, then lays
 * palette colours, widget states and shadows over it, and last sets density, scroll bars and
 * timing. The defaults have to go in first because the later steps leave some fields as they find
 * them. Blended colours go through opaque_mix, which reconcile_theme also uses to recompute a
 * colour.
 */
#include "orvik-core/theme/style_mapping.h"

#include <limits>

namespace orvik {

// The weights are used as given, so callers pass pairs that add up to 1, and the alpha of both
// inputs is ignored. Red 0x2D at 0.55 with red 0x15 at 0.45 gives 24.75 + 9.45 = 34.2, so 34.
Color32 opaque_mix(Color32 a, float wa, Color32 b, float wb) {
  auto mix = [&](uint8_t x, uint8_t y) { return round_channel(static_cast<float>(x) * wa + static_cast<float>(y) * wb); };
  return Color32::from_rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

namespace {

// Both defaults are built once, on the first call, and handed out by const reference; the caller
// copies one before changing it.
const Visuals& default_visuals(bool dark) {
  static const Visuals dark_visuals = Style::dark().visuals;
  static const Visuals light_visuals = Style::light().visuals;
  return dark ? dark_visuals : light_visuals;
}

void set_widget_colors(const OrvikTheme& t, WidgetsVisuals& w) {
  const bool dark = t.dark;
  // The accent's share in the two hovered fills. With the dark preset w1 yields exactly
  // accent_soft (0x1D213B), so there a hovered bg_fill equals the active one and only the strokes'
  // and weak fill's colours can tell them apart.
  const float w1 = dark ? 0.14f : 0.06f;
  const float w2 = dark ? 0.14f : 0.07f;
  const CornerRadius radius = CornerRadius::same(6);

  // Labels and separators keep the default fill, radius and expansion.
  w.noninteractive.bg_stroke = Stroke(1.0f, t.border);
  w.noninteractive.fg_stroke = Stroke(1.0f, t.text);

  w.inactive.bg_fill = t.surface;
  w.inactive.weak_bg_fill = opaque_mix(t.surface, 0.65f, t.hover, 0.35f);
  w.inactive.bg_stroke = Stroke(1.0f, opaque_mix(t.border, 0.55f, t.surface, 0.45f));
  w.inactive.fg_stroke = Stroke(1.25f, t.text);
  w.inactive.corner_radius = radius;

  w.hovered.bg_fill = opaque_mix(t.surface, 1.0f - w1, t.accent, w1);
  w.hovered.weak_bg_fill = opaque_mix(t.surface_raised, 1.0f - w2, t.accent, w2);
  w.hovered.bg_stroke = Stroke(1.0f, opaque_mix(t.accent, 0.55f, t.border, 0.45f));
  w.hovered.fg_stroke = Stroke(1.5f, t.accent_text);
  w.hovered.corner_radius = radius;
  w.hovered.expansion = 0.0f;

  // One loop gives both states identical values; a colour meant for just one of them has to be set
  // after it.
  for (WidgetVisuals* v : {&w.active, &w.open}) {
    v->bg_fill = t.accent_soft;
    v->weak_bg_fill = t.accent_soft;
    v->bg_stroke = Stroke(1.0f, t.accent);
    v->fg_stroke = Stroke(1.5f, t.accent_text);
    v->corner_radius = radius;
    v->expansion = 0.0f;
  }
}

void set_density(bool comfortable, Spacing& s) {
  s.item_spacing = comfortable ? Vec2(8.0f, 8.0f) : Vec2(6.0f, 4.0f);
  s.button_padding = comfortable ? Vec2(10.0f, 5.0f) : Vec2(8.0f, 3.0f);
  // derive_theme_from_style reads a height of 28 or more as comfortable, so the two values must
  // stay on either side of that threshold.
  s.interact_size.y = comfortable ? 28.0f : 24.0f;  // the minimum width stays
  s.icon_width = comfortable ? 16.0f : 14.0f;
  s.icon_width_inner = comfortable ? 10.0f : 8.0f;
  s.icon_spacing = comfortable ? 8.0f : 6.0f;
  s.menu_margin = Margin::same(5.0f);
  s.slider_rail_height = 3.0f;
}

void set_scroll(ScrollStyle& sc) {
  sc.bar_width = 10.0f;
  sc.handle_min_length = 12.0f;
  sc.bar_inner_margin = 4.0f;
  sc.bar_outer_margin = 0.0f;
  sc.floating = true;
  sc.floating_width = 2.0f;
  sc.floating_allocated_width = 6.0f;
  sc.dormant_background_opacity = 1.0f;
  sc.active_background_opacity = 1.0f;
  sc.interact_background_opacity = 0.6f;
  sc.dormant_handle_opacity = 1.0f;
  sc.active_handle_opacity = 1.0f;
  sc.interact_handle_opacity = 0.6f;
  sc.foreground_color = false;
}

}  // namespace

void apply_theme_to_style(const OrvikTheme& t, Style& style) {
  // Copied out first, because the next statement replaces the whole visuals block, text rendering
  // included.
  const TextRendering text_rendering = style.visuals.text_rendering;
  style.visuals = default_visuals(t.dark);
  style.visuals.text_rendering = text_rendering;

  Visuals& v = style.visuals;
  v.panel_fill = t.bg;
  v.faint_bg_color = t.surface;
  v.window_fill = t.surface_raised;
  v.extreme_bg_color = t.surface_raised;
  v.text_edit_bg_color = t.surface_raised;
  v.override_text_color = t.text;
  v.weak_text_color = t.text_muted;
  v.selection = Selection{t.accent, Stroke(1.0f, t.on_accent)};
  v.hyperlink_color = t.accent_text;
  v.error_fg_color = t.danger;
  v.warn_fg_color = t.warning;
  v.window_stroke = Stroke(1.0f, t.border);
  v.window_corner_radius = CornerRadius::same(10);
  v.menu_corner_radius = CornerRadius::same(10);
  v.text_cursor = Stroke(1.5f, t.accent_text);
  v.highlight = HighlightStrokes{Stroke(1.5f, t.accent_text), 1.0f, t.text_muted};
  v.slider_trailing_fill = true;
  v.handle_shape = HandleShape::Circle;
  v.interact_cursor.reset();
  set_widget_colors(t, v.widgets);

  if (t.dark) {
    v.window_shadow = Shadow{Vec2(0.0f, 10.0f), 36.0f, 0.0f, Color32::from_black_alpha(150)};
    v.popup_shadow = Shadow{Vec2(0.0f, 14.0f), 36.0f, 0.0f, Color32::from_black_alpha(150)};
  } else {
    v.window_shadow = Shadow{Vec2(0.0f, 10.0f), 30.0f, 0.0f, Color32::from_black_alpha(38)};
    v.popup_shadow = Shadow{Vec2(0.0f, 10.0f), 30.0f, 0.0f, Color32::from_black_alpha(38)};
  }

  set_density(t.comfortable, style.spacing);
  set_scroll(style.spacing.scroll);
  style.interaction.tooltip_delay = 0.45f;

  // An animation_time of 0 is what derive_theme_from_style reads back as reduce_motion. Scrolling
  // jumps because the speed is infinite and both duration limits are 0.
  if (t.reduce_motion) {
    style.animation_time = 0.0f;
    style.scroll_animation = ScrollAnimation{std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
  } else {
    style.animation_time = 0.14f;
    style.scroll_animation = ScrollAnimation{1000.0f, 0.1f, 0.3f};
  }
}

}  // namespace orvik
