#include "usb-core/json/float_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace quillon {
namespace {

// `max_int_digits`: largest decimal-point position written without exponent;
// `min_point`: smallest (exclusive) position written as 0.000ddd.
template <class F>
void append_shortest(std::string& out, F value, int max_int_digits, int min_point) {
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buf[64];
  // Scientific form with the shortest round-trip digits, e.g. "2.5e-07".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  char digits[32];
  int length = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[length++] = *p;
    ++p;
  }
  int exponent = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  // value = digits x 10^k; kk is the position of the decimal point.
  const int kk = exponent + 1;
  const int k = kk - length;
  if (k >= 0 && kk <= max_int_digits) {
    out.append(digits, length);
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int_digits) {
    out.append(digits, kk);
    out += '.';
    out.append(digits + kk, length - kk);
  } else if (kk > min_point && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, length);
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits + 1, length - 1);
    }
    out += 'e';
    char ebuf[8];
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
    out.append(ebuf, er.ptr);
  }
}

}  // namespace

void append_float_text(std::string& out, float value) { append_shortest(out, value, 13, -6); }

void append_double_text(std::string& out, double value) { append_shortest(out, value, 16, -5); }

}  // namespace quillon
