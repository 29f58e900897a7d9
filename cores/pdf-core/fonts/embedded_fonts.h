#pragma once
// The font files compiled into the program. The PDF report embeds subsets of
// them and the interface draws its text with the same bytes.
#include <cstdint>
#include <span>
#include <string_view>

namespace quillon {

struct BundledFont {
  std::span<const std::uint8_t> data;  // the whole font file, read in place
  unsigned face_index = 0;             // face inside the file (collections)
  std::string_view name;               // PostScript-style name used in PDFs
};

// Inter, upright variable face (TrueType outlines, one "wght" axis with named
// instances from 100 to 900; the report uses the default instance, 400).
const BundledFont& bundled_inter_font();

// Noto Sans CJK, the Simplified Chinese face of the Debian collection file
// (CFF outlines). Index 0 of that file is the Japanese face.
const BundledFont& bundled_noto_sans_cjk_sc_font();

}  // namespace quillon
