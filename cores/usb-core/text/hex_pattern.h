#pragma once
// A hex search text ("de ad:BE-ef", "0xdead,0xBEEF", "DEADBEEF") parsed once
// and matched against many payloads.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quillon {

enum class HexPatternKind : std::uint8_t {
  Bytes,    // a non-empty byte list
  None,     // no token at all: matches every payload
  Invalid,  // a token that is not whole hex byte pairs: matches nothing
};

struct HexPattern {
  HexPatternKind kind = HexPatternKind::None;
  std::vector<std::uint8_t> bytes;  // only for Bytes

  static HexPattern none() { return HexPattern{}; }
  static HexPattern invalid() { return HexPattern{HexPatternKind::Invalid, {}}; }
  static HexPattern of(std::vector<std::uint8_t> bytes) { return HexPattern{HexPatternKind::Bytes, std::move(bytes)}; }

  bool operator==(const HexPattern&) const = default;
};

// Tokens are separated by Unicode white space, ",", "-" and ":"; each token may
// carry a "0x"/"0X" prefix and must then be an even number (>= 2) of hex digits.
HexPattern parse_hex_pattern(std::string_view text);

// None matches everything, Invalid nothing, a byte list any contiguous run.
bool payload_contains_pattern(std::span<const std::uint8_t> payload, const HexPattern& pattern);

}  // namespace quillon
