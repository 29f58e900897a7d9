/*
 * Turns UTF-16LE or mostly UTF-8 bytes into valid UTF-8, putting U+FFFD where the input is
 * ill-formed. The UTF-16 path rebuilds code points and encodes them through append_utf8; the UTF-8
 * path copies well-formed sequences unchanged and uses that helper only for replacements. Neither
 * keeps state between calls, so a character split across two buffers is not joined.
 */
#include "usb-core/decoder/lossy_text.h"

#include <cstdint>

namespace quillon {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate; it does not check, and the callers
// filter these out first.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}


}  // namespace

std::string decode_utf16le_lossy(ByteView data) {
  std::string out;
  out.reserve(data.size());
  const std::size_t units = data.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    char32_t cu = read_le16(data, u * 2);
    if (cu >= 0xD800 && cu <= 0xDBFF) {
      if (u + 1 < units) {
        char32_t next = read_le16(data, (u + 1) * 2);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of u skips
          // the low surrogate just used.
          append_utf8(out, 0x10000 + ((cu - 0xD800) << 10) + (next - 0xDC00));
          ++u;
          continue;
        }
      }
      // The unit after an unpaired high surrogate is not consumed: D83D 0041 gives U+FFFD and then
      // "A".
      append_utf8(out, kReplacement);
    } else if (cu >= 0xDC00 && cu <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, cu);
    }
  }
  return out;
}

std::string decode_utf8_lossy(ByteView data) {
  std::string out;
  out.reserve(data.size());
  std::size_t i = 0;
  const std::size_t n = data.size();
  while (i < n) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      // The narrowed second-byte ranges reject overlong forms (E0, F0), encoded surrogates (ED)
      // and values above U+10FFFF (F4).
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t got = 1;  // bytes of the sequence that are valid so far
    while (got <= need && i + got < n) {
      const std::uint8_t c = data[i + got];
      const std::uint8_t min = got == 1 ? lo : 0x80;
      const std::uint8_t max = got == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
      ++got;
    }
    if (got == need + 1) {
      out.append(reinterpret_cast<const char*>(data.data() + i), got);
    } else {
      append_utf8(out, kReplacement);
    }
    // Skips only the bytes accepted so far, so the byte that broke the sequence is read again as a
    // lead. As got is at least 1, the loop always advances.
    i += got;
  }
  return out;
}

}  // namespace quillon
