#pragma once
// Subsets a font file to a set of glyph ids, without layout or variation
// tables. The subsetter numbers the kept glyphs itself (ascending by their old
// id, plus any glyphs that composite outlines need), so it reports the mapping.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace quillon {

struct FontSubset {
  std::vector<std::uint8_t> font_file;
  std::map<std::uint32_t, std::uint32_t> old_to_new;  // glyph id in the full face -> id in the subset
};

// Glyph 0 is always kept as glyph 0. Nothing when the subsetter fails.
std::optional<FontSubset> subset_font_glyphs(std::span<const std::uint8_t> font_file, unsigned face_index,
                                             const std::vector<std::uint32_t>& glyphs);

}  // namespace quillon
