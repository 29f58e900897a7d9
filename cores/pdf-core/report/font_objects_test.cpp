/*
 * Checks the CMap texts and PDF objects that are built from prepared report fonts. The CMap tests
 * compare generated text, whole or in part. The document tests share a fixture whose build() must
 * run first: it prepares the fonts, fills an empty PDF and keeps the resource dictionary. Its
 * helpers then follow the links from a resource name to the Type0 font, CID font and descriptor,
 * and the results are compared with the ReportFont that went in.
 */
#include "pdf-core/report/font_objects.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace quillon {
namespace {

// The added space goes to the Latin font, so that font comes first even for purely Chinese text. A
// failed preparation throws, which fails the test with the error's text.
std::vector<ReportFont> prepare(std::u32string_view text) {
  auto set = collect_text_chars(text);
  set.insert(U' ');
  auto fonts = prepare_report_fonts(set);
  if (!fonts) throw std::runtime_error(fonts.error().text());
  return std::move(fonts).value();
}

// Builds the part both CMaps share, up to the range of two-byte codes; type is 1 for the
// code-to-CID map and 2 for ToUnicode.
std::string cmap_head(std::string_view ordering, std::string_view name, int type) {
  return fmt::format(
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering ({}) /Supplement 0 >> def\n"
      "/CMapName /{} def\n/CMapType {} def\n/WMode 0 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n",
      ordering, name, type);
}

constexpr char kCmapTail[] = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

TEST(ReportFontObjects, CMapsOfSpaceAndTwoLetters) {
  const auto fonts = prepare(U"ab");
  const ReportFont& font = fonts.at(0);
  // Glyph ids are looked up because the subsetter numbers them by their order in the full font.
  // The codes are fixed: space, a and b get 1, 2 and 3 in code-point order.
  const auto id = [&](char32_t c) { return font.glyphs.at(c).glyph; };

  EXPECT_EQ(report_encoding_cmap_text(font),
            cmap_head("Identity", "Report-Encoding", 1) +
                fmt::format("3 begincidchar\n<0001> {}\n<0002> {}\n<0003> {}\nendcidchar\n", id(U' '), id(U'a'),
                            id(U'b')) +
                kCmapTail);
  EXPECT_EQ(report_to_unicode_cmap_text(font),
            cmap_head("UCS", "Report-Unicode", 2) +
                "3 beginbfchar\n<0001> <0020>\n<0002> <0061>\n<0003> <0062>\nendbfchar\n" + kCmapTail);
}

TEST(ReportFontObjects, LongCMapsAreWrittenInBlocksOfAHundred) {
  std::u32string text;
  for (char32_t c = 0x4E00; text.size() < 150; ++c) text.push_back(c);
  const auto fonts = prepare(text);
  // The space sits in the Latin font, so the CJK font holds just the 150 ideographs.
  const ReportFont& cjk = fonts.at(1);
  ASSERT_EQ(cjk.glyphs.size(), 150u);
  const std::string encoding = report_encoding_cmap_text(cjk);
  EXPECT_NE(encoding.find("\n100 begincidchar\n<0001> "), std::string::npos);
  // The first block ends at code 100 (0x0064), so the other 50 start at 0x0065. That is the 101st
  // character, U+4E00 + 100 = U+4E64.
  EXPECT_NE(encoding.find("endcidchar\n50 begincidchar\n<0065> "), std::string::npos);
  const std::string unicode = report_to_unicode_cmap_text(cjk);
  EXPECT_NE(unicode.find("\n100 beginbfchar\n<0001> <4E00>\n"), std::string::npos);
  EXPECT_NE(unicode.find("endbfchar\n50 beginbfchar\n<0065> <4E64>\n"), std::string::npos);
}

TEST(ReportFontObjects, CharactersAboveTheBmpMapToSurrogatePairs) {
  const auto fonts = prepare(U"\U0001F110");  // parenthesized A, only in the CJK face
  ASSERT_EQ(fonts.size(), 2u);
  // 0x1F110 - 0x10000 = 0xF110; its upper ten bits 0x3C give D83C and its lower ten bits 0x110
  // give DD10.
  EXPECT_NE(report_to_unicode_cmap_text(fonts[1]).find("<0001> <D83CDD10>\n"), std::string::npos);
}

class FontObjectsInDocument : public ::testing::Test {
 protected:
  void build(std::u32string_view text) {
    fonts_ = prepare(text);
    pdf_.emptyPDF();
    // An empty PDF already has objects of its own, so the tests count only what is added after
    // this.
    before_ = pdf_.getAllObjects().size();
    resources_ = build_font_objects(fonts_, pdf_);
  }
  QPDFObjectHandle type0(const char* name) { return resources_.getKey(name); }
  QPDFObjectHandle cid_font(const char* name) { return type0(name).getKey("/DescendantFonts").getArrayItem(0); }
  QPDFObjectHandle descriptor(const char* name) { return cid_font(name).getKey("/FontDescriptor"); }

  std::vector<ReportFont> fonts_;
  QPDF pdf_;
  std::size_t before_ = 0;
  QPDFObjectHandle resources_;
};

TEST_F(FontObjectsInDocument, AsciiReportHasOneTrueTypeFontOfSixObjects) {
  build(U"Plain ASCII report 0123");
  EXPECT_EQ(pdf_.getAllObjects().size() - before_, 6u);
  EXPECT_EQ(resources_.getKeys(), (std::set<std::string>{"/Latin"}));

  const ReportFont& latin = fonts_[0];
  auto font = type0("/Latin");
  EXPECT_EQ(font.getKey("/Subtype").getName(), "/Type0");
  EXPECT_EQ(font.getKey("/BaseFont").getName(), "/" + latin.base_font_name);
  EXPECT_TRUE(font.getKey("/Encoding").isStream());
  EXPECT_EQ(font.getKey("/Encoding").getDict().getKey("/CMapName").getName(), "/Report-Encoding");
  EXPECT_TRUE(font.getKey("/ToUnicode").isStream());

  auto cid = cid_font("/Latin");
  EXPECT_EQ(cid.getKey("/Subtype").getName(), "/CIDFontType2");
  EXPECT_EQ(cid.getKey("/CIDToGIDMap").getName(), "/Identity");
  EXPECT_EQ(cid.getKey("/DW").getIntValue(), 1000);
  EXPECT_EQ(cid.getKey("/CIDSystemInfo").getKey("/Ordering").getStringValue(), "Identity");

  // W lists every glyph once, ascending: id [width] id [width] ...
  auto widths = cid.getKey("/W");
  // Keying by glyph id sorts the ids and merges characters that share a glyph.
  std::map<std::uint16_t, std::int64_t> expected;
  for (const auto& [c, g] : latin.glyphs) expected[g.glyph] = g.width;
  ASSERT_EQ(widths.getArrayNItems(), static_cast<int>(expected.size() * 2));
  int i = 0;
  for (const auto& [glyph, width] : expected) {
    EXPECT_EQ(widths.getArrayItem(i).getIntValue(), glyph);
    EXPECT_EQ(widths.getArrayItem(i + 1).getArrayItem(0).getIntValue(), width);
    i += 2;
  }

  auto desc = descriptor("/Latin");
  EXPECT_EQ(desc.getKey("/Flags").getIntValue(), 4);
  EXPECT_EQ(desc.getKey("/StemV").getIntValue(), 80);
  EXPECT_NEAR(desc.getKey("/Ascent").getNumericValue(), latin.ascent, 1e-3);
  EXPECT_NEAR(desc.getKey("/FontBBox").getArrayItem(2).getNumericValue(), latin.bbox[2], 1e-3);
  EXPECT_FALSE(desc.hasKey("/FontFile3"));
  auto program = desc.getKey("/FontFile2");
  EXPECT_EQ(program.getDict().getKey("/Length1").getIntValue(), static_cast<long long>(latin.font_program.size()));
  EXPECT_FALSE(program.getDict().hasKey("/Subtype"));
  // Raw data is read before any filter is undone, so equality also shows that the program is
  // stored uncompressed.
  auto data = program.getRawStreamData();
  EXPECT_EQ(std::vector<std::uint8_t>(data->getBuffer(), data->getBuffer() + data->getSize()), latin.font_program);
}

TEST_F(FontObjectsInDocument, ChineseCharacterAddsACffFont) {
  build(U"Report 报告");
  EXPECT_EQ(pdf_.getAllObjects().size() - before_, 12u);
  EXPECT_EQ(resources_.getKeys(), (std::set<std::string>{"/CJK", "/Latin"}));
  auto cid = cid_font("/CJK");
  EXPECT_EQ(cid.getKey("/Subtype").getName(), "/CIDFontType0");
  // CIDToGIDMap belongs to TrueType CID fonts; a CFF program maps CIDs to glyphs itself.
  EXPECT_FALSE(cid.hasKey("/CIDToGIDMap"));
  auto desc = descriptor("/CJK");
  EXPECT_FALSE(desc.hasKey("/FontFile2"));
  auto program = desc.getKey("/FontFile3");
  EXPECT_EQ(program.getDict().getKey("/Subtype").getName(), "/CIDFontType0C");
  EXPECT_TRUE(program.getDict().hasKey("/Length1"));
}

}  // namespace
}  // namespace quillon
