/*
 * Prepares subset fonts for the characters a report uses, then measures, wraps and encodes text
 * with them. Preparation gives each character to one face, hands out codes, subsets the face and
 * records the subset's glyph ids. Wrapping and encoding then work from the resulting ReportFont
 * list alone, through one lookup by character. The fonts must therefore be prepared from a set
 * that holds the characters to be laid out; measuring or encoding one without a glyph throws
 * std::logic_error.
 */
#include "pdf-core/report/font.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "pdf-core/fonts/embedded_fonts.h"
#include "pdf-core/report/cff_charset.h"
#include "pdf-core/report/font_face.h"
#include "pdf-core/report/font_subset.h"

namespace quillon {

namespace {

constexpr std::uint32_t kCffTag = font_tag('C', 'F', 'F', ' ');
constexpr std::size_t kMaxCharactersPerFont = 65535;
constexpr char kUnvalidated[] = "all report characters are validated before layout";

// Returns a pointer into the owning font's map, so the fonts must outlive its use. `owner` may be
// null and is not written on a miss.
const ReportGlyph* find_glyph(const std::vector<ReportFont>& fonts, char32_t c, const ReportFont** owner) {
  for (const auto& font : fonts) {
    const auto it = font.glyphs.find(c);
    if (it != font.glyphs.end()) {
      if (owner != nullptr) *owner = &font;
      return &it->second;
    }
  }
  return nullptr;
}

// Requires `characters` to be distinct and ascending, as they are when taken from a ReportCharSet.
// glyph_of_char is filled in that order and later read in the order of the font.glyphs map, so an
// unsorted or repeated character would pair entries with the wrong glyph.
ReportResult<ReportFont> prepare_face_font(FontReader& reader, FontFace& face, const BundledFont& bundled,
                                           std::string_view resource_name,
                                           const std::vector<char32_t>& characters) {
  const float scale = 1000.0f / static_cast<float>(face.units_per_em());

  ReportFont font;
  font.resource_name = resource_name;

  // Glyphs in order of first use; glyph 0 (.notdef) is always kept as 0.
  std::vector<std::uint32_t> used_glyphs;
  // Glyph 0 counts as seen from the start, so it is never put in the list handed to the subsetter;
  // the renumbering loop maps it to 0 without a lookup.
  std::unordered_map<std::uint32_t, bool> seen{{0u, true}};
  std::vector<std::uint32_t> glyph_of_char;
  glyph_of_char.reserve(characters.size());
  std::size_t count = 0;
  for (char32_t c : characters) {
    const std::uint32_t glyph = face.glyph_for(c);
    // Codes are count + 1 in 16 bits. The 65535th character gets code 65535; one more would wrap
    // to 0, so it is refused.
    if (count == kMaxCharactersPerFont) return ReportError::unsupported("too many distinct report characters");
    if (seen.emplace(glyph, true).second) used_glyphs.push_back(glyph);
    const float advance = static_cast<float>(face.advance(glyph));
    ReportGlyph entry;
    // With 2048 units per em, an advance of 1024 becomes 1024 x 1000 / 2048 = 500.
    entry.width = std::lround(advance * scale);
    // The code belongs to the character, not the glyph: two characters that share a glyph get
    // separate codes, so text extraction can still tell them apart.
    entry.code = static_cast<std::uint16_t>(count + 1);
    ++count;
    font.glyphs.emplace(c, entry);
    glyph_of_char.push_back(glyph);
  }

  auto subset = subset_font_glyphs(bundled.data, bundled.face_index, used_glyphs);
  if (!subset) return ReportError::unsupported("could not subset bundled report font");
  // The subsetter numbers the kept glyphs itself; take its ids.
  std::size_t i = 0;
  for (auto& [c, entry] : font.glyphs) {
    const std::uint32_t old_glyph = glyph_of_char[i++];
    const std::uint32_t new_glyph = old_glyph == 0 ? 0 : subset->old_to_new.at(old_glyph);
    if (new_glyph > 0xFFFF) return ReportError::unsupported("could not subset bundled report font");
    entry.glyph = static_cast<std::uint16_t>(new_glyph);
  }

  if (!face.has_table(kCffTag)) {
    font.font_program = std::move(subset->font_file);
  } else {
    // subset_face reads subset->font_file in place, so that buffer must not be moved or changed
    // here. table() returns a copy, which can be edited and moved into the font.
    const auto subset_face = FontFace::open(reader, subset->font_file, 0);
    if (!subset_face) return ReportError::unsupported("invalid bundled report font");
    auto cff = subset_face->table(kCffTag);
    if (!cff) return ReportError::missing_structure("subset CFF program");
    // entry.glyph is written as the CID in the PDF objects; with the kept charset those CIDs could
    // select other glyphs.
    if (!make_cff_cids_identity(*cff)) return ReportError::unsupported("could not subset bundled report font");
    font.font_program = std::move(*cff);
    font.cff = true;
  }

  font.base_font_name = report_subset_tag(font.glyphs) + "+" + std::string(bundled.name);

  const auto box = face.head_bbox();
  for (std::size_t k = 0; k < 4; ++k) font.bbox[k] = static_cast<float>(box[k]) * scale;
  const auto metrics = face.typographic_metrics();
  font.ascent = static_cast<float>(metrics.ascender) * scale;
  font.descent = static_cast<float>(metrics.descender) * scale;
  font.cap_height = static_cast<float>(metrics.cap_height) * scale;
  return font;
}

}  // namespace

void collect_text_chars_into(std::u32string_view text, ReportCharSet& set) {
  for (char32_t c : text) set.insert(c);
}

ReportCharSet collect_text_chars(std::u32string_view text) {
  ReportCharSet set;
  collect_text_chars_into(text, set);
  return set;
}

std::string report_subset_tag(const std::map<char32_t, ReportGlyph>& glyphs) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const auto& entry : glyphs) {
    const auto cp = static_cast<std::uint32_t>(entry.first);
    for (int shift = 24; shift >= 0; shift -= 8) {
      hash ^= (cp >> shift) & 0xFF;
      hash *= 0x100000001b3ULL;
    }
  }
  std::string tag;
  for (int k = 0; k < 6; ++k) {
    tag.push_back(static_cast<char>('A' + hash % 26));
    hash /= 26;
  }
  return tag;
}

ReportResult<std::vector<ReportFont>> prepare_report_fonts(const ReportCharSet& characters) {
  const BundledFont& latin_file = bundled_inter_font();
  const BundledFont& cjk_file = bundled_noto_sans_cjk_sc_font();

  // Declared before the faces so that it is destroyed after them, on early returns too.
  FontReader reader;
  auto latin_face = FontFace::open(reader, latin_file.data, latin_file.face_index);
  if (!latin_face) return ReportError::unsupported("invalid bundled report font");
  auto cjk_face = FontFace::open(reader, cjk_file.data, cjk_file.face_index);
  if (!cjk_face) return ReportError::unsupported("invalid bundled report font");

  std::vector<char32_t> latin_chars;
  std::vector<char32_t> cjk_chars;
  for (char32_t c : characters) {  // ascending, so the first miss is the lowest
    // Glyph 0 means unmapped. A character that both faces have goes to the Latin one, so the two
    // lists never overlap.
    if (latin_face->glyph_for(c) != 0) {
      latin_chars.push_back(c);
    } else if (cjk_face->glyph_for(c) != 0) {
      cjk_chars.push_back(c);
    } else {
      return ReportError::missing_glyph(c);
    }
  }

  std::vector<ReportFont> fonts;
  if (!latin_chars.empty()) {
    auto font = prepare_face_font(reader, *latin_face, latin_file, kLatinResourceName, latin_chars);
    if (!font) return font.error();
    fonts.push_back(std::move(font).value());
  }
  if (!cjk_chars.empty()) {
    auto font = prepare_face_font(reader, *cjk_face, cjk_file, kCjkResourceName, cjk_chars);
    if (!font) return font.error();
    fonts.push_back(std::move(font).value());
  }
  return fonts;
}

ReportCharSet uncovered_report_chars(const ReportCharSet& characters) {
  const BundledFont& latin_file = bundled_inter_font();
  const BundledFont& cjk_file = bundled_noto_sans_cjk_sc_font();
  FontReader reader;
  auto latin_face = FontFace::open(reader, latin_file.data, latin_file.face_index);
  auto cjk_face = FontFace::open(reader, cjk_file.data, cjk_file.face_index);
  ReportCharSet uncovered;
  for (char32_t c : characters) {
    // A face that failed to open covers nothing here; if neither opens, the whole input set is
    // returned rather than an error.
    if (latin_face && latin_face->glyph_for(c) != 0) continue;
    if (cjk_face && cjk_face->glyph_for(c) != 0) continue;
    uncovered.insert(c);
  }
  return uncovered;
}

// A width of 500 at size 12 gives 500 x 12 / 1000 = 6, in the unit of `size`.
float report_char_width(const std::vector<ReportFont>& fonts, char32_t character, float size) {
  const ReportGlyph* glyph = find_glyph(fonts, character, nullptr);
  if (glyph == nullptr) throw std::logic_error(kUnvalidated);
  return static_cast<float>(glyph->width) * size / 1000.0f;
}

// Fills lines greedily, breaking between words, and inside a word only when it is wider than a
// whole line. Newlines are split off first and never measured, so they need no glyph. Empty text
// gives one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::u32string> wrap_report_text(std::u32string_view text, const std::vector<ReportFont>& fonts,
                                             float size, float max_width) {
  std::vector<std::u32string> lines;
  std::u32string line;
  float line_width = 0;

  // A line closed at a break that holds nothing but spaces (leading spaces
  // before a word too wide to follow them) is dropped, not shown as a blank line.
  const auto close_line = [&](bool at_break) {
    // Cuts the trailing spaces, which were kept with their words while the line was filled.
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == U' ') --end;
    line.resize(end);
    if (!(at_break && line.empty())) lines.push_back(std::move(line));
    line.clear();
    line_width = 0;
  };

  std::size_t segment_start = 0;
  while (true) {
    const std::size_t newline = text.find(U'\n', segment_start);
    const std::u32string_view segment =
        text.substr(segment_start, newline == std::u32string_view::npos ? std::u32string_view::npos
                                                                          : newline - segment_start);
    std::size_t piece_start = 0;
    while (piece_start < segment.size()) {
      // A piece is a word with the one space that follows it, or a lone space.
      const std::size_t space = segment.find(U' ', piece_start);
      const std::size_t piece_end = space == std::u32string_view::npos ? segment.size() : space + 1;
      const std::u32string_view piece = segment.substr(piece_start, piece_end - piece_start);
      piece_start = piece_end;

      float piece_width = 0;
      for (char32_t c : piece) piece_width += report_char_width(fonts, c, size);
      if (!line.empty() && piece_width + line_width > max_width) close_line(true);
      for (char32_t c : piece) {
        const float w = report_char_width(fonts, c, size);
        // Splits a word too wide for one line: at max_width 10 with characters 4 wide, "abcde"
        // becomes "ab", "cd", "e". A single character wider than max_width is still placed, alone
        // on its line.
        if (!line.empty() && line_width + w > max_width) {
          close_line(true);
          // The break happens at this space: it would only indent the next line.
          if (c == U' ') continue;
        }
        line.push_back(c);
        line_width += w;
      }
    }
    close_line(false);
    if (newline == std::u32string_view::npos) break;
    segment_start = newline + 1;
  }
  return lines;
}

// Starts a new run whenever the font changes, so Latin, CJK, Latin text gives three runs. Code
// 0x0102 is written as bytes 01 02, and an empty line gives no runs.
std::vector<ReportTextRun> encode_report_text(const std::vector<ReportFont>& fonts, std::u32string_view line) {
  std::vector<ReportTextRun> runs;
  for (char32_t c : line) {
    const ReportFont* owner = nullptr;
    const ReportGlyph* glyph = find_glyph(fonts, c, &owner);
    if (glyph == nullptr) throw std::logic_error(kUnvalidated);
    if (runs.empty() || runs.back().resource_name != owner->resource_name) {
      runs.push_back(ReportTextRun{owner->resource_name, {}});
    }
    runs.back().bytes.push_back(static_cast<std::uint8_t>(glyph->code >> 8));
    runs.back().bytes.push_back(static_cast<std::uint8_t>(glyph->code & 0xFF));
  }
  return runs;
}

}  // namespace quillon
