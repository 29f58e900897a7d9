/*
 * Writes the prepared fonts into a PDF as Type0 fonts and returns the dictionary that names them
 * for page resources. A two-byte code from the content stream goes through the encoding CMap to a
 * CID, which equals the glyph id in the embedded subset; the ToUnicode CMap leads from the same
 * code back to the character. Both CMaps and the width array are generated from the one glyph map
 * of a ReportFont, so they agree as long as that map is not changed between the steps. Objects are
 * built from the font program upwards, since each later one refers to earlier ones.
 */
#include "pdf-core/report/font_objects.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fmt/format.h>

#include <map>

#include "pdf-core/report/content_ops.h"

namespace quillon {

namespace {

// A CMap allows at most 100 mappings in one block, so 250 characters are written as blocks of 100,
// 100 and 50.
constexpr std::size_t kCmapBlockSize = 100;

// Writes either kind of CMap: code to CID, or code to UTF-16 when `to_unicode` is set. The code
// space covers two bytes, matching what encode_report_text emits.
std::string cmap_text(const ReportFont& font, std::string_view ordering, std::string_view name, int type,
                      bool to_unicode) {
  std::string out;
  out += "/CIDInit /ProcSet findresource begin\n";
  out += "12 dict begin\n";
  out += "begincmap\n";
  out += fmt::format("/CIDSystemInfo << /Registry (Adobe) /Ordering ({}) /Supplement 0 >> def\n", ordering);
  out += fmt::format("/CMapName /{} def\n", name);
  out += fmt::format("/CMapType {} def\n", type);
  out += "/WMode 0 def\n";
  out += "1 begincodespacerange\n";
  out += "<0000> <FFFF>\n";
  out += "endcodespacerange\n";

  const std::string_view begin = to_unicode ? "beginbfchar" : "begincidchar";
  const std::string_view end = to_unicode ? "endbfchar" : "endcidchar";
  // One iterator runs on across the blocks. The map is in character order, the order in which
  // codes were handed out, so the codes come out ascending too.
  auto it = font.glyphs.begin();
  std::size_t remaining = font.glyphs.size();
  while (remaining > 0) {
    const std::size_t block = std::min(remaining, kCmapBlockSize);
    out += fmt::format("{} {}\n", block, begin);
    for (std::size_t i = 0; i < block; ++i, ++it) {
      const auto& [character, glyph] = *it;
      if (to_unicode) {
        const auto cp = static_cast<std::uint32_t>(character);
        std::string utf16;
        if (cp >= 0x10000) {
          // Characters beyond U+FFFF need a surrogate pair. For U+1F600, v is 0xF600; v >> 10 is
          // 0x3D and the low ten bits are 0x200, which gives D83DDE00.
          const std::uint32_t v = cp - 0x10000;
          utf16 = fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
          utf16 = fmt::format("{:04X}", cp);
        }
        out += fmt::format("<{:04X}> <{}>\n", glyph.code, utf16);
      } else {
        // The code is a hex string but the CID a decimal integer: code 10 with glyph 12 is written
        // as <000A> 12.
        out += fmt::format("<{:04X}> {}\n", glyph.code, glyph.glyph);
      }
    }
    out += fmt::format("{}\n", end);
    remaining -= block;
  }

  out += "endcmap\n";
  out += "CMapName currentdict /CMap defineresource pop\n";
  out += "end\n";
  out += "end\n";
  return out;
}

QPDFObjectHandle real(float value) { return QPDFObjectHandle::newReal(format_pdf_real(value)); }

QPDFObjectHandle cid_system_info() {
  auto info = QPDFObjectHandle::newDictionary();
  info.replaceKey("/Registry", QPDFObjectHandle::newString("Adobe"));
  info.replaceKey("/Ordering", QPDFObjectHandle::newString("Identity"));
  info.replaceKey("/Supplement", QPDFObjectHandle::newInteger(0));
  return info;
}

QPDFObjectHandle widths_array(const ReportFont& font) {
  // Characters sharing a glyph would repeat its CID in the array. emplace keeps the first entry,
  // and nothing is lost because the width comes from the glyph's advance.
  std::map<std::uint16_t, std::int64_t> by_glyph;  // one entry per glyph id, ascending
  for (const auto& [character, glyph] : font.glyphs) by_glyph.emplace(glyph.glyph, glyph.width);
  auto widths = QPDFObjectHandle::newArray();
  for (const auto& [glyph, width] : by_glyph) {
    // Uses the form of a start CID followed by a list of widths, here with one width each: glyph 3
    // of width 500 becomes 3 [500].
    widths.appendItem(QPDFObjectHandle::newInteger(glyph));
    auto one = QPDFObjectHandle::newArray();
    one.appendItem(QPDFObjectHandle::newInteger(width));
    widths.appendItem(one);
  }
  return widths;
}

}  // namespace

std::string report_encoding_cmap_text(const ReportFont& font) {
  return cmap_text(font, "Identity", "Report-Encoding", 1, false);
}

std::string report_to_unicode_cmap_text(const ReportFont& font) {
  return cmap_text(font, "UCS", "Report-Unicode", 2, true);
}

// Adds the objects to `pdf` and returns a direct dictionary that the caller has to place in the
// page resources. An empty font list gives an empty dictionary.
QPDFObjectHandle build_font_objects(const std::vector<ReportFont>& fonts, QPDF& pdf) {
  auto resources = QPDFObjectHandle::newDictionary();
  for (const auto& font : fonts) {
    const std::string base_name = "/" + font.base_font_name;

    // 1. Font program.
    auto program = QPDFObjectHandle::newStream(
        &pdf, std::string(font.font_program.begin(), font.font_program.end()));
    // /Length1 is the size of the font program before any stream compression.
    program.getDict().replaceKey("/Length1",
                                 QPDFObjectHandle::newInteger(static_cast<long long>(font.font_program.size())));
    // A bare CFF table has to be labelled as CID-keyed CFF; a TrueType file is identified by the
    // /FontFile2 key alone.
    if (font.cff) program.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/CIDFontType0C"));

    // 2. Font descriptor.
    auto descriptor = QPDFObjectHandle::newDictionary();
    descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", QPDFObjectHandle::newName(base_name));
    // Flag value 4 marks the font as symbolic, meaning that its characters are not limited to the
    // standard Latin set.
    descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4));
    auto bbox = QPDFObjectHandle::newArray();
    for (float v : font.bbox) bbox.appendItem(real(v));
    descriptor.replaceKey("/FontBBox", bbox);
    descriptor.replaceKey("/ItalicAngle", QPDFObjectHandle::newInteger(0));
    descriptor.replaceKey("/Ascent", real(font.ascent));
    descriptor.replaceKey("/Descent", real(font.descent));
    descriptor.replaceKey("/CapHeight", real(font.cap_height));
    descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
    descriptor.replaceKey(font.cff ? "/FontFile3" : "/FontFile2", program);
    // makeIndirectObject returns the handle to the numbered object. Reassigning it makes the CID
    // font hold a reference instead of a copy of the dictionary.
    descriptor = pdf.makeIndirectObject(descriptor);

    // 3. CID font.
    auto cid_font = QPDFObjectHandle::newDictionary();
    cid_font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    cid_font.replaceKey("/Subtype", QPDFObjectHandle::newName(font.cff ? "/CIDFontType0" : "/CIDFontType2"));
    cid_font.replaceKey("/BaseFont", QPDFObjectHandle::newName(base_name));
    cid_font.replaceKey("/CIDSystemInfo", cid_system_info());
    cid_font.replaceKey("/FontDescriptor", descriptor);
    // The default width applies only to CIDs absent from /W, and every glyph given to a character
    // has its entry there.
    cid_font.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
    cid_font.replaceKey("/W", widths_array(font));
    // TrueType programs carry no CIDs, so the identity map has to be stated. A CFF program gets
    // the same mapping from its rewritten charset.
    if (!font.cff) cid_font.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
    cid_font = pdf.makeIndirectObject(cid_font);

    // 4. Encoding CMap.
    auto encoding = QPDFObjectHandle::newStream(&pdf, report_encoding_cmap_text(font));
    encoding.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/CMap"));
    // This name has to stay equal to the /CMapName inside the stream text, which
    // report_encoding_cmap_text sets.
    encoding.getDict().replaceKey("/CMapName", QPDFObjectHandle::newName("/Report-Encoding"));
    encoding.getDict().replaceKey("/CIDSystemInfo", cid_system_info());

    // 5. ToUnicode CMap.
    auto to_unicode = QPDFObjectHandle::newStream(&pdf, report_to_unicode_cmap_text(font));

    // 6. Type0 font.
    auto type0 = QPDFObjectHandle::newDictionary();
    type0.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    type0.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
    type0.replaceKey("/BaseFont", QPDFObjectHandle::newName(base_name));
    type0.replaceKey("/Encoding", encoding);
    auto descendants = QPDFObjectHandle::newArray();
    descendants.appendItem(cid_font);
    type0.replaceKey("/DescendantFonts", descendants);
    type0.replaceKey("/ToUnicode", to_unicode);
    type0 = pdf.makeIndirectObject(type0);

    // The key is the resource_name that encode_report_text puts in each run, so a content stream
    // can select the font by it. Two fonts with the same name would overwrite each other here.
    resources.replaceKey("/" + std::string(font.resource_name), type0);
  }
  return resources;
}

}  // namespace quillon
