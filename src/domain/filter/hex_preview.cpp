/*
 * Turns hex preview text back into bytes. The text is cut into pieces at white space, and
 * read_piece adds one byte for a readable piece or nothing for another, so the output can be
 * shorter than the number of pieces.
 */
#include "domain/filter/hex_preview.h"

#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void read_piece(std::vector<std::uint8_t>& out, std::string_view piece) {
  // Only one sign is dropped: "+1f" gives 31, while "++1f" fails at the second "+".
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return;
  unsigned value = 0;
  for (char c : piece) {
    const int digit = hex_value(c);
    if (digit < 0) return;
    value = value * 16 + static_cast<unsigned>(digit);
    // For "1ff" the value goes 1, 31, 511 and the piece is dropped here.
    if (value > 0xFF) return;  // stays small: leading zeros keep it at 0
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

void append_decoded_hex_preview(std::vector<std::uint8_t>& out, std::string_view text) {
  std::size_t piece_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = utf8_next(text, pos, c);
    if (is_unicode_whitespace(c)) {
      if (pos > piece_start) read_piece(out, text.substr(piece_start, pos - piece_start));
      piece_start = pos + len;
    }
    pos += len;
  }
  // The last piece has no white space after it to trigger the read in the loop.
  if (text.size() > piece_start) read_piece(out, text.substr(piece_start));
}

std::vector<std::uint8_t> decode_hex_preview(std::string_view text) {
  std::vector<std::uint8_t> out;
  append_decoded_hex_preview(out, text);
  return out;
}

}  // namespace quillon
