#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

using Families = std::map<std::string, std::vector<std::string>>;

// A font set with the default fonts, drawn in the harness once the atlas is
// brought up to date.
struct DefaultFonts : ::testing::Test {
  Harness h;
  Fonts& fonts() { return h.ctx().fonts(); }
  ImFont* font(float size, const char* family) { return fonts().resolve(FontId{size, family}); }
  void draw(const std::string& text, const FontId& font) {
    h.frame([&](Ui& ui) { ui.painter().text(Vec2(10.0f, 10.0f), Align2::left_top(), text, font, Color32::white()); });
  }
};

TEST(FontSet, AddPlacesFirstOrLastAndIgnoresAKnownName) {
  FontSet set;
  const FontData a, b, c;
  EXPECT_TRUE(set.add("a", a, {{"sans", FontPriority::Lowest}}));
  EXPECT_TRUE(set.add("b", b, {{"sans", FontPriority::Highest}, {"mono", FontPriority::Lowest}}));
  EXPECT_TRUE(set.add("c", c, {{"sans", FontPriority::Lowest}}));
  EXPECT_FALSE(set.add("a", c, {{"mono", FontPriority::Highest}}));
  EXPECT_EQ(set.families, (Families{{"sans", {"b", "a", "c"}}, {"mono", {"b"}}}));
  EXPECT_EQ(set.fonts.size(), 3u);
}

TEST(FontSet, AxisTagsAreExactlyFourBytes) {
  EXPECT_TRUE(FontVariation::make("wght", 400.0f).has_value());
  EXPECT_EQ(FontVariation::make("opsz", 14.0f)->tag_text(), "opsz");
  for (const char* bad : {"", "wgh", "wghts", "opsz "}) EXPECT_FALSE(FontVariation::make(bad, 1.0f)) << bad;
}

TEST(FontSet, DefaultsAreOneProportionalAndOneMonospaceFace) {
  const FontSet& d = FontSet::defaults();
  EXPECT_EQ(d.families, (Families{{"proportional", {"dejavu-sans"}}, {"monospace", {"dejavu-sans-mono"}}}));
  for (const auto& [name, data] : d.fonts) {
    ASSERT_GE(data.bytes.size(), 4u) << name;
    EXPECT_EQ(data.bytes[0], 0) << name;  // TrueType files begin 00 01 00 00
    EXPECT_EQ(data.bytes[1], 1) << name;
  }
}

TEST_F(DefaultFonts, TheDefaultFamiliesAreRasterisedBeforeTheFirstFrame) {
  ImFont* before = font(13.0f, "proportional");
  EXPECT_TRUE(h.update_fonts());
  ImFont* sans = font(13.0f, "proportional");
  ImFont* mono = fonts().resolve(h.ctx().dark_style()->font(TextStyle::Monospace));
  ASSERT_NE(sans, nullptr);
  ASSERT_NE(mono, nullptr);
  EXPECT_NE(sans, before);  // no longer ImGui's own default font
  EXPECT_NE(sans, mono);
  EXPECT_FLOAT_EQ(sans->FontSize, 13.0f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, sans);  // ImGui's own widgets use it too
  // Monospace: every character as wide as the next.
  EXPECT_EQ(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('W')->AdvanceX);
  EXPECT_NE(sans->FindGlyph('i')->AdvanceX, sans->FindGlyph('W')->AdvanceX);
  // Nothing asked for since: no rebuild.
  EXPECT_FALSE(h.update_fonts());
}

TEST_F(DefaultFonts, EachSizeHasItsOwnFontAndAnUnknownFamilyUsesTheProportionalOne) {
  h.update_fonts();
  draw("Size", FontId{22.0f, "proportional"});
  // Until the next update the nearest size there (the heading's) stands in.
  EXPECT_EQ(font(22.0f, "proportional"), font(18.0f, "proportional"));
  EXPECT_TRUE(h.update_fonts());
  ImFont* big = font(22.0f, "proportional");
  EXPECT_FLOAT_EQ(big->FontSize, 22.0f);
  EXPECT_EQ(font(22.4f, "proportional"), big);  // whole pixels
  EXPECT_EQ(font(13.0f, "no-such-family"), font(13.0f, "proportional"));
  EXPECT_FALSE(fonts().has_family("no-such-family"));
  EXPECT_TRUE(fonts().has_family("monospace"));
}

TEST_F(DefaultFonts, CharactersBeyondLatinAreRasterisedOnlyWhenDrawnInThatFamilyAndSize) {
  h.update_fonts();
  const FontId body{13.0f, "proportional"};
  const char32_t alef = U'\u05D0';  // Hebrew, in DejaVu Sans
  EXPECT_EQ(font(13.0f, "proportional")->FindGlyphNoFallback(static_cast<ImWchar>(alef)), nullptr);
  draw("\u05D0\u05D1", body);
  EXPECT_TRUE(fonts().atlas_outdated());
  EXPECT_TRUE(h.update_fonts());
  ImFont* sans = font(13.0f, "proportional");
  EXPECT_NE(sans->FindGlyphNoFallback(static_cast<ImWchar>(alef)), nullptr);
  EXPECT_NE(sans->FindGlyphNoFallback(0x05D1), nullptr);
  EXPECT_EQ(sans->FindGlyphNoFallback(0x05D2), nullptr);                              // not drawn
  EXPECT_EQ(fonts().resolve(h.ctx().dark_style()->font(TextStyle::Monospace))->FindGlyphNoFallback(0x05D0),
            nullptr);  // other family
  // Drawing the same text again, or a character no font has, asks only once.
  draw("\u05D0\u05D1", body);
  EXPECT_FALSE(fonts().atlas_outdated());
  draw("\uE123", body);
  EXPECT_TRUE(h.update_fonts());
  draw("\uE123", body);
  EXPECT_FALSE(h.update_fonts());
}

TEST_F(DefaultFonts, CommonGlyphsAreInEveryFamilyAndSizeBeforeTheirFirstUse) {
  fonts().add_common_glyphs("\u25CB\u00B5 plain");
  h.update_fonts();
  ImFont* mono = fonts().resolve(h.ctx().dark_style()->font(TextStyle::Monospace));
  for (ImFont* f : {font(13.0f, "proportional"), mono}) {
    EXPECT_NE(f->FindGlyphNoFallback(0x25CB), nullptr);
    EXPECT_NE(f->FindGlyphNoFallback(0x00B5), nullptr);
  }
  // A size first drawn later carries them from its first rasterising on.
  draw("x", FontId{27.0f, "proportional"});
  EXPECT_TRUE(h.update_fonts());
  EXPECT_NE(font(27.0f, "proportional")->FindGlyphNoFallback(0x25CB), nullptr);
  // Asking again changes nothing, and neither does drawing them in a size
  // the atlas already has: the first bookmark star of a session must not
  // cost a frame a rebuild of the whole atlas.
  fonts().add_common_glyphs("\u25CB");
  EXPECT_FALSE(h.update_fonts());
  draw("\u25CB 3 \u00B5s", FontId{27.0f, "proportional"});
  draw("\u00B5", h.ctx().dark_style()->font(TextStyle::Monospace));
  EXPECT_FALSE(h.update_fonts());
}

TEST_F(DefaultFonts, AFontThatCannotBeReadIsLeftOutOfItsFamily) {
  static const uint8_t garbage[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  FontData broken;
  broken.bytes = garbage;
  EXPECT_TRUE(fonts().add_font("broken", broken, {{"proportional", FontPriority::Highest}}));
  FontData empty;
  EXPECT_TRUE(fonts().add_font("empty", empty, {{"only-broken", FontPriority::Highest}}));
  EXPECT_TRUE(h.update_fonts());
  ImFont* sans = font(13.0f, "proportional");
  ASSERT_NE(sans, nullptr);
  EXPECT_NE(sans->FindGlyphNoFallback('W'), nullptr);
  EXPECT_STREQ(sans->ConfigData->Name, "dejavu-sans, 13px");
  EXPECT_EQ(font(13.0f, "only-broken"), sans);
}

TEST_F(DefaultFonts, AddingAFontAfterTheAtlasWasBuiltRebuildsItsFamilies) {
  h.update_fonts();
  FontData mono_first = FontSet::defaults().fonts.at("dejavu-sans-mono");
  EXPECT_TRUE(fonts().add_font("mono-first", mono_first, {{"proportional", FontPriority::Highest}}));
  EXPECT_FALSE(fonts().add_font("mono-first", mono_first, {{"monospace", FontPriority::Highest}}));
  EXPECT_TRUE(h.update_fonts());
  ImFont* sans = font(13.0f, "proportional");
  EXPECT_EQ(sans->FindGlyph('i')->AdvanceX, sans->FindGlyph('W')->AdvanceX);
  EXPECT_EQ(ImGui::GetIO().FontDefault, sans);
  // The text still draws after the rebuild.
  draw("after", FontId{13.0f, "proportional"});
  EXPECT_GT(h.last().draw_vertices, 0);
}

TEST_F(DefaultFonts, NewCharactersAskForAnotherFrameOnceTheAtlasIsInUse) {
  const FontId body{13.0f, "proportional"};
  draw("\u05D0", body);  // the atlas was never built: nothing to wait for
  EXPECT_FALSE(h.last().repaint_requested);
  h.update_fonts();
  draw("\u05D1", body);
  EXPECT_TRUE(h.last().repaint_requested);
  h.update_fonts();
  draw("\u05D1", body);
  EXPECT_FALSE(h.last().repaint_requested);  // an idle window stays idle
}

TEST_F(DefaultFonts, TextTypedIntoAnEmbeddedEditorIsRasterisedInImGuisFont) {
  h.update_fonts();
  char buffer[64] = "";
  Response field;
  auto draw_field = [&](Ui& ui) {
    field = ui.add_imgui(Id::from_text("field"), {200, 20}, [&] { ImGui::InputText("##text", buffer, sizeof buffer); });
  };
  h.frame(draw_field);
  h.click(field.rect.center(), draw_field);
  ASSERT_TRUE(field.has_focus);
  h.type_text("\u05D0\u05D1");
  h.frame(draw_field);
  EXPECT_STREQ(buffer, "\u05D0\u05D1");
  EXPECT_TRUE(h.update_fonts());
  EXPECT_NE(ImGui::GetIO().FontDefault->FindGlyphNoFallback(0x05D0), nullptr);
}

}  // namespace
}  // namespace orvik
