/*
 * Builds the stock dark and light styles and answers the lookups that have fallbacks: text colour,
 * weak text colour and font. Both styles start from a default Style and share one font table, so
 * their spacing, interaction and animation settings are equal and they differ in colours and
 * shadow strength. They are returned by value, so a caller can adjust one before sharing it as
 * immutable.
 */
#include "orvik-core/host/style.h"

namespace orvik {

Color32 Visuals::text_color() const {
  return override_text_color ? *override_text_color : widgets.noninteractive.fg_stroke.color;
}

Color32 Visuals::weak_text() const {
  // An explicit weak colour is used as it is, without weak_text_alpha.
  if (weak_text_color) return *weak_text_color;
  // Goes through text_color(), so an override of the text colour also changes the weak text.
  return text_color().gamma_multiply(weak_text_alpha);
}

// Looks only in text_styles, not at override_font_id. A style missing from the table gets size 14,
// not the 13 that default_text_styles() gives body text.
FontId Style::font(TextStyle style) const {
  auto it = text_styles.find(style);
  if (it != text_styles.end()) return it->second;
  return FontId{14.0f, style == TextStyle::Monospace ? "monospace" : "proportional"};
}

namespace {

// Has an entry for every TextStyle, so Style::font() falls back only when a table was changed or
// left empty.
std::map<TextStyle, FontId> default_text_styles() {
  return {
      {TextStyle::Small, FontId{10.0f, "proportional"}},
      {TextStyle::Body, FontId{13.0f, "proportional"}},
      {TextStyle::Monospace, FontId{12.0f, "monospace"}},
      {TextStyle::Button, FontId{13.0f, "proportional"}},
      {TextStyle::Heading, FontId{18.0f, "proportional"}},
  };
}

// Takes the background stroke before the foreground one. Both have the same type, so swapping them
// compiles and only shows on screen.
WidgetVisuals widget_look(Color32 bg, Color32 weak_bg, Stroke bg_stroke, Stroke fg, uint8_t radius, float expansion) {
  WidgetVisuals v;
  v.bg_fill = bg;
  v.weak_bg_fill = weak_bg;
  v.bg_stroke = bg_stroke;
  v.fg_stroke = fg;
  v.corner_radius = CornerRadius::same(radius);
  v.expansion = expansion;
  return v;
}

}  // namespace

Style Style::dark() {
  Style s;
  s.text_styles = default_text_styles();
  // Must stay a reference: the colours are written into `s`, which is what gets returned.
  Visuals& v = s.visuals;
  const Color32 panel = Color32::from_rgb(30, 32, 36);
  v.dark_mode = true;
  // The foreground stroke here is also the ordinary text colour, since text_color() falls back to
  // it and no override is set.
  v.widgets.noninteractive = widget_look(panel, panel, Stroke(1.0f, Color32::from_rgb(62, 65, 72)),
                                     Stroke(1.0f, Color32::from_rgb(150, 154, 162)), 3, 0.0f);
  // The empty stroke means no outline at rest; hovering brings one in.
  v.widgets.inactive = widget_look(Color32::from_rgb(56, 59, 66), Color32::from_rgb(56, 59, 66), Stroke(),
                               Stroke(1.0f, Color32::from_rgb(190, 193, 200)), 3, 0.0f);
  // Foreground strokes thicken with the state, 1 at rest, 1.5 hovered and 2 active, and the last
  // two also have an expansion of 1.
  v.widgets.hovered = widget_look(Color32::from_rgb(68, 72, 80), Color32::from_rgb(68, 72, 80),
                              Stroke(1.0f, Color32::from_rgb(140, 146, 158)), Stroke(1.5f, Color32::from_rgb(236, 238, 242)),
                              3, 1.0f);
  v.widgets.active = widget_look(Color32::from_rgb(50, 53, 60), Color32::from_rgb(50, 53, 60), Stroke(1.0f, Color32::white()),
                             Stroke(2.0f, Color32::white()), 3, 1.0f);
  // The weak fill is the panel colour, unlike in the light style, where both fills of an open
  // widget are the same.
  v.widgets.open = widget_look(Color32::from_rgb(44, 47, 53), panel, Stroke(1.0f, Color32::from_rgb(62, 65, 72)),
                           Stroke(1.0f, Color32::from_rgb(214, 217, 222)), 3, 0.0f);
  v.selection = Selection{Color32::from_rgb(38, 86, 150), Stroke(1.0f, Color32::from_rgb(205, 224, 250))};
  v.hyperlink_color = Color32::from_rgb(110, 168, 250);
  // As a premultiplied colour, alpha 0 with channels above 0 stands for adding a little light
  // instead of covering what is below.
  v.faint_bg_color = Color32::from_rgba_premultiplied(6, 6, 6, 0);
  v.extreme_bg_color = Color32::from_rgb(14, 15, 18);
  v.code_bg_color = Color32::from_rgb(58, 61, 68);
  v.warn_fg_color = Color32::from_rgb(245, 160, 40);
  v.error_fg_color = Color32::from_rgb(240, 80, 80);
  v.panel_fill = panel;
  v.window_fill = Color32::from_rgb(34, 36, 41);
  v.window_stroke = Stroke(1.0f, Color32::from_rgb(62, 65, 72));
  v.window_corner_radius = CornerRadius::same(8);
  // Moved 12 down with half of its blur of 24 outside the edge, the shadow ends level with the
  // window's top and 24 below its bottom.
  v.window_shadow = Shadow{Vec2(0.0f, 12.0f), 24.0f, 0.0f, Color32::from_black_alpha(110)};
  v.menu_corner_radius = CornerRadius::same(8);
  v.popup_shadow = Shadow{Vec2(0.0f, 8.0f), 16.0f, 0.0f, Color32::from_black_alpha(110)};
  v.text_cursor = Stroke(2.0f, Color32::from_rgb(205, 224, 250));
  // Copies text_cursor, so it has to come after that assignment; changing text_cursor later does
  // not change the highlight.
  v.highlight = HighlightStrokes{v.text_cursor, 1.0f, Color32::from_rgb(120, 124, 132)};
  return s;
}

// Sets the same fields as dark(), so a colour added to one needs its counterpart here, or it keeps
// the default of Visuals.
Style Style::light() {
  Style s;
  s.text_styles = default_text_styles();
  Visuals& v = s.visuals;
  const Color32 panel = Color32::from_rgb(246, 247, 249);
  v.dark_mode = false;
  v.widgets.noninteractive = widget_look(panel, panel, Stroke(1.0f, Color32::from_rgb(200, 203, 210)),
                                     Stroke(1.0f, Color32::from_rgb(70, 73, 80)), 3, 0.0f);
  v.widgets.inactive = widget_look(Color32::from_rgb(228, 230, 235), Color32::from_rgb(228, 230, 235), Stroke(),
                               Stroke(1.0f, Color32::from_rgb(50, 53, 60)), 3, 0.0f);
  v.widgets.hovered = widget_look(Color32::from_rgb(216, 219, 226), Color32::from_rgb(216, 219, 226),
                              Stroke(1.0f, Color32::from_rgb(110, 115, 126)), Stroke(1.5f, Color32::from_rgb(10, 11, 14)),
                              3, 1.0f);
  v.widgets.active = widget_look(Color32::from_rgb(176, 180, 190), Color32::from_rgb(176, 180, 190),
                             Stroke(1.0f, Color32::black()), Stroke(2.0f, Color32::black()), 3, 1.0f);
  // Both fills match the hovered ones, so an open widget stands out from the panel whichever fill
  // is painted.
  v.widgets.open = widget_look(Color32::from_rgb(216, 219, 226), Color32::from_rgb(216, 219, 226),
                           Stroke(1.0f, Color32::from_rgb(160, 164, 172)), Stroke(1.0f, Color32::black()), 3, 0.0f);
  v.selection = Selection{Color32::from_rgb(160, 200, 248), Stroke(1.0f, Color32::from_rgb(20, 70, 140))};
  v.hyperlink_color = Color32::from_rgb(20, 110, 220);
  v.faint_bg_color = Color32::from_rgba_premultiplied(6, 6, 6, 0);
  v.extreme_bg_color = Color32::white();
  v.code_bg_color = Color32::from_rgb(228, 230, 235);
  v.warn_fg_color = Color32::from_rgb(200, 100, 0);
  v.error_fg_color = Color32::from_rgb(200, 30, 30);
  v.panel_fill = panel;
  v.window_fill = Color32::white();
  v.window_stroke = Stroke(1.0f, Color32::from_rgb(200, 203, 210));
  v.window_corner_radius = CornerRadius::same(8);
  // Same geometry as in dark(), but alpha 36 instead of 110: black shows far more on a light
  // ground.
  v.window_shadow = Shadow{Vec2(0.0f, 12.0f), 24.0f, 0.0f, Color32::from_black_alpha(36)};
  v.menu_corner_radius = CornerRadius::same(8);
  v.popup_shadow = Shadow{Vec2(0.0f, 8.0f), 16.0f, 0.0f, Color32::from_black_alpha(36)};
  v.text_cursor = Stroke(2.0f, Color32::from_rgb(20, 70, 140));
  // Depends on text_cursor being set just above, as in dark().
  v.highlight = HighlightStrokes{v.text_cursor, 1.0f, Color32::from_rgb(120, 124, 132)};
  return s;
}

}  // namespace orvik
