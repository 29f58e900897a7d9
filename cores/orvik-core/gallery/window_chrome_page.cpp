// The window chrome page: a mock title bar with live window controls and
// menu titles measured as one row, then the three controls painted in each
// state (at rest, pointer over the strip, close pressed, keyboard focus,
// maximised, window not focused). Pixel checks sample the fills away from
// the glyphs, and the glyph itself where it must show.
#include <array>
#include <string>
#include <vector>

#include "orvik-core/components/window_chrome/window_chrome.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

constexpr float kLeft = 16.0f;
constexpr float kStripX = 250.0f;  // from the panel's left edge

struct StateRow {
  const char* caption;
  bool maximized;
  bool window_focused;
  bool glyphs;
  int pressed;  // control index held down, or -1
  int focused;  // control index with keyboard focus, or -1
};
constexpr std::array<StateRow, 7> kRows{{
    {"At rest", false, true, false, -1, -1},
    {"Pointer over the strip", false, true, true, -1, -1},
    {"Close pressed", false, true, true, 2, -1},
    {"Keyboard focus on maximize", false, true, false, -1, 1},
    {"Maximised: restore glyph", true, true, true, -1, -1},
    {"Window not focused", false, false, false, -1, -1},
    {"Not focused, pointer over", false, false, true, -1, -1},
}};

// Where the strips landed, per panel (0 dark, 1 light).
std::array<std::array<Rect, kRows.size()>, 2> g_strips;
std::array<Color32, 2> g_panel_fill;

void draw(Ui& panel, float x0, StylePtr style, bool dark) {
  const OrvikTheme t = resolve_theme(panel);
  const WindowControlColors colors = window_control_colors(style->visuals);
  g_panel_fill[dark ? 0 : 1] = style->visuals.panel_fill;
  panel.painter().text({x0 + kLeft, 10.0f}, Align2::left_top(), dark ? "Window chrome (dark)" : "Window chrome (light)",
                       FontId{16.0f, "proportional"}, t.text);

  // A title bar as the workbench draws it: menu titles measured as one row,
  // the live controls at the right end.
  const Rect bar = Rect::from_min_size({x0 + kLeft, 44.0f}, {kPanelWidth - 2.0f * kLeft, 34.0f});
  panel.painter().rect_filled(bar, CornerRadius{10, 10, 0, 0}, colors.panel_fill);
  panel.painter().rect_stroke(bar, CornerRadius{10, 10, 0, 0}, Stroke(1.0f, colors.border_stroke));
  const std::array<std::string_view, 4> titles{"File", "Capture", "View", "Help"};
  const float row_width = measure_text_row_width(panel, titles);
  float x = bar.min.x + 10.0f;
  const FontId button_font = style->font(TextStyle::Button);
  for (std::string_view title : titles) {
    const float w = panel.painter().fonts().text_width(title, button_font);
    panel.painter().text({x + 7.0f, bar.center().y}, Align2::left_center(), title, button_font, colors.text_color);
    x += w + 15.0f;
  }
  panel.painter().line_segment({bar.min.x + 10.0f, bar.max.y - 5.0f}, {bar.min.x + 10.0f + row_width, bar.max.y - 5.0f},
                               Stroke(1.0f, t.accent_text));
  UiBuilder b;
  b.max_rect = Rect({bar.max.x - 10.0f - kWindowControlStrip.x, bar.center().y - 13.0f}, {bar.max.x - 10.0f, bar.center().y + 13.0f});
  b.layout = Layout::left_to_right(Align::Center);
  b.id_salt = dark ? "dark-controls" : "light-controls";
  panel.scope(b, [&](Ui& strip) {
    show_window_controls(strip, colors, false, true, label_window_control(Language::English));
  });
  panel.painter().text({x0 + kLeft, 86.0f}, Align2::left_top(),
                       "Menu row width " + std::to_string(static_cast<int>(row_width + 0.5f)) +
                           " (underlined); live controls on the right",
                       FontId{11.0f, "proportional"}, t.text_muted);

  // Every state, painted side by side.
  for (size_t i = 0; i < kRows.size(); ++i) {
    const StateRow& row = kRows[i];
    const float y = 120.0f + 44.0f * static_cast<float>(i);
    panel.painter().text({x0 + kLeft, y + 13.0f}, Align2::left_center(), row.caption, FontId{12.0f, "proportional"},
                         t.text);
    // A half-point offset puts the circle centres on pixel centres.
    const Rect strip = Rect::from_min_size({x0 + kStripX, y + 0.5f}, kWindowControlStrip);
    g_strips[dark ? 0 : 1][i] = strip;
    const Rect backing = strip.expand2({14.0f, 6.0f});
    panel.painter().rect_filled(backing, CornerRadius::same(6), colors.panel_fill);
    for (int c = 0; c < 3; ++c) {
      WindowControlLook look;
      look.pressed = row.pressed == c;
      look.focused = row.focused == c;
      look.glyph = row.glyphs || look.focused;
      paint_window_control(panel.painter(), window_control_at(c), window_control_centre(strip, c), colors,
                           row.maximized, row.window_focused, look);
    }
  }
}

Sample expect(std::string what, Vec2 at, std::array<int, 3> c, int tol = 3) {
  return {std::move(what), static_cast<int>(at.x), static_cast<int>(at.y),
          [=](const uint8_t* px) { return near(px, c[0], c[1], c[2], tol); }};
}
std::array<int, 3> rgb(Color32 c) { return {c.r, c.g, c.b}; }
std::array<int, 3> over(Color32 below, Color32 c, float alpha) {
  auto ch = [&](uint8_t b, uint8_t v) { return static_cast<int>(v * alpha + b * (1.0f - alpha) + 0.5f); };
  return {ch(below.r, c.r), ch(below.g, c.g), ch(below.b, c.b)};
}

void samples(std::vector<Sample>& out, const uint8_t*, int, int) {
  const Color32 red = Color32::from_rgb(0xFF, 0x5F, 0x57), yellow = Color32::from_rgb(0xFE, 0xBC, 0x2E),
                green = Color32::from_rgb(0x28, 0xC8, 0x40), grey = Color32::from_rgb(0x55, 0x55, 0x5C);
  for (int p = 0; p < 2; ++p) {
    const std::string name = p == 0 ? "dark " : "light ";
    const auto& s = g_strips[p];
    // Fills sampled 4.5 above the centre, clear of the glyphs.
    auto fill = [&](size_t row, int c) { return window_control_centre(s[row], c) - Vec2(0.0f, 4.5f); };
    out.push_back(expect(name + "minimize FEBC2E", fill(0, 0), rgb(yellow)));
    out.push_back(expect(name + "maximize 28C840", fill(0, 1), rgb(green)));
    out.push_back(expect(name + "close FF5F57", fill(0, 2), rgb(red)));
    out.push_back(expect(name + "close pressed: CC4C46 at alpha 204", fill(2, 2), over(g_panel_fill[p], red, 0.8f), 4));
    out.push_back(expect(name + "unfocused window 55555C", fill(5, 2), rgb(grey)));
    // The close glyph's crossing at the centre darkens the fill; at rest it is plain.
    out.push_back(expect(name + "no glyph at rest", window_control_centre(s[0], 2), rgb(red)));
    const Vec2 cross = window_control_centre(s[1], 2);
    out.push_back({name + "close glyph over the strip", static_cast<int>(cross.x), static_cast<int>(cross.y),
                   [](const uint8_t* px) { return luminance(px) < 110; }});
  }
}

GalleryPageRegistration registration{GalleryPage{"window-chrome", draw, samples, 6}};

}  // namespace
}  // namespace orvik::gallery
