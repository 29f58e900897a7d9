/*
 * Reads JSON strings, booleans, numbers and enum texts into C++ values and words the errors for
 * them and for records. Each reader looks at the first character after whitespace, refuses the
 * wrong kind of value, and then lets the JsonReader consume the rest. Failure is returned as
 * false, with the error text kept in the reader. The integer readers work in 64 bits against
 * limits given by the caller, which narrows the result afterwards.
 */
#include "usb-core/json/binding.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quillon {
namespace {

// Takes an int because peek_ws gives a negative value at the end of the text, which matches
// neither test and so ends as a type error.
bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

namespace {
// A string into a text type that is assigned from a string_view.
template <class Text>
bool read_text(JsonReader& r, Text& out) {
  if (r.peek_ws() != '"') return r.invalid_type("a string");
  r.advance();
  std::string_view s;
  if (!r.parse_string(s)) return false;
  out = s;
  return true;
}
}  // namespace

// read_text is local to this file, so each text type declared in the header needs its own
// forwarder here.
bool read_value(JsonReader& r, std::string& out) { return read_text(r, out); }
bool read_value(JsonReader& r, SharedText& out) { return read_text(r, out); }
bool read_value(JsonReader& r, CompactId& out) { return read_text(r, out); }
bool read_value(JsonReader& r, CompactTimestamp& out) { return read_text(r, out); }
bool read_value(JsonReader& r, CompactUrbId& out) { return read_text(r, out); }
bool read_value(JsonReader& r, WordText& out) { return read_text(r, out); }


bool read_value(JsonReader& r, bool& out) {
  const int c = r.peek_ws();
  if (c == 't') {
    // The first letter is consumed here, so parse_ident has only the remaining "rue" to match;
    // false and null are handled the same way.
    r.advance();
    if (!r.parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    r.advance();
    if (!r.parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return r.invalid_type("a boolean");
}

bool read_value(JsonReader& r, double& out) {
  if (!is_number_start(r.peek_ws())) return r.invalid_type("f64");
  JsonNumber n;
  if (!r.parse_number(n)) return false;
  // n.value already carries its sign, while an integer literal comes as magnitude and sign.
  // Negating after the conversion lets a zero magnitude keep its minus sign.
  if (n.is_float || n.too_big) {
    out = n.value;
  } else {
    out = static_cast<double>(n.magnitude);
    if (n.negative) out = -out;
  }
  return true;
}

bool read_value(JsonReader& r, float& out) {
  if (!is_number_start(r.peek_ws())) return r.invalid_type("f32");
  JsonNumber n;
  if (!r.parse_number(n)) return false;
  // Round the literal straight to 32 bits (not through a double); values
  // beyond the 32-bit range become infinite or zero as a conversion would.
  float value = 0.0f;
  const char* b = n.literal.data();
  const char* e = b + n.literal.size();
  // from_chars reports the same error for too large and too small and leaves value untouched, so
  // the double decides which it was: 1e39 becomes infinity with the literal's sign, 1e-50 becomes
  // zero.
  if (std::from_chars(b, e, value).ec == std::errc::result_out_of_range) {
    const double d = n.is_float || n.too_big ? n.value : static_cast<double>(n.magnitude);
    if (std::fabs(d) > std::numeric_limits<float>::max()) {
      value = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(n.negative ? -1 : 1));
    } else {
      value = static_cast<float>(d);
    }
  }
  out = value;
  return true;
}

bool read_integer(JsonReader& r, std::uint64_t max, std::uint64_t& out, std::string_view type_name) {
  if (!is_number_start(r.peek_ws())) return r.invalid_type(type_name);
  JsonNumber n;
  if (!r.parse_number(n)) return false;
  // A literal parsed as floating is a wrong type, whatever its value; an integer outside the
  // limits is a wrong value, such as 256 for a maximum of 255.
  if (n.is_float) {
    return r.fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(type_name));
  }
  if (n.too_big || n.negative || n.magnitude > max) {
    return r.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(type_name));
  }
  out = n.magnitude;
  return true;
}

bool read_signed_integer(JsonReader& r, std::int64_t min, std::int64_t max, std::int64_t& out,
                         std::string_view type_name) {
  if (!is_number_start(r.peek_ws())) return r.invalid_type(type_name);
  JsonNumber n;
  if (!r.parse_number(n)) return false;
  if (n.is_float) {
    return r.fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(type_name));
  }
  bool fits = !n.too_big;
  if (fits && n.negative) {
    // Subtracting from zero in unsigned arithmetic gives the size of min without signed overflow,
    // even for the lowest 64-bit value. With min -128 the limit is 128, so -128 passes and -129 is
    // refused.
    fits = n.magnitude <= static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(min);
    if (fits) out = static_cast<std::int64_t>(static_cast<std::uint64_t>(0) - n.magnitude);
  } else if (fits) {
    fits = n.magnitude <= static_cast<std::uint64_t>(max);
    if (fits) out = static_cast<std::int64_t>(n.magnitude);
  }
  if (!fits) {
    return r.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(type_name));
  }
  return true;
}

std::string expected_variants(const std::string_view* texts, std::size_t count) {
  std::string out;
  if (count == 0) return "no variants";
  if (count == 2) {
    out = "`";
    out += texts[0];
    out += "` or `";
    out += texts[1];
    out += "`";
    return out;
  }
  // A single text gets no prefix and comes out as the quoted text alone.
  if (count > 2) out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += texts[i];
    out += '`';
  }
  return out;
}

namespace {

// Compares exactly, case included, and returns the position in the table. The enum reader casts
// that position to the enumerator, so the table order must match the enum's.
bool match_variant(JsonReader& r, std::string_view text, const std::string_view* texts, std::size_t count,
                   std::size_t& index) {
  for (std::size_t i = 0; i < count; ++i) {
    if (texts[i] == text) {
      index = i;
      return true;
    }
  }
  std::string message = "unknown variant `";
  message += text;
  message += "`, expected ";
  message += expected_variants(texts, count);
  return r.fail_here(std::move(message));
}

}  // namespace

bool read_variant(JsonReader& r, const std::string_view* texts, std::size_t count, std::size_t& index) {
  const int c = r.peek_ws();
  if (c == '"') {
    r.advance();
    std::string_view s;
    return r.parse_string(s) && match_variant(r, s, texts, count, index);
  }
  if (c != '{') return r.invalid_type(expected_variants(texts, count));
  // {"text": null}
  if (!r.enter()) return false;
  // enter comes before the brace is consumed and leave after the null, the same pairing the
  // container readers use.
  r.advance();
  if (r.peek_ws() != '"') return r.invalid_type("variant identifier");
  r.advance();
  std::string_view s;
  if (!r.parse_string(s) || !match_variant(r, s, texts, count, index) || !r.colon()) return false;
  if (r.peek_ws() != 'n') return r.invalid_type("null");
  r.advance();
  if (!r.parse_ident("ull")) return false;
  r.leave();
  // Only the closing brace may follow the null, so a comma and a second key end in "expected
  // value". A negative result means the text ran out.
  const int close = r.peek_ws();
  if (close == '}') {
    r.advance();
    return true;
  }
  if (close < 0) return r.fail_here("EOF while parsing an object");
  return r.fail_here("expected value");
}

std::string missing_field_message(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out += '`';
  return out;
}

std::string duplicate_field_message(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out += '`';
  return out;
}

// `found` is the position of the first field left out that has no default, not always the count of
// elements read: with two elements given, a defaulted third field and a required fourth, it is 3.
std::string invalid_length_message(std::size_t found, std::string_view type_name, std::size_t fields) {
  std::string out = "invalid length ";
  out += std::to_string(found);
  out += ", expected struct ";
  out += type_name;
  out += " with ";
  out += std::to_string(fields);
  out += " elements";
  return out;
}

}  // namespace quillon
