#pragma once
// Substring search with ASCII letters compared case-insensitively, over a
// text or over the ASCII preview of payload bytes (without building it). The
// needle is given already lower-cased; the haystack is folded as it is read.
#include <cstdint>
#include <span>
#include <string_view>

namespace quillon {

// Whether `needle` occurs in `text` with its ASCII letters lower-cased.
bool contains_folded(std::string_view text, std::string_view needle);

// Whether `needle` occurs in the lower-cased ASCII preview of `bytes`, where
// every byte outside 0x20..0x7E reads as ".".
bool preview_contains_folded(std::span<const std::uint8_t> bytes, std::string_view needle);

}  // namespace quillon
