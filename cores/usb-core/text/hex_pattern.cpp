/*
 * Turns typed hex text into a byte list or a verdict, and searches payloads for that list. The
 * parser walks code point by code point, cuts a token at each separator and has read_token append
 * its bytes to one shared list. Separators therefore leave no trace in the result: "dead" and "de
 * ad" give the same pattern.
 */
#include "usb-core/text/hex_pattern.h"

#include <algorithm>

#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_separator(char32_t c) { return c == ',' || c == '-' || c == ':' || is_unicode_whitespace(c); }

// Appends the bytes of one token; false when the token is malformed.
bool read_token(std::string_view token, std::vector<std::uint8_t>& out) {
  // The prefix goes before the length check, so "0x" alone is left empty and is rejected.
  if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2);
  // Any non-ASCII character is not a hex digit, so counting bytes is enough here.
  if (token.size() < 2 || token.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < token.size(); i += 2) {
    const int hi = hex_value(token[i]);
    const int lo = hex_value(token[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Bytes stay in `out` even if a later pair fails; the caller then drops the whole list.
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace

HexPattern parse_hex_pattern(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t token_start = 0;
  std::size_t pos = 0;
  // The extra pass at pos == size sees the preset ',' and so closes the last token.
  while (pos <= text.size()) {
    char32_t c = ',';
    std::size_t len = 1;
    if (pos < text.size()) len = utf8_next(text, pos, c);
    if (is_separator(c)) {
      // Adjacent separators leave empty tokens, which are skipped: ",,de,," yields one byte.
      if (pos > token_start && !read_token(text.substr(token_start, pos - token_start), bytes)) {
        return HexPattern::invalid();
      }
      token_start = pos + len;
    }
    pos += len;
  }
  if (bytes.empty()) return HexPattern::none();
  return HexPattern::of(std::move(bytes));
}

bool payload_contains_pattern(std::span<const std::uint8_t> payload, const HexPattern& pattern) {
  switch (pattern.kind) {
    case HexPatternKind::None:
      return true;
    case HexPatternKind::Invalid:
      return false;
    case HexPatternKind::Bytes:
      break;
  }
  if (pattern.bytes.size() > payload.size()) return false;
  return std::search(payload.begin(), payload.end(), pattern.bytes.begin(), pattern.bytes.end()) != payload.end();
}

}  // namespace quillon
