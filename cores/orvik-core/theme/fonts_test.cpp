/*
 * Registers the kit's fonts in a test window and checks the result at two levels: the font lists
 * and text styles as data, and the glyphs that reach the ImGui atlas. Glyph tests follow a fixed
 * order: draw the text in a frame, call update_fonts, then look the glyph up, because an ideograph
 * is absent until it has been drawn. FreeType reads the bundled files directly to establish which
 * face lacks a character, so that a glyph found later can be credited to the right fallback.
 */
#include "orvik-core/theme/fonts.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <string>
#include <vector>

#include "orvik-core/host/testing/harness.h"
#include "pdf-core/fonts/embedded_fonts.h"

namespace orvik {
namespace {

using testing::Harness;

// Each test gets its own fixture object, and so its own harness, with the kit fonts registered
// before the test body runs.
struct KitFonts : ::testing::Test {
  Harness h;
  void SetUp() override { register_kit_fonts(h.ctx()); }
  Fonts& fonts() { return h.ctx().fonts(); }
  ImFont* font(float size, const char* family) { return fonts().resolve(FontId{size, family}); }
  // Draws the texts in one frame, each on its own line, which requests their glyphs. The caller
  // still has to run update_fonts before looking them up.
  void draw(const std::vector<std::pair<std::string, FontId>>& texts) {
    h.frame([&](Ui& ui) {
      float y = 10.0f;
      for (const auto& [text, f] : texts) {
        ui.painter().text(Vec2(10.0f, y), Align2::left_top(), text, f, Color32::white());
        y += f.size + 4.0f;
      }
    });
  }
  // Gives -1 when the font or the glyph is missing, which no real advance equals, so a missing
  // glyph shows up in a comparison instead of as a null dereference. The lookup without fallback
  // keeps the replacement glyph from passing for the real one.
  float advance(float size, const char* family, ImWchar c) {
    ImFont* f = font(size, family);
    const ImFontGlyph* g = f != nullptr ? f->FindGlyphNoFallback(c) : nullptr;
    return g != nullptr ? g->AdvanceX : -1.0f;
  }
};

// Whether the face of `file` has a glyph for `c` (read with FreeType directly).
bool face_has(const quillon::BundledFont& file, char32_t c) {
  FT_Library lib = nullptr;
  FT_Init_FreeType(&lib);
  FT_Face face = nullptr;
  bool has = false;
  // FreeType reads the bytes in place, so they must outlive the face. If the face cannot be
  // opened, the answer stays false.
  if (FT_New_Memory_Face(lib, file.data.data(), static_cast<FT_Long>(file.data.size()), file.face_index, &face) == 0) {
    // Index 0 is the missing-glyph entry, so any other value means that the face covers the
    // character.
    has = FT_Get_Char_Index(face, c) != 0;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return has;
}

TEST_F(KitFonts, FamiliesListTheirFontsInFallbackOrder) {
  using Families = std::map<std::string, std::vector<std::string>>;
  // Order matters within each list, since earlier fonts are preferred. The monospace family has no
  // Inter face: the kit only appends the CJK font to it.
  const Families expected{
      {"proportional", {"orvik-inter-regular", "dejavu-sans", "orvik-cjk"}},
      {"monospace", {"dejavu-sans-mono", "orvik-cjk"}},
      {"orvik-emphasis", {"orvik-inter-emphasis", "orvik-ui-fallback-dejavu-sans", "orvik-cjk"}},
      {"orvik-button", {"orvik-inter-button", "orvik-ui-fallback-dejavu-sans", "orvik-cjk"}},
  };
  EXPECT_EQ(fonts().font_set().families, expected);
  // The fallback copy is the default font's own data, not a copy of the bytes.
  const FontSet& set = fonts().font_set();
  // Comparing the data pointers, not the contents, is what shows that the bytes are shared.
  EXPECT_EQ(set.fonts.at("orvik-ui-fallback-dejavu-sans").bytes.data(), set.fonts.at("dejavu-sans").bytes.data());
  // Latin fonts: one file, three weights at optical size 14; the CJK face has no coordinates.
  for (const auto& [name, weight] : {std::pair{"orvik-inter-regular", 400.0f}, std::pair{"orvik-inter-emphasis", 600.0f},
                                     std::pair{"orvik-inter-button", 500.0f}}) {
    const FontData& d = set.fonts.at(name);
    EXPECT_EQ(d.bytes.data(), quillon::bundled_inter_font().data.data()) << name;
    // Vector equality fixes the order of the axes too: weight first, then optical size.
    EXPECT_EQ(d.variations, (std::vector<FontVariation>{*FontVariation::make("wght", weight),
                                                       *FontVariation::make("opsz", 14.0f)}))
        << name;
  }
  const FontData& cjk = set.fonts.at("orvik-cjk");
  EXPECT_TRUE(cjk.variations.empty());
  EXPECT_EQ(cjk.face_index, 2u);  // Noto Sans CJK SC in Debian's collection
  // Stops the test here if the data is too short for the four-byte read below.
  ASSERT_GE(cjk.bytes.size(), 4u);
  // This tag opens a font collection, which is why the face index checked above matters.
  EXPECT_EQ(std::string(cjk.bytes.begin(), cjk.bytes.begin() + 4), "ttcf");
}

TEST_F(KitFonts, TextStylesOfBothStylesUseTheKitFamiliesAtTheirSizes) {
  // The sizes of the built-in dark style serve as the expected ones for both the dark and the
  // light style.
  const Style plain = Style::dark();
  for (const StylePtr& st : {h.ctx().dark_style(), h.ctx().light_style()}) {
    EXPECT_EQ(st->font(TextStyle::Button), (FontId{plain.font(TextStyle::Button).size, "orvik-button"}));
    EXPECT_EQ(st->font(TextStyle::Heading), (FontId{plain.font(TextStyle::Heading).size, "orvik-emphasis"}));
    EXPECT_EQ(st->font(TextStyle::Body), plain.font(TextStyle::Body));
    EXPECT_EQ(st->font(TextStyle::Monospace), plain.font(TextStyle::Monospace));
  }
  // Registering again adds nothing and keeps the same style objects.
  const StylePtr dark = h.ctx().dark_style();
  // Kept as a copy, so that the second registration cannot alter what it is compared with.
  const FontSet before = fonts().font_set();
  register_kit_fonts(h.ctx());
  // Compares pointers: a style that already has the kit's text styles must be handed back itself,
  // not as an equal copy.
  EXPECT_EQ(h.ctx().dark_style(), dark);
  EXPECT_EQ(fonts().font_set().families, before.families);
  EXPECT_EQ(fonts().font_set().fonts.size(), before.fonts.size());
}

// Needs no window, as apply_kit_text_styles only edits the style it is given.
TEST(KitTextStyles, AStyleWithoutAHeadingGetsNone) {
  Style st = Style::light();
  st.text_styles.erase(TextStyle::Heading);
  apply_kit_text_styles(st);
  EXPECT_EQ(st.text_styles.count(TextStyle::Heading), 0u);
  EXPECT_EQ(st.text_styles.at(TextStyle::Button).family, "orvik-button");
}

TEST_F(KitFonts, TheThreeWeightsHaveDifferentAdvances) {
  // Advances are whole pixels, so one glyph shows the weight at a large size.
  draw({{"W", FontId{40.0f, "proportional"}}, {"W", FontId{40.0f, "orvik-button"}}, {"W", FontId{40.0f, "orvik-emphasis"}}});
  h.update_fonts();
  const float regular = advance(40.0f, "proportional", 'W');
  const float button = advance(40.0f, "orvik-button", 'W');
  const float emphasis = advance(40.0f, "orvik-emphasis", 'W');
  // Rules out the -1 of a missing glyph; the two increasing comparisons below then rule it out for
  // the other weights as well.
  EXPECT_GT(regular, 0.0f);
  EXPECT_LT(regular, button);
  EXPECT_LT(button, emphasis);
  // At the text styles' own sizes whole lines still differ.
  const Style& st = *h.ctx().dark_style();
  const std::string line = "Wireless keyboard: 3 interfaces, 7 endpoints";
  // Both widths use the heading size, so only the weight can make them differ.
  const float w400 = fonts().text_width(line, FontId{st.font(TextStyle::Heading).size, "proportional"});
  const float w600 = fonts().text_width(line, st.font(TextStyle::Heading));
  EXPECT_LT(w400, w600);
}

TEST_F(KitFonts, CjkInAButtonLabelComesFromTheCjkFaceAndLatinFromWeight500) {
  // These two premises make the later glyph conclusive: Inter cannot supply this character, the
  // CJK face can.
  ASSERT_FALSE(face_has(quillon::bundled_inter_font(), U'打'));
  ASSERT_TRUE(face_has(quillon::bundled_noto_sans_cjk_sc_font(), U'打'));
  const FontId button = h.ctx().dark_style()->font(TextStyle::Button);
  h.update_fonts();
  EXPECT_EQ(font(button.size, "orvik-button")->FindGlyphNoFallback(0x6253), nullptr);  // 打: not before it is drawn
  draw({{"打开 Open", button}});
  EXPECT_TRUE(h.update_fonts());
  // Looked up again after the update; the glyph pointers taken from it are not used past the next
  // one.
  ImFont* f = font(button.size, "orvik-button");
  const ImFontGlyph* da = f->FindGlyphNoFallback(0x6253);
  ASSERT_NE(da, nullptr);
  EXPECT_NE(f->FindGlyphNoFallback(0x5F00), nullptr);  // 开
  // An ideograph is one em wide, and the CJK face is sized to the Latin em.
  const float em = button.size * 2816.0f / (2728.0f + 680.0f);  // Inter's units per em over its line height
  // The em is about 0.826 of the font size, so 13 gives about 10.74. The tolerance of one pixel
  // allows for advances being whole pixels.
  EXPECT_NEAR(da->AdvanceX, em, 1.01f);
  EXPECT_GT(da->Y1 - da->Y0, 0.6f * em);  // ink, not an empty cell
  // Latin letters of the label: the weight-500 face.
  draw({{"W", FontId{40.0f, "orvik-button"}}, {"W", FontId{40.0f, "proportional"}}});
  h.update_fonts();
  // A letter wider than in the regular family shows that the label's Latin text does not come from
  // weight 400.
  EXPECT_GT(advance(40.0f, "orvik-button", 'W'), advance(40.0f, "proportional", 'W'));
}

TEST_F(KitFonts, EveryFamilyFallsBackToTheCjkFace) {
  draw({{"中", FontId{13.0f, "proportional"}},
        {"中", FontId{12.0f, "monospace"}},
        {"中", FontId{13.0f, "orvik-button"}},
        {"中", FontId{18.0f, "orvik-emphasis"}}});
  h.update_fonts();
  for (const auto& [size, family] : {std::pair{13.0f, "proportional"}, std::pair{12.0f, "monospace"},
                                     std::pair{13.0f, "orvik-button"}, std::pair{18.0f, "orvik-emphasis"}}) {
    EXPECT_NE(font(size, family)->FindGlyphNoFallback(0x4E2D), nullptr) << family;
  }
}

TEST_F(KitFonts, WhatTheLatinFaceLacksComesFromTheDefaultFacesInTheKitFamilies) {
  const char32_t alef = U'\u05D0';
  // With both Inter and the CJK face lacking the letter, only the toolkit's default fonts are left
  // to supply it.
  ASSERT_FALSE(face_has(quillon::bundled_inter_font(), alef));
  ASSERT_FALSE(face_has(quillon::bundled_noto_sans_cjk_sc_font(), alef));
  draw({{"\u05D0", FontId{13.0f, "proportional"}},
        {"\u05D0", FontId{13.0f, "orvik-button"}},
        {"\u05D0", FontId{18.0f, "orvik-emphasis"}}});
  h.update_fonts();
  for (const auto& [size, family] : {std::pair{13.0f, "proportional"}, std::pair{13.0f, "orvik-button"},
                                     std::pair{18.0f, "orvik-emphasis"}}) {
    EXPECT_NE(font(size, family)->FindGlyphNoFallback(static_cast<ImWchar>(alef)), nullptr) << family;
  }
}

TEST_F(KitFonts, AtlasStaysSmallAfterALineOfChinese) {
  const Style& st = *h.ctx().dark_style();
  draw({{"中文界面：设备、传输与描述符，打开捕获文件", st.font(TextStyle::Body)},
        {"设备 描述符", st.font(TextStyle::Heading)},
        {"打开", st.font(TextStyle::Button)}});
  h.update_fonts();
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // Widened before multiplying, so the product is computed as long.
  const long pixels = static_cast<long>(atlas.TexWidth) * atlas.TexHeight;
  std::printf("font atlas after a line of Chinese: %d x %d pixels (%ld KiB as RGBA)\n", atlas.TexWidth,
              atlas.TexHeight, pixels * 4 / 1024);
  // The limit equals one 1024 × 1024 texture, which is 4096 KiB as RGBA.
  EXPECT_LE(pixels, 1024L * 1024L);
  // The atlas reads the font files where they are linked, never a copy.
  const auto& cjk = quillon::bundled_noto_sans_cjk_sc_font().data;
  int cjk_sources = 0;
  for (const ImFontConfig& cfg : atlas.ConfigData) {
    // Sources are recognised by their byte count, not their pointer, so a copy of the file would
    // still be found and would fail the pointer check below.
    if (static_cast<size_t>(cfg.FontDataSize) != cjk.size()) continue;
    ++cjk_sources;
    EXPECT_EQ(cfg.FontData, static_cast<const void*>(cjk.data()));
    EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
  }
  // The CJK face closes four families, hence at least four sources; this also keeps the loop's
  // checks from passing with no match.
  EXPECT_GE(cjk_sources, 4);
  EXPECT_NE(font(st.font(TextStyle::Body).size, "proportional")->FindGlyphNoFallback(0x8BBE), nullptr);  // 设
  EXPECT_EQ(font(st.font(TextStyle::Body).size, "proportional")->FindGlyphNoFallback(0x9F8D), nullptr);  // 龍, never drawn
}

}  // namespace
}  // namespace orvik
