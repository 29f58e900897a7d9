/*
 * Checks and repairs UTF-8 by walking a text one sequence at a time. valid_utf8_prefix stops at
 * the first malformed sequence, while to_valid_utf8 replaces a byte there and goes on. Both take
 * their verdict on non-ASCII bytes from sequence_length, so they agree on what is valid.
 */
#include "usb-core/json/utf8.h"

#include <cstdint>
#include <cstring>

namespace quillon {
namespace {

// Length of the well-formed sequence at text[i], or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  const std::size_t left = text.size() - i;
  const std::uint8_t c = b(0);
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 2) return 0;
    const std::uint8_t c1 = b(1);
    // The second byte alone exposes the bad forms: E0 80 AF would be an overlong U+002F, and ED A0
    // 80 is the surrogate U+D800.
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 2) return 0;
    const std::uint8_t c1 = b(1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Most texts are ASCII: skip eight such bytes at a time.
    if (text.size() - i >= 8) {
      // memcpy avoids an unaligned read, and the mask is the same for every byte, so byte order
      // does not matter.
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(text, i);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = sequence_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advances by one byte only, so a cut-off E2 82 becomes two replacement characters.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace quillon
