// The status bar page: the bar in each tone (neutral with its dot, accent,
// success, warning and danger in their pills), a message too long for its
// row, a bar whose bottom corners follow the window's, and the drop overlay
// as it shows while a file is dropped. Pixel checks sample the bar's
// surface, the neutral dot, the tone pills' tints and the overlay's pill.
#include <array>
#include <string>
#include <vector>

#include "orvik-core/components/status_bar/status_bar.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// Margin on both sides: the bars and the overlay are kPanelWidth less twice this value wide.
constexpr float kLeft = 16.0f;

struct BarRow {
  const char* message;
  StatusTone tone;
  const char* right;
};
// The checks address these rows by index: 0 for the bar surface and the neutral dot, 1 to 4 for
// the tone pills. The last row carries the overlong message and the window corners, so new rows
// must not shift the others.
constexpr std::array<BarRow, 6> kBars{{
    {"Ready", StatusTone::Neutral, "0 packets"},
    {"Capturing on bus 3", StatusTone::Accent, "1,204 packets · 12.5 kB/s"},
    {"Session saved", StatusTone::Success, "4,096 packets"},
    {"Capture buffer 90 % full", StatusTone::Warning, "buffer 90 %"},
    {"usbmon is not readable: access repair needed", StatusTone::Danger, "stopped"},
    {"Imported lab-capture-mass-storage-with-a-very-long-name.pcapng from the recent sessions list",
     StatusTone::Success, "2 errors · 3 warnings · 18,000 packets"},
}};

// Filled by draw and read by samples, in coordinates that already include the panel's x0.
struct Placed {
  std::array<Rect, kBars.size()> rows;  // each bar's panel
  Rect pill;                            // the overlay's pill
  Rect overlay;
};
// Index 0 is the dark panel, 1 the light one.
std::array<Placed, 2> g_placed;

void draw(Ui& panel, float x0, StylePtr, bool dark) {
  Placed& placed = g_placed[dark ? 0 : 1];
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x0 + kLeft, 10.0f}, Align2::left_top(), dark ? "Status bar (dark)" : "Status bar (light)",
                       FontId{16.0f, "proportional"}, t.text);
  for (size_t i = 0; i < kBars.size(); ++i) {
    // Bars are 29 high at steps of 40, so the last of the six starts at 244 and ends at 273, above
    // the "Drop overlay" caption at 290.
    const float y = 44.0f + 40.0f * static_cast<float>(i);
    UiBuilder b;
    b.max_rect = Rect::from_min_size({x0 + kLeft, y}, {kPanelWidth - 2.0f * kLeft, 29.0f});
    // A salt for each bar keeps the ids of widgets inside the slots apart.
    b.id_salt = "bar" + std::to_string(i);
    panel.scope(b, [&](Ui& slot) {
      StatusBarModel m;
      m.message = kBars[i].message;
      m.tone = kBars[i].tone;
      m.right_text = kBars[i].right;
      // The theme's text and the index together make the id unique over both panels, so no two
      // bars share state.
      m.id = Id::from_text(dark ? "gallery-statusbar-dark" : "gallery-statusbar-light").with(static_cast<uint64_t>(i));
      // True for the last bar alone, the one that shows the rounded bottom corners.
      m.window_corners = i + 1 == kBars.size();
      show_status_bar(slot, m);
    });
    // The same rectangle as the slot's max_rect above, not one reported by the bar. If the two
    // expressions drift apart, the checks sample beside the bar.
    placed.rows[i] = Rect::from_min_size({x0 + kLeft, y}, {kPanelWidth - 2.0f * kLeft, 29.0f});
  }

  panel.painter().text({x0 + kLeft, 290.0f}, Align2::left_top(), "Drop overlay", FontId{12.0f, "proportional"},
                       t.text_muted);
  const Rect overlay = Rect::from_min_size({x0 + kLeft, 310.0f}, {kPanelWidth - 2.0f * kLeft, 330.0f});
  // Something under the overlay, as the workbench's trace would be.
  for (int i = 0; i < 12; ++i) {
    // Twelve lines at steps of 24: the last starts at 310 + 12 + 264 = 586, still inside the
    // overlay, which ends at 640.
    panel.painter().text({overlay.min.x + 12.0f, overlay.min.y + 12.0f + 24.0f * static_cast<float>(i)},
                         Align2::left_top(), "tx-" + std::to_string(1200 + i) + "   bulk in   512 bytes   0.125 ms",
                         FontId{12.0f, "monospace"}, t.text_muted);
  }
  const std::string text = "Drop capture.pcapng to open it";
  // Painted after the lines so that it covers them.
  paint_drop_overlay(panel.painter(), overlay, CornerRadius::same(10), t.dark, t.accent, text);
  // The overlay does not report where its pill went, so the pill is worked out again here from the
  // text's size. Font size and padding have to agree with those paint_drop_overlay uses.
  const Vec2 text_size = panel.painter().layout(text, FontId{15.0f, "proportional"}, t.text)->size;
  placed.overlay = overlay;
  // Adds 20 on the left and right and 11 above and below the text, centred in the overlay.
  placed.pill = Rect::from_center_size(overlay.center(), text_size + Vec2(40.0f, 22.0f));
}

// Makes a check that the pixel at a point is within tol of a colour in each channel. The test
// copies what it needs, as it runs after this function has returned.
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
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const Placed& at = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    const float x0 = at.rows[0].min.x + 14.0f;  // the row's left edge inside the panel margin
    auto cy = [&](size_t i) { return at.rows[i].center().y; };
    // 8 below the middle of a bar 29 high is still inside it but under the line of text, so the
    // plain surface is read.
    out.push_back(expect(name + "bar surface", {at.rows[0].center().x, cy(0) + 8.0f}, rgb(t.surface)));
    out.push_back(expect(name + "neutral dot", {x0 + 3.5f, cy(0)}, rgb(t.text_muted), 6));
    // Opacity of the tone's tint over the bar's surface, which differs between the themes.
    const float tint = dark ? 0.14f : 0.11f;
    // Pairs of row index in kBars and tint colour. The accent pill is tinted with accent_text, not
    // accent; row 5 is left out because it repeats the success tone.
    const std::array<std::pair<size_t, Color32>, 4> pills{
        {{1, t.accent_text}, {2, t.success}, {3, t.warning}, {4, t.danger}}};
    for (const auto& [row, base] : pills) {
      // Near the pill's left end and 7 below its middle, to read the tint beside the text instead
      // of a glyph.
      out.push_back(expect(name + "pill tint of tone " + std::to_string(row), {x0 + 3.0f, cy(row) + 7.0f},
                           over(t.surface, base, tint), 4));
    }
    // 8 in from the left edge falls within the pill's padding of 20, before the text starts. The
    // expected colours are fixed values for each theme, not theme slots.
    out.push_back(expect(name + "overlay pill", {at.pill.min.x + 8.0f, at.pill.center().y},
                         dark ? std::array<int, 3>{28, 32, 42} : std::array<int, 3>{255, 255, 255}, 8));
  }
}

// The members are given by position, so they must stay in GalleryPage's order.
GalleryPageRegistration registration{GalleryPage{"status-bar", draw, samples, 6}};

}  // namespace
}  // namespace orvik::gallery
