#pragma once
// Number forms the decoders write into event and descriptor texts, appended
// straight into the text being built: decoders run on every URB event, so a
// summary is assembled in one reserved string rather than through a
// formatting call per piece.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillon {

// Signed or unsigned decimal without padding.
template <class Int>
inline void append_decimal(std::string& out, Int value) {
  static_assert(std::is_integral_v<Int>);
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// `digits` lowercase hexadecimal digits, zero-padded (the value must fit).
inline void append_hex_digits(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kDigits[(value >> shift) & 0xF]);
}

// "0x" and two lowercase hexadecimal digits.
inline void append_hex8(std::string& out, std::uint8_t value) {
  out += "0x";
  append_hex_digits(out, value, 2);
}

// Lowercase hexadecimal without padding.
inline void append_hex(std::string& out, std::uint32_t value) {
  int digits = 1;
  while (digits < 8 && (value >> (digits * 4)) != 0) ++digits;
  append_hex_digits(out, value, digits);
}

}  // namespace quillon
