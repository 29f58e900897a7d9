#pragma once
// The report's fonts: which bundled face sets each character, the prepared
// subset fonts with their codes and widths, line breaking and text encoding.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-core/report/report_error.h"

namespace quillon {

using ReportCharSet = std::set<char32_t>;

struct ReportGlyph {
  std::int64_t width = 0;   // advance in thousandths of an em
  std::uint16_t code = 0;   // two-byte code in content streams, from 1
  std::uint16_t glyph = 0;  // glyph id in the subset font, also its CID
};

struct ReportFont {
  std::string base_font_name;             // "ABCDEF+Inter"
  std::vector<std::uint8_t> font_program;  // TrueType file, or the bare 'CFF ' table
  std::array<float, 4> bbox{};            // head xMin, yMin, xMax, yMax in glyph space
  std::string_view resource_name;         // "Latin" or "CJK"
  std::map<char32_t, ReportGlyph> glyphs;
  float ascent = 0;
  float descent = 0;
  float cap_height = 0;
  bool cff = false;
};

struct ReportTextRun {
  std::string_view resource_name;
  std::vector<std::uint8_t> bytes;  // two bytes per character, high byte first
};

constexpr std::string_view kLatinResourceName = "Latin";
constexpr std::string_view kCjkResourceName = "CJK";

ReportCharSet collect_text_chars(std::u32string_view text);
void collect_text_chars_into(std::u32string_view text, ReportCharSet& set);

// Six capital letters derived from the characters of a font (FNV-1a over
// their big-endian code points), so the same characters give the same tag.
std::string report_subset_tag(const std::map<char32_t, ReportGlyph>& glyphs);

// Assigns every character to the Latin face or else the CJK face and builds
// one subset font per face in use, Latin first. Fails on a character that
// neither face covers (the lowest one) or when a face cannot be subset.
ReportResult<std::vector<ReportFont>> prepare_report_fonts(const ReportCharSet& characters);

// The characters of `characters` that neither bundled face covers, which
// prepare_report_fonts would refuse.
ReportCharSet uncovered_report_chars(const ReportCharSet& characters);

// Every character must belong to one of the fonts (checked when preparing).
float report_char_width(const std::vector<ReportFont>& fonts, char32_t character, float size);
std::vector<std::u32string> wrap_report_text(std::u32string_view text, const std::vector<ReportFont>& fonts,
                                             float size, float max_width);
std::vector<ReportTextRun> encode_report_text(const std::vector<ReportFont>& fonts, std::u32string_view line);

}  // namespace quillon
