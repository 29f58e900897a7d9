/*
 * Finds the charset of a CFF font and can overwrite it in place so that glyph n gets CID n. Both
 * public functions go through locate(), which follows the header, the name INDEX, the first top
 * DICT and the CharStrings INDEX. Malformed input ends the parse with an empty optional, which the
 * public functions turn into false. The table keeps its size, so no offset elsewhere in the font
 * has to change.
 */
#include "pdf-core/report/cff_charset.h"

#include <cstring>
#include <optional>

namespace quillon {

namespace {

// Borrows the vector, which must outlive the reader. u8 and un do not check bounds; the caller
// first proves the range with has() or with a limit already checked.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& d) : d_(d) {}
  // Testing pos first keeps the subtraction from wrapping, and no sum of pos and n can overflow.
  bool has(std::size_t pos, std::size_t n) const { return pos <= d_.size() && n <= d_.size() - pos; }
  std::uint8_t u8(std::size_t pos) const { return d_[pos]; }
  std::uint32_t un(std::size_t pos, unsigned size) const {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | d_[pos + i];
    return v;
  }

 private:
  const std::vector<std::uint8_t>& d_;
};

struct Index {
  std::uint32_t count = 0;
  std::size_t data_start = 0;  // position of the byte before the first object (offsets are 1-based)
  // Holds count + 1 entries: object i runs from data_start + offsets[i] up to data_start +
  // offsets[i + 1].
  std::vector<std::uint32_t> offsets;
  std::size_t end = 0;
};

std::optional<Index> read_index(const Reader& r, std::size_t pos) {
  Index idx;
  if (!r.has(pos, 2)) return std::nullopt;
  idx.count = r.un(pos, 2);
  // An empty INDEX is only its 2-byte count, with no offset size or offsets after it.
  if (idx.count == 0) {
    idx.end = pos + 2;
    return idx;
  }
  if (!r.has(pos + 2, 1)) return std::nullopt;
  const unsigned off_size = r.u8(pos + 2);
  if (off_size < 1 || off_size > 4) return std::nullopt;
  const std::size_t offsets_pos = pos + 3;
  const std::size_t offsets_len = (static_cast<std::size_t>(idx.count) + 1) * off_size;
  if (!r.has(offsets_pos, offsets_len)) return std::nullopt;
  idx.offsets.reserve(idx.count + 1);
  for (std::uint32_t i = 0; i <= idx.count; ++i) idx.offsets.push_back(r.un(offsets_pos + i * off_size, off_size));
  // For an INDEX at 10 with two objects and 1-byte offsets 1, 4, 9, the offsets sit at 13 to 15,
  // so data_start is 15, the objects begin at 16 and 19, and end is 24.
  idx.data_start = offsets_pos + offsets_len - 1;
  for (std::uint32_t i = 0; i < idx.count; ++i) {
    // Offsets that start at 1 and never fall also keep the last one at 1 or more, so the
    // subtraction in the next check cannot wrap.
    if (idx.offsets[i] < 1 || idx.offsets[i + 1] < idx.offsets[i]) return std::nullopt;
  }
  if (!r.has(idx.data_start + 1, idx.offsets[idx.count] - 1)) return std::nullopt;
  idx.end = idx.data_start + idx.offsets[idx.count];
  return idx;
}

struct TopDict {
  bool ros = false;
  std::optional<std::uint32_t> charset;
  std::optional<std::uint32_t> charstrings;
};

// Walks a DICT, remembering the integer operands of the operators we need.
std::optional<TopDict> read_top_dict(const Reader& r, std::size_t pos, std::size_t end) {
  TopDict dict;
  std::vector<std::int64_t> operands;
  while (pos < end) {
    const std::uint8_t b0 = r.u8(pos);
    if (b0 <= 21) {
      unsigned op = b0;
      ++pos;
      if (b0 == 12) {
        if (pos >= end) return std::nullopt;
        // Adding 1200 keeps two-byte operators apart from the one-byte ones, 0 to 21.
        op = 1200 + r.u8(pos);
        ++pos;
      }
      const std::optional<std::int64_t> last =
          operands.empty() ? std::nullopt : std::optional<std::int64_t>(operands.back());
      // 12 30 is ROS, which marks a CID-keyed font; 15 is charset and 17 is CharStrings, both
      // offsets from the start of the CFF data.
      if (op == 1230) dict.ros = true;
      if (op == 15 && last && *last >= 0) dict.charset = static_cast<std::uint32_t>(*last);
      if (op == 17 && last && *last >= 0) dict.charstrings = static_cast<std::uint32_t>(*last);
      // Operands precede their operator, so the next operator must start with an empty list.
      operands.clear();
    } else if (b0 == 28) {
      if (pos + 3 > end) return std::nullopt;
      operands.push_back(static_cast<std::int16_t>(r.un(pos + 1, 2)));
      pos += 3;
    } else if (b0 == 29) {
      if (pos + 5 > end) return std::nullopt;
      operands.push_back(static_cast<std::int32_t>(r.un(pos + 1, 4)));
      pos += 5;
    } else if (b0 == 30) {
      // Real number: nibbles until one is 0xf.
      ++pos;
      bool done = false;
      while (pos < end && !done) {
        const std::uint8_t b = r.u8(pos++);
        done = (b & 0x0F) == 0x0F || (b >> 4) == 0x0F;
      }
      if (!done) return std::nullopt;
      // The real's value is not decoded; 0 holds its place among the operands.
      operands.push_back(0);
    } else if (b0 >= 32 && b0 <= 246) {
      // One byte covers -107 to 107: 32 gives -107 and 139 gives 0.
      operands.push_back(static_cast<int>(b0) - 139);
      ++pos;
    } else if (b0 >= 247 && b0 <= 250) {
      if (pos + 2 > end) return std::nullopt;
      // Covers 108 (247, 0) to 1131 (250, 255); the next branch mirrors it for -108 to -1131.
      operands.push_back((static_cast<int>(b0) - 247) * 256 + r.u8(pos + 1) + 108);
      pos += 2;
    } else if (b0 >= 251 && b0 <= 254) {
      if (pos + 2 > end) return std::nullopt;
      operands.push_back(-(static_cast<int>(b0) - 251) * 256 - r.u8(pos + 1) - 108);
      pos += 2;
    } else {
      return std::nullopt;  // reserved byte
    }
  }
  return dict;
}

struct Located {
  CffCidInfo info;
  std::size_t charset_pos = 0;
};

std::optional<Located> locate(const std::vector<std::uint8_t>& cff) {
  const Reader r(cff);
  if (!r.has(0, 4) || r.u8(0) != 1) return std::nullopt;  // CFF version 1
  const std::size_t header_size = r.u8(2);
  const auto names = read_index(r, header_size);
  if (!names) return std::nullopt;
  const auto tops = read_index(r, names->end);
  if (!tops || tops->count < 1) return std::nullopt;
  const auto dict = read_top_dict(r, tops->data_start + tops->offsets[0], tops->data_start + tops->offsets[1]);
  if (!dict || !dict->charstrings) return std::nullopt;
  // CharStrings holds one entry per glyph, so its count is the glyph count.
  const auto charstrings = read_index(r, *dict->charstrings);
  if (!charstrings) return std::nullopt;
  Located out;
  out.info.cid_keyed = dict->ros;
  out.info.glyph_count = charstrings->count;
  // A charset offset of 0..2 names a predefined charset, which CID fonts never use.
  out.charset_pos = dict->charset.value_or(0);
  return out;
}

// Byte size of the charset at pos for n glyphs; nothing when it runs past the table.
std::optional<std::size_t> charset_size(const Reader& r, std::size_t pos, std::uint32_t glyphs) {
  if (!r.has(pos, 1)) return std::nullopt;
  const std::uint8_t format = r.u8(pos);
  const std::uint32_t needed = glyphs > 0 ? glyphs - 1 : 0;  // .notdef is implicit
  if (format == 0) {
    const std::size_t size = 1 + 2 * static_cast<std::size_t>(needed);
    return r.has(pos, size) ? std::optional<std::size_t>(size) : std::nullopt;
  }
  if (format != 1 && format != 2) return std::nullopt;
  const std::size_t range_size = format == 1 ? 3 : 4;
  std::size_t at = pos + 1;
  std::uint32_t covered = 0;
  while (covered < needed) {
    if (!r.has(at, range_size)) return std::nullopt;
    const std::uint32_t n_left = format == 1 ? r.u8(at + 2) : r.un(at + 2, 2);
    // A range covers its first glyph and n_left more. For 300 glyphs, 299 need covering, and
    // format 1 reaches at most 256 per range, so it takes at least two ranges, 7 bytes in all.
    covered += n_left + 1;
    at += range_size;
  }
  return at - pos;
}

}  // namespace

bool read_cff_cid_info(const std::vector<std::uint8_t>& cff, CffCidInfo& info) {
  const auto located = locate(cff);
  if (!located) return false;
  // Written only on success; after a failure the caller's info is unchanged.
  info = located->info;
  return true;
}

bool make_cff_cids_identity(std::vector<std::uint8_t>& cff) {
  const auto located = locate(cff);
  // A position below 3 means a predefined or absent charset, so there is no table to overwrite.
  // Each false return leaves cff untouched.
  if (!located || !located->info.cid_keyed || located->charset_pos < 3) return false;
  const Reader r(cff);
  const std::uint32_t glyphs = located->info.glyph_count;
  const auto old_size = charset_size(r, located->charset_pos, glyphs);
  if (!old_size) return false;

  // The identity charset always fits in the space of any valid charset for
  // the same glyph count, so it is written over the old one; leftover bytes
  // are simply no longer referenced.
  std::vector<std::uint8_t> identity;
  if (glyphs <= 2) {
    identity.push_back(0);  // format 0: one SID/CID per glyph after .notdef
    if (glyphs == 2) {
      identity.push_back(0);
      identity.push_back(1);
    }
  } else if (*old_size >= 5) {
    // Format 2 with one range takes exactly 5 bytes. For 1000 glyphs n_left is 998, written 03 E6,
    // and the range covers CIDs 1 to 999.
    const std::uint32_t n_left = glyphs - 2;  // one range: CIDs 1..glyphs-1
    identity = {2, 0, 1, static_cast<std::uint8_t>(n_left >> 8), static_cast<std::uint8_t>(n_left & 0xFF)};
  } else {
    // Only a one-range format 1 charset is this small, so glyphs - 2 <= 255.
    identity = {1, 0, 1, static_cast<std::uint8_t>(glyphs - 2)};
  }
  // Keeps the copy within the old charset, so the data after it is not overwritten.
  if (identity.size() > *old_size) return false;
  std::memcpy(cff.data() + located->charset_pos, identity.data(), identity.size());
  return true;
}

}  // namespace quillon
