#pragma once
// Rewrites the charset of a CID-keyed CFF table so that every glyph's CID
// equals its glyph id. A subsetter renumbers glyphs but keeps their original
// CIDs; the report's encoding maps codes to CIDs that are the new glyph ids.
#include <cstdint>
#include <vector>

namespace quillon {

struct CffCidInfo {
  bool cid_keyed = false;
  std::uint32_t glyph_count = 0;
};

// Reads the top dictionary: whether the font is CID-keyed and how many glyphs
// its CharStrings hold. Nothing when the table is malformed.
bool read_cff_cid_info(const std::vector<std::uint8_t>& cff, CffCidInfo& info);

// Replaces the charset in place with the identity mapping (glyph g has CID g).
// Fails on a malformed table or one that is not CID-keyed.
bool make_cff_cids_identity(std::vector<std::uint8_t>& cff);

}  // namespace quillon
