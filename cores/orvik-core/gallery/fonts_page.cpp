// The kit's fonts: the same text in the three weights, large letters whose
// advances show the weights apart, Chinese, Japanese and Korean text from the
// CJK fallback (in a button label too) and the monospace family. The pixel
// checks compare the ink of the three weights and tell real ideographs from
// the fallback glyph a missing character would get.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/theme/theme.h"
#include "orvik-core/theme/fonts.h"

namespace orvik::gallery {
namespace {

struct Weight {
  const char* family;
  const char* label;
};
const Weight kWeights[] = {{kProportionalFamily, "400 regular"},
                           {kButtonFamily, "500 button"},
                           {kEmphasisFamily, "600 emphasis"}};

constexpr float kLeft = 24.0f;
// One line of sample text per weight, at the same size: its ink is compared.
constexpr float kSampleTop = 70.0f;
constexpr float kSampleStep = 34.0f;
constexpr float kSampleSize = 22.0f;
constexpr float kSampleX = 150.0f;
const char* const kSampleText = "Wired keyboards, 8 endpoints";
// Large letters, one per weight.
constexpr float kBigTop = 180.0f;
constexpr float kBigSize = 48.0f;
constexpr float kBigStep = 120.0f;
// Chinese, Japanese and Korean lines.
constexpr float kCjkTop = 270.0f;
constexpr float kCjkSize = 22.0f;
// Two ideographs told apart by their ink: 一 is one stroke, 田 a full frame.
constexpr float kIdeographTop = 370.0f;
constexpr float kIdeographSize = 56.0f;
constexpr float kOneX = 24.0f;
constexpr float kFieldX = 110.0f;
constexpr float kButtonTop = 460.0f;
constexpr float kMonoTop = 520.0f;

FontId sample_font(int i, float size) { return FontId{size, kWeights[i].family}; }

void draw_fonts(Ui& root, float x0, const StylePtr& style) {
  const Style& st = *style;
  const Color32 text = st.visuals.text_color();
  const Color32 weak = st.visuals.weak_text();
  Painter p = root.painter();
  const FontId small = st.font(TextStyle::Small);
  const Vec2 o(x0, 0.0f);

  p.text(o + Vec2(kLeft, 20.0f), Align2::left_top(), st.visuals.dark_mode ? "Fonts · dark" : "Fonts · light",
         st.font(TextStyle::Heading), text);

  for (int i = 0; i < 3; ++i) {
    const float y = kSampleTop + kSampleStep * static_cast<float>(i);
    p.text(o + Vec2(kLeft, y + 6.0f), Align2::left_top(), kWeights[i].label, small, weak);
    p.text(o + Vec2(kSampleX, y), Align2::left_top(), kSampleText, sample_font(i, kSampleSize), text);
  }

  const Fonts& fonts = root.ctx().fonts();
  for (int i = 0; i < 3; ++i) {
    const float x = kLeft + kBigStep * static_cast<float>(i);
    const FontId big = sample_font(i, kBigSize);
    p.text(o + Vec2(x, kBigTop), Align2::left_top(), "W", big, text);
    char advance[48];
    std::snprintf(advance, sizeof advance, "W %.0f px", fonts.text_width("W", big));
    p.text(o + Vec2(x + 50.0f, kBigTop + 20.0f), Align2::left_top(), advance, small, weak);
  }

  p.text(o + Vec2(kLeft, kCjkTop), Align2::left_top(), "中文界面：设备、传输与描述符", FontId{kCjkSize, kProportionalFamily},
         text);
  p.text(o + Vec2(kLeft, kCjkTop + 34.0f), Align2::left_top(), "日本語のテキスト · 한국어 텍스트 · Latin",
         FontId{kCjkSize, kEmphasisFamily}, text);

  const FontId ideograph{kIdeographSize, kProportionalFamily};
  p.text(o + Vec2(kOneX, kIdeographTop), Align2::left_top(), "一", ideograph, text);
  p.text(o + Vec2(kFieldX, kIdeographTop), Align2::left_top(), "田", ideograph, text);
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  char atlas_size[64];
  std::snprintf(atlas_size, sizeof atlas_size, "font atlas %d × %d px", atlas->TexWidth, atlas->TexHeight);
  p.text(o + Vec2(200.0f, kIdeographTop + 20.0f), Align2::left_top(), atlas_size, st.font(TextStyle::Body), weak);

  UiBuilder b;
  b.max_rect = Rect::from_min_size(o + Vec2(kLeft, kButtonTop), Vec2(kPanelWidth - 2.0f * kLeft, 40.0f));
  b.style = style;
  root.scope(b, [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      row.button("打开捕获 Open capture");
      row.button("保存 Save", true);
    });
  });

  p.text(o + Vec2(kLeft, kMonoTop), Align2::left_top(), "0x81 IN  bulk   512 B  ok", st.font(TextStyle::Monospace),
         text);
  p.text(o + Vec2(kLeft, kMonoTop + 20.0f), Align2::left_top(), "0x02 OUT bulk    64 B  描述符",
         st.font(TextStyle::Monospace), text);
}

// Ink of a rectangle (window pixels): how far its pixels are from the
// background, summed.
long ink(const uint8_t* rgba, int width, int x, int y, int w, int h, int bg) {
  long sum = 0;
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) sum += std::abs(luminance(rgba + (static_cast<size_t>(yy) * width + xx) * 4) - bg);
  }
  return sum;
}

// Rows of a rectangle with clearly visible ink.
int inked_rows(const uint8_t* rgba, int width, int x, int y, int w, int h, int bg) {
  int rows = 0;
  for (int yy = y; yy < y + h; ++yy) {
    if (ink(rgba, width, x, yy, w, 1, bg) > 40 * 4) ++rows;
  }
  return rows;
}

void font_samples(std::vector<Sample>& samples, const uint8_t* rgba, int width, int height) {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  std::printf("font atlas: %d x %d pixels, %.1f MiB as alpha and RGBA\n", atlas->TexWidth, atlas->TexHeight,
              static_cast<double>(atlas->TexWidth) * atlas->TexHeight * 5.0 / (1024.0 * 1024.0));
  if (height < static_cast<int>(kHeight) || width < 2 * static_cast<int>(kPanelWidth)) return;
  for (int panel = 0; panel < 2; ++panel) {
    const int ox = panel * static_cast<int>(kPanelWidth);
    const std::string name = panel == 0 ? "dark " : "light ";
    const Color32 fill = (panel == 0 ? make_dark_theme() : make_light_theme()).bg;
    const uint8_t bg3[3] = {fill.r, fill.g, fill.b};
    const int bg = luminance(bg3);

    long weight_ink[3];
    for (int i = 0; i < 3; ++i) {
      const int y = static_cast<int>(kSampleTop + kSampleStep * static_cast<float>(i));
      weight_ink[i] = ink(rgba, width, ox + static_cast<int>(kSampleX), y, 340, static_cast<int>(kSampleSize), bg);
    }
    std::printf("%sink of the sample line: 400 %ld, 500 %ld, 600 %ld\n", name.c_str(), weight_ink[0], weight_ink[1],
                weight_ink[2]);
    // At least 3 % more ink from one weight to the next.
    const bool heavier = weight_ink[0] > 0 && weight_ink[1] * 100 > weight_ink[0] * 103 &&
                         weight_ink[2] * 100 > weight_ink[1] * 103;
    samples.push_back({name + "weights 400 < 500 < 600 in ink", ox + static_cast<int>(kSampleX),
                       static_cast<int>(kSampleTop), [heavier](const uint8_t*) { return heavier; }});

    const int cell = static_cast<int>(kIdeographSize);
    const int top = static_cast<int>(kIdeographTop);
    const int one_rows = inked_rows(rgba, width, ox + static_cast<int>(kOneX), top, cell, cell, bg);
    const int field_rows = inked_rows(rgba, width, ox + static_cast<int>(kFieldX), top, cell, cell, bg);
    std::printf("%srows with ink: 一 %d, 田 %d of %d\n", name.c_str(), one_rows, field_rows, cell);
    // One stroke against a full frame: a missing character would draw the
    // same fallback glyph for both.
    const bool real = one_rows > 0 && one_rows <= cell / 6 && field_rows >= cell / 2;
    samples.push_back({name + "ideographs drawn with real glyphs", ox + static_cast<int>(kFieldX), top,
                       [real](const uint8_t*) { return real; }});
    const long cjk_ink = ink(rgba, width, ox + static_cast<int>(kLeft), static_cast<int>(kCjkTop), 300,
                             static_cast<int>(kCjkSize), bg);
    samples.push_back({name + "Chinese line has ink", ox + static_cast<int>(kLeft), static_cast<int>(kCjkTop),
                       [cjk_ink](const uint8_t*) { return cjk_ink > 0; }});
  }
}

const GalleryPageRegistration kFonts{GalleryPage{
    "fonts", [](Ui& root, float x0, StylePtr style, bool) { draw_fonts(root, x0, style); }, font_samples}};

}  // namespace
}  // namespace orvik::gallery
