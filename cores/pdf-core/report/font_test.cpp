/*
 * Tests how report characters become subset fonts, codes, widths and wrapped lines. Expected
 * values are fixed literals or are read from the bundled font files with HarfBuzz and FreeType,
 * apart from the report code. Most tests pass a string through prepare() and compare the resulting
 * glyph numbers, outlines, metrics or encoded runs. The wrapping tests share a fixture that
 * measures its width limits with report_char_width.
 */
#include "pdf-core/report/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <memory>

#include "pdf-core/fonts/embedded_fonts.h"
#include "pdf-core/report/report_text.h"

namespace quillon {
namespace {

// Reads the bundled files with HarfBuzz, independently of the report code.
class HbFont {
 public:
  // The blob points into the bundled bytes without copying them. The font holds its own reference
  // to the face, and the face to the blob.
  explicit HbFont(const BundledFont& bundled) {
    blob_ = hb_blob_create(reinterpret_cast<const char*>(bundled.data.data()),
                           static_cast<unsigned>(bundled.data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face_ = hb_face_create(blob_, bundled.face_index);
    font_ = hb_font_create(face_);  // scale defaults to units per em
  }
  ~HbFont() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  unsigned upem() const { return hb_face_get_upem(face_); }
  hb_codepoint_t glyph(char32_t c) const {
    hb_codepoint_t g = 0;
    // An unmapped character leaves g at 0, the .notdef glyph.
    hb_font_get_nominal_glyph(font_, c, &g);
    return g;
  }
  // Width in thousandths of an em, as a PDF glyph width.
  std::int64_t width(char32_t c) const {
    // Inter has 2816 units per em, so an advance of 1408 units becomes 1408 x 1000 / 2816 = 500.
    // The CJK face has 1000 units per em and keeps its advances unchanged.
    const float scale = 1000.0f / static_cast<float>(upem());
    return std::lround(static_cast<float>(hb_font_get_glyph_h_advance(font_, glyph(c))) * scale);
  }
  hb_position_t metric(hb_ot_metrics_tag_t tag) const {
    hb_position_t v = 0;
    hb_ot_metrics_get_position(font_, tag, &v);
    return v;
  }
  std::array<int, 4> head_bbox() const {
    hb_blob_t* head = hb_face_reference_table(face_, HB_TAG('h', 'e', 'a', 'd'));
    unsigned len = 0;
    const auto* d = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(head, &len));
    std::array<int, 4> box{};
    // The bounds are big-endian 16-bit values from byte 36 on: xMin, yMin, xMax, yMax. The cast
    // restores the sign: bytes FC 16 read as 64534 and become -1002.
    for (int i = 0; i < 4; ++i) box[i] = static_cast<std::int16_t>((d[36 + 2 * i] << 8) | d[37 + 2 * i]);
    hb_blob_destroy(head);
    return box;
  }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
};

// Declare this before the FtFace objects that use it, so that they are destroyed first; closing
// the library also frees its faces.
struct FtLibrary {
  FtLibrary() { FT_Init_FreeType(&lib); }
  ~FtLibrary() { FT_Done_FreeType(lib); }
  FT_Library lib = nullptr;
};

// FreeType reads from the caller's buffer while the face is open, so the buffer must outlive this
// object. Check ok before using face.
struct FtFace {
  FtFace(FT_Library lib, const std::uint8_t* data, std::size_t size, long index) {
    ok = FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), index, &face) == 0;
  }
  ~FtFace() {
    if (ok) FT_Done_Face(face);
  }
  FT_Face face = nullptr;
  bool ok = false;
};

// The unscaled outline points of a glyph, to tell glyphs apart.
std::vector<std::pair<long, long>> outline(FT_Face face, unsigned glyph) {
  std::vector<std::pair<long, long>> points;
  // Unscaled loading needs no pixel size and gives font units, so points can be compared between
  // subset and full face. A glyph that fails to load gives an empty list, as does a blank one such
  // as the space.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return points;
  const FT_Outline& o = face->glyph->outline;
  for (int i = 0; i < o.n_points; ++i) points.emplace_back(o.points[i].x, o.points[i].y);
  return points;
}

// The result refers into the vector, which must outlive it. A missing name throws and so fails the
// test.
const ReportFont& font_named(const std::vector<ReportFont>& fonts, std::string_view name) {
  for (const auto& f : fonts) {
    if (f.resource_name == name) return f;
  }
  throw std::runtime_error("no such font");
}

// Because of the added space, text in Chinese alone still yields two fonts, Latin and CJK.
std::vector<ReportFont> prepare(std::u32string_view text) {
  auto set = collect_text_chars(text);
  set.insert(U' ');
  auto fonts = prepare_report_fonts(set);
  if (!fonts) throw std::runtime_error(fonts.error().text());
  return std::move(fonts).value();
}

TEST(ReportFonts, BundledFilesAreTheExpectedFaces) {
  const HbFont inter(bundled_inter_font());
  const HbFont cjk(bundled_noto_sans_cjk_sc_font());
  EXPECT_EQ(inter.upem(), 2816u);  // Debian's Inter 4.0 beta
  EXPECT_EQ(cjk.upem(), 1000u);
  EXPECT_NE(cjk.glyph(U'中'), 0u);
  // The collection's face 2 is the Simplified Chinese one.
  char name[64] = {};
  // Goes in as the capacity of the buffer and comes back as the length of the name.
  unsigned size = sizeof(name);
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(bundled_noto_sans_cjk_sc_font().data.data()),
                     static_cast<unsigned>(bundled_noto_sans_cjk_sc_font().data.size()), HB_MEMORY_MODE_READONLY,
                     nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, bundled_noto_sans_cjk_sc_font().face_index);
  // The PostScript name tells the faces of the collection apart, so a wrong face index shows up
  // here.
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, hb_language_from_string("en", -1), &size, name);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  EXPECT_STREQ(name, "NotoSansCJKsc-Regular");
}

TEST(ReportFonts, SpaceAndTwoLettersGiveCodesWidthsAndTag) {
  const auto fonts = prepare(U"ab");
  ASSERT_EQ(fonts.size(), 1u);
  const ReportFont& latin = fonts[0];
  EXPECT_EQ(latin.resource_name, "Latin");
  EXPECT_FALSE(latin.cff);
  EXPECT_EQ(latin.base_font_name, "QGGHRI+Inter");

  const HbFont inter(bundled_inter_font());
  ASSERT_EQ(latin.glyphs.size(), 3u);
  // Codes count from 1 in code-point order: U+0020, U+0061, U+0062.
  EXPECT_EQ(latin.glyphs.at(U' ').code, 1);
  EXPECT_EQ(latin.glyphs.at(U'a').code, 2);
  EXPECT_EQ(latin.glyphs.at(U'b').code, 3);
  for (char32_t c : {U' ', U'a', U'b'}) EXPECT_EQ(latin.glyphs.at(c).width, inter.width(c));

  const auto runs = encode_report_text(fonts, U"ab");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].resource_name, "Latin");
  // Each code takes two bytes, high byte first, so a is 00 02 and b is 00 03.
  EXPECT_EQ(runs[0].bytes, (std::vector<std::uint8_t>{0, 2, 0, 3}));

  // Three distinct glyphs besides .notdef, numbered 1..3 in the subset.
  std::set<std::uint16_t> ids;
  for (const auto& [c, g] : latin.glyphs) ids.insert(g.glyph);
  EXPECT_EQ(ids, (std::set<std::uint16_t>{1, 2, 3}));
}

TEST(ReportFonts, TrueTypeSubsetHoldsExactlyTheUsedGlyphsWithoutLayoutOrVariationTables) {
  const auto fonts = prepare(U"Hello, World é");
  const ReportFont& latin = fonts.at(0);
  FtLibrary ft;
  FtFace subset(ft.lib, latin.font_program.data(), latin.font_program.size(), 0);
  FtFace full(ft.lib, bundled_inter_font().data.data(), bundled_inter_font().data.size(), 0);
  ASSERT_TRUE(subset.ok);
  ASSERT_TRUE(full.ok);
  const HbFont inter(bundled_inter_font());

  // Glyph 0 is in the subset too, though no character maps to it.
  std::set<std::uint16_t> ids{0};
  for (const auto& [c, g] : latin.glyphs) {
    ids.insert(g.glyph);
    // The two files number their glyphs differently, so the character is found by its subset id in
    // one and through the character map in the other. Equal points show that the renumbered id
    // still leads to the right shape.
    EXPECT_EQ(outline(subset.face, g.glyph), outline(full.face, inter.glyph(c))) << static_cast<unsigned>(c);
  }
  // A composite accented letter may bring its components along, nothing else.
  EXPECT_GE(subset.face->num_glyphs, static_cast<long>(ids.size()));
  EXPECT_LE(subset.face->num_glyphs, static_cast<long>(ids.size()) + 2);

  for (const char* tag : {"GSUB", "GPOS", "GDEF", "fvar", "gvar", "HVAR", "STAT", "avar"}) {
    FT_ULong length = 0;
    // With a null buffer and length 0, FreeType only looks up the table's size; an error here
    // means the table is absent.
    EXPECT_NE(FT_Load_Sfnt_Table(subset.face, FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]), 0, nullptr, &length), 0)
        << tag;
  }
}

TEST(ReportFonts, CffSubsetIsCidKeyedWithCidEqualToGlyphId) {
  const auto fonts = prepare(U"中文报告，测试。あ가");
  ASSERT_EQ(fonts.size(), 2u);
  const ReportFont& cjk = font_named(fonts, "CJK");
  EXPECT_TRUE(cjk.cff);
  EXPECT_NE(cjk.base_font_name.find("+NotoSansCJKsc-Regular"), std::string::npos);

  FtLibrary ft;
  FtFace subset(ft.lib, cjk.font_program.data(), cjk.font_program.size(), 0);  // the bare CFF table
  FtFace full(ft.lib, bundled_noto_sans_cjk_sc_font().data.data(), bundled_noto_sans_cjk_sc_font().data.size(),
              bundled_noto_sans_cjk_sc_font().face_index);
  ASSERT_TRUE(subset.ok);
  ASSERT_TRUE(full.ok);
  FT_Bool cid_keyed = 0;
  ASSERT_EQ(FT_Get_CID_Is_Internally_CID_Keyed(subset.face, &cid_keyed), 0);
  EXPECT_TRUE(cid_keyed);
  const char* registry = nullptr;
  const char* ordering = nullptr;
  FT_Int supplement = -1;
  ASSERT_EQ(FT_Get_CID_Registry_Ordering_Supplement(subset.face, &registry, &ordering, &supplement), 0);
  EXPECT_STREQ(registry, "Adobe");
  EXPECT_STREQ(ordering, "Identity");

  const HbFont noto(bundled_noto_sans_cjk_sc_font());
  // The extra glyph is .notdef. The count works because each of these characters has a glyph of
  // its own.
  EXPECT_EQ(subset.face->num_glyphs, static_cast<long>(cjk.glyphs.size()) + 1);  // no extra glyphs
  for (const auto& [c, g] : cjk.glyphs) {
    FT_UInt cid = 0;
    ASSERT_EQ(FT_Get_CID_From_Glyph_Index(subset.face, g.glyph, &cid), 0);
    // The encoding CMap gives the subset glyph id as the CID, so a font that numbered its CIDs
    // otherwise would show the wrong characters.
    EXPECT_EQ(cid, g.glyph);
    EXPECT_EQ(outline(subset.face, g.glyph), outline(full.face, noto.glyph(c))) << static_cast<unsigned>(c);
    EXPECT_EQ(g.width, noto.width(c));
  }
}

TEST(ReportFonts, CharactersGoToLatinFirstThenCjk) {
  const std::u32string latin = U"AZaz09—…→✓αЖ";
  const std::u32string cjk = U"。，中あ가";
  const auto fonts = prepare(latin + cjk);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].resource_name, "Latin");
  for (char32_t c : latin) EXPECT_TRUE(fonts[0].glyphs.count(c)) << static_cast<unsigned>(c);
  for (char32_t c : cjk) EXPECT_TRUE(fonts[1].glyphs.count(c)) << static_cast<unsigned>(c);
  // The one extra is the space. Neither string repeats a character, so the sum also shows that no
  // character was put in both fonts.
  EXPECT_EQ(fonts[0].glyphs.size() + fonts[1].glyphs.size(), latin.size() + cjk.size() + 1);

  // Codes restart at 1 per font in code-point order.
  EXPECT_EQ(fonts[1].glyphs.at(U'。').code, 1);
  // The order is U+3002, U+3042, U+4E2D, U+AC00, U+FF0C, so the fullwidth comma comes fifth.
  EXPECT_EQ(fonts[1].glyphs.at(U'，').code, 5);

  const auto runs = encode_report_text(fonts, U"A中a。");
  // A run ends where the font changes, which here is after each character.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].resource_name, "Latin");
  EXPECT_EQ(runs[1].resource_name, "CJK");
  EXPECT_EQ(runs[2].resource_name, "Latin");
  EXPECT_EQ(runs[3].resource_name, "CJK");
  EXPECT_EQ(runs[3].bytes, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_TRUE(encode_report_text(fonts, U"").empty());
}

TEST(ReportFonts, UncoveredCharacterFailsWithTheLowestCodePoint) {
  struct Case {
    std::u32string text;
    std::string error;
  };
  const Case cases[] = {
      {U"ok \U0001F600", "report font does not contain U+1F600"},
      {U"\U0001F600 ก א", "report font does not contain U+05D0"},  // Thai and Hebrew too; Hebrew is lowest
      {U"x\uFFFD", "report font does not contain U+FFFD"},
      {U"ب क", "report font does not contain U+0628"},
  };
  for (const auto& c : cases) {
    // Calls the preparation directly, because prepare() would turn the expected error into an
    // exception.
    auto set = collect_text_chars(c.text);
    const auto fonts = prepare_report_fonts(set);
    ASSERT_FALSE(fonts.ok());
    EXPECT_EQ(fonts.error().kind, ReportErrorKind::MissingGlyph);
    EXPECT_EQ(fonts.error().text(), c.error);
  }
}

TEST(ReportFonts, MetricsComeFromTheFullFaces) {
  const auto fonts = prepare(U"a中");
  struct Expect {
    const ReportFont& font;
    const BundledFont& bundled;
  };
  for (const auto& [font, bundled] : {Expect{fonts[0], bundled_inter_font()},
                                      Expect{fonts[1], bundled_noto_sans_cjk_sc_font()}}) {
    const HbFont hb(bundled);
    const float scale = 1000.0f / static_cast<float>(hb.upem());
    const auto box = hb.head_bbox();
    // The bounds describe the full face, not the few glyphs kept in the subset, and are scaled
    // from font units to thousandths of an em.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(font.bbox[i], static_cast<float>(box[i]) * scale);
    EXPECT_FLOAT_EQ(font.ascent, static_cast<float>(hb.metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER)) * scale);
    EXPECT_FLOAT_EQ(font.descent, static_cast<float>(hb.metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER)) * scale);
    EXPECT_FLOAT_EQ(font.cap_height, static_cast<float>(hb.metric(HB_OT_METRICS_TAG_CAP_HEIGHT)) * scale);
  }
  // Noto Sans CJK 2.004 as shipped.
  EXPECT_FLOAT_EQ(fonts[1].ascent, 1160);
  EXPECT_FLOAT_EQ(fonts[1].descent, -288);
  EXPECT_FLOAT_EQ(fonts[1].cap_height, 733);
  // At 1000 units per em the scale is 1, so these are the font's own whole numbers.
  EXPECT_EQ(fonts[1].bbox, (std::array<float, 4>{-1002, -1048, 2928, 1808}));
}

TEST(ReportFonts, PreparingTwiceGivesTheSameFonts) {
  const auto a = prepare(U"Report 中文 Ωmega");
  const auto b = prepare(U"Report 中文 Ωmega");
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].base_font_name, b[i].base_font_name);
    EXPECT_EQ(a[i].font_program, b[i].font_program);
    ASSERT_EQ(a[i].glyphs.size(), b[i].glyphs.size());
    for (const auto& [c, g] : a[i].glyphs) {
      EXPECT_EQ(g.code, b[i].glyphs.at(c).code);
      EXPECT_EQ(g.glyph, b[i].glyphs.at(c).glyph);
      EXPECT_EQ(g.width, b[i].glyphs.at(c).width);
    }
  }
}

TEST(ReportSubsetTag, DependsOnlyOnTheCharacters) {
  std::map<char32_t, ReportGlyph> glyphs{{U' ', {}}, {U'a', {}}, {U'b', {}}};
  // The glyph entries are empty, yet the tag matches the one in the base font name of the prepared
  // "ab" font: the keys of the map decide it.
  EXPECT_EQ(report_subset_tag(glyphs), "QGGHRI");
  glyphs[U'c'] = {};
  const std::string other = report_subset_tag(glyphs);
  EXPECT_NE(other, "QGGHRI");
  EXPECT_EQ(other.size(), 6u);
  for (char c : other) EXPECT_TRUE(c >= 'A' && c <= 'Z');
}

class WrapTest : public ::testing::Test {
 protected:
  // At 1000 points a glyph's width in points is its integer width, so sums are exact.
  static constexpr float kSize = 1000;
  void SetUp() override { fonts_ = prepare(U"ab中"); }
  // Gives the limit that a text fits exactly. Stick to the characters prepared in SetUp() and the
  // space, since the fonts hold no others.
  float w(std::u32string_view text) const {
    float sum = 0;
    for (char32_t c : text) sum += report_char_width(fonts_, c, kSize);
    return sum;
  }
  std::vector<std::u32string> wrap(std::u32string_view text, float max) const {
    return wrap_report_text(text, fonts_, kSize, max);
  }
  std::vector<ReportFont> fonts_;
};

TEST_F(WrapTest, SegmentsAndSpaces) {
  using Lines = std::vector<std::u32string>;
  const float wide = 1e9f;
  // Two newlines make three segments, and an empty segment still gives a line. Spaces are dropped
  // at the end of a line but kept at the start of a segment.
  EXPECT_EQ(wrap(U"a\n\nb", wide), (Lines{U"a", U"", U"b"}));
  EXPECT_EQ(wrap(U"", wide), (Lines{U""}));
  EXPECT_EQ(wrap(U"a\n", wide), (Lines{U"a", U""}));
  EXPECT_EQ(wrap(U"   ", wide), (Lines{U""}));
  EXPECT_EQ(wrap(U"  a  ", wide), (Lines{U"  a"}));
}

TEST_F(WrapTest, BreaksAtSpacesCountingTheTrailingSpace) {
  using Lines = std::vector<std::u32string>;
  // "ab ab" fits exactly, but the first piece's space makes "ab ab " too wide.
  EXPECT_EQ(wrap(U"ab ab ab", w(U"ab ab")), (Lines{U"ab", U"ab ab"}));
  EXPECT_EQ(wrap(U"ab", w(U"ab")), (Lines{U"ab"}));             // equal width fits
  EXPECT_EQ(wrap(U"ab", w(U"ab") - 1), (Lines{U"a", U"b"}));    // a long word breaks between characters
  EXPECT_EQ(wrap(U"aaab", w(U"a")), (Lines{U"a", U"a", U"a", U"b"}));
  EXPECT_EQ(wrap(U"b", 1), (Lines{U"b"}));                      // a too-wide character stands alone
}

TEST_F(WrapTest, SpacesPushedPastTheWidthNeverMakeABlankLine) {
  using Lines = std::vector<std::u32string>;
  EXPECT_EQ(wrap(U"a b", w(U"a")), (Lines{U"a", U"b"}));
  EXPECT_EQ(wrap(U"aa bb", w(U"a")), (Lines{U"a", U"a", U"b", U"b"}));
  // Eight spaces at a limit of two could fill four lines, but they collapse into the one empty
  // line of their segment.
  EXPECT_EQ(wrap(U"        ", w(U"  ")), (Lines{U""}));
  // The leading spaces and the letters do not fit together, and a line of spaces alone is left
  // out. With enough width, as in SegmentsAndSpaces, leading spaces stay.
  EXPECT_EQ(wrap(U"  abab", w(U"ab")), (Lines{U"ab", U"ab"}));
  // A space that no longer fits after a word ends the line and does not indent the next.
  EXPECT_EQ(wrap(U"ab b", w(U"ab")), (Lines{U"ab", U"b"}));
  EXPECT_EQ(wrap(U"ab ab", w(U"ab")), (Lines{U"ab", U"ab"}));
}

TEST_F(WrapTest, CjkTextWithoutSpacesBreaksAtTheWidth) {
  const std::u32string text(60, U'中');
  const auto lines = wrap_report_text(text, fonts_, 10.5f, 499);
  // An ideograph is one em wide, 10.5 points here: 47 take 493.5, and a 48th would reach 504, past
  // 499. The other 13 go on the second line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 47u);
  EXPECT_EQ(lines[1].size(), 13u);
}

}  // namespace
}  // namespace quillon
