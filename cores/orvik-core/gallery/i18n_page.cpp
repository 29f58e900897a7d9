// The kit's own texts in a few languages: English next to Russian, German
// next to French, every key of the kit catalogue on its own row, the about
// title filled with the product name. The screenshot must show ink in the
// Cyrillic and the Latin cells, and the font must carry Cyrillic glyphs
// (missing glyphs would still leave ink: the fallback mark).
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

constexpr float kMargin = 16.0f;
constexpr float kTitleHeight = 34.0f;
constexpr float kRowHeight = 20.0f;
constexpr float kColumnWidth = (kPanelWidth - 2 * kMargin) / 2.0f;
constexpr size_t kKeys = 12;
constexpr float kBlockHeight = kRowHeight * (kKeys + 1);  // header row and one row per key
constexpr float kBlockGap = 18.0f;

struct Block {
  Language left, right;
  const char* left_name;
  const char* right_name;
};
constexpr std::array<Block, 2> kBlocks = {{{Language::English, Language::Russian, "English", "Русский"},
                                           {Language::German, Language::French, "Deutsch", "Français"}}};

// Whether the panel font has the glyphs the Cyrillic and punctuation cells need.
bool g_cyrillic_glyphs = false;

Rect cell(float x0, size_t block, int column, size_t row) {
  const float top = kMargin + kTitleHeight + static_cast<float>(block) * (kBlockHeight + kBlockGap);
  return Rect::from_min_size({x0 + kMargin + static_cast<float>(column) * kColumnWidth,
                              top + kRowHeight * static_cast<float>(row)},
                             {kColumnWidth - 8.0f, kRowHeight});
}

std::string text_for(Language language, std::string_view key) {
  return translate_with(kit_catalog_in(language), key, {{"product", "Quillon"}});
}

void draw_translations(Ui& root, float x0, StylePtr style) {
  const Style& st = *style;
  const Color32 text = st.visuals.text_color();
  const Color32 muted = st.visuals.weak_text();
  const FontId body{14.0f, "proportional"};
  Painter p = root.painter();
  p.text({x0 + kMargin, kMargin}, Align2::left_top(), "Kit texts", FontId{18.0f, "proportional"}, text);

  // The font the cells are drawn with; its glyphs are rasterised on demand, so
  // they are there once the text has been drawn and the atlas updated.
  if (const ImFont* f = root.ctx().fonts().resolve(body)) {
    g_cyrillic_glyphs = f->FindGlyphNoFallback(0x0417) != nullptr && f->FindGlyphNoFallback(0x044C) != nullptr &&
                        f->FindGlyphNoFallback(0x2026) != nullptr;
  }

  const auto keys = kit_catalog_base();
  for (size_t b = 0; b < kBlocks.size(); ++b) {
    const Block& block = kBlocks[b];
    for (int column = 0; column < 2; ++column) {
      const Language language = column == 0 ? block.left : block.right;
      const Rect head = cell(x0, b, column, 0);
      p.text(head.left_top(), Align2::left_top(), column == 0 ? block.left_name : block.right_name, body, muted);
      for (size_t k = 0; k < keys.size(); ++k) {
        const Rect r = cell(x0, b, column, k + 1);
        p.galley(r.min, p.layout(text_for(language, keys[k].key), body, text, TextWrap::elide(r.width())));
      }
    }
    const Rect under = cell(x0, b, 0, 1);
    p.line_segment({x0 + kMargin, under.min.y - 2.0f}, {x0 + kPanelWidth - kMargin, under.min.y - 2.0f},
                   Stroke(1.0f, st.visuals.window_stroke.color));
  }
}

// A pixel of ink inside `box`: the pixel that differs most from the panel
// background; the sample fails when none differs clearly.
Sample ink_in(const std::string& what, const Rect& box, const uint8_t* rgba, int width, int height, Color32 bg) {
  const uint8_t bg3[3] = {bg.r, bg.g, bg.b};
  const int bg_lum = luminance(bg3);
  int best = -1, bx = static_cast<int>(box.min.x), by = static_cast<int>(box.min.y);
  for (int y = static_cast<int>(box.min.y); y < static_cast<int>(box.max.y) && y < height; ++y) {
    for (int x = static_cast<int>(box.min.x); x < static_cast<int>(box.max.x) && x < width; ++x) {
      const int d = std::abs(luminance(rgba + (static_cast<size_t>(y) * width + x) * 4) - bg_lum);
      if (d > best) best = d, bx = x, by = y;
    }
  }
  return {what, bx, by, [bg_lum](const uint8_t* px) { return std::abs(luminance(px) - bg_lum) > 80; }};
}

void translation_samples(std::vector<Sample>& samples, const uint8_t* rgba, int width, int height) {
  samples.push_back({"panel font has Cyrillic letters and the ellipsis", 0, 0,
                     [](const uint8_t*) { return g_cyrillic_glyphs; }});
  for (int panel = 0; panel < 2; ++panel) {
    const float x0 = static_cast<float>(panel) * kPanelWidth;
    const std::string name = panel == 0 ? "dark " : "light ";
    const Color32 bg = (panel == 0 ? make_dark_theme() : make_light_theme()).bg;
    // Row 1 is "window.close", row 12 "about.notices".
    samples.push_back(ink_in(name + "Russian \"Закрыть\" has ink", cell(x0, 0, 1, 1), rgba, width, height, bg));
    samples.push_back(ink_in(name + "English \"Close\" has ink", cell(x0, 0, 0, 1), rgba, width, height, bg));
    samples.push_back(ink_in(name + "German \"Schließen\" has ink", cell(x0, 1, 0, 1), rgba, width, height, bg));
    samples.push_back(ink_in(name + "French notices row has ink", cell(x0, 1, 1, 12), rgba, width, height, bg));
  }
}

const GalleryPageRegistration kTranslations{GalleryPage{
    "i18n", [](Ui& root, float x0, StylePtr style, bool) { draw_translations(root, x0, std::move(style)); },
    translation_samples}};

}  // namespace
}  // namespace orvik::gallery
