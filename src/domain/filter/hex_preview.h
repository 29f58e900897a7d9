#pragma once
// Reading the bytes back out of a row's hex preview text.
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon {

// Splits at Unicode white space; every piece that reads as a hexadecimal
// number from 0 to 255 (either case, one optional leading "+", leading zeros
// allowed) gives one byte, any other piece is skipped.
std::vector<std::uint8_t> decode_hex_preview(std::string_view text);

// The same, appending to `out` so that a caller testing many rows can reuse one buffer.
void append_decoded_hex_preview(std::vector<std::uint8_t>& out, std::string_view text);

}  // namespace quillon
