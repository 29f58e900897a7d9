#pragma once
// Number forms shared by the text exports: plain decimals and fixed-point
// values that never switch to exponent form.
#include <charconv>
#include <cstdint>
#include <string>

namespace quillon {

// `value` rounded to `decimals` fraction digits, e.g. 12.5 with 3 -> "12.500".
inline void append_fixed(std::string& out, double value, int decimals) {
  char buf[512];  // fixed form of the largest double needs 309 integer digits
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  out.append(buf, res.ptr);
}

inline void append_decimal(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

inline void append_decimal(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace quillon
