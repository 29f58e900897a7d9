/*
 * Reads one JSON text from front to back, pulling keys, values and punctuation on demand through a
 * single cursor, pos_. A container is read by enter, advance, a loop over next_key or
 * next_element, leave, and then end_object or end_array, as skip_value does recursively. The first
 * failure is stored and later ones are dropped, so a false result only has to be passed upward.
 * Whether a failure counts the byte at the cursor decides its column, so some branches step over a
 * byte before reporting. Strings without escapes are views into the input; escaped ones are
 * decoded into scratch_.
 */
#include "usb-core/json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "usb-core/json/float_text.h"
#include "usb-core/json/utf8.h"
#include "usb-core/json/writer.h"

namespace quillon {
namespace {

// Takes an int so that the -1 peek_ws returns at the end of the text can be passed in and is
// simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends cp as one to four UTF-8 bytes, six payload bits per continuation byte. U+20AC takes the
// three-byte branch and gives E2 82 AC. Surrogates are not checked here: parse_unicode_escape must
// reject or combine them first.
void push_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A float literal from_chars refused as out of range: true when it is too
// large (rather than too small) for a double.
bool literal_overflows(std::string_view literal) {
  std::size_t i = literal.empty() || literal[0] != '-' ? 0 : 1;
  long long int_digits = 0;  // digits before the decimal point
  long long index = 0;       // digits seen so far
  long long first_nonzero = -1;
  bool in_fraction = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (first_nonzero < 0 && literal[i] != '0') first_nonzero = index;
    // Leading zeros count as digits too, so first_nonzero is a true decimal position. In
    // 0.001e-400 it is 3 and int_digits is 1, giving 1 - 1 - 3 - 400 = -403: too small, not too
    // large.
    ++index;
    if (!in_fraction) ++int_digits;
  }
  if (first_nonzero < 0) return false;  // zero never overflows
  long long exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool neg = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) neg = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      // Stops accumulating once the exponent reaches a billion, so an exponent with very many
      // digits cannot overflow long long, while its sign still decides the result.
      if (exponent < 1000000000LL) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (neg) exponent = -exponent;
  }
  // Decimal exponent of the leading significant digit.
  return int_digits - 1 - first_nonzero + exponent >= 0;
}

}  // namespace

// Finds the line and column by rescanning the text up to error_pos_, so successful reads pay
// nothing for line counting. A newline that is itself the last counted byte puts the error at
// column 0 of the next line.
std::string JsonReader::error_text() const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = std::min(error_pos_, text_.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return error_ + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

bool JsonReader::fail_here(std::string message) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    error_pos_ = pos_;
    error_ = std::move(message);
  }
  return false;
}

bool JsonReader::fail_peek(std::string message) {
  if (!failed_) {
    failed_ = true;
    positioned_ = true;
    // Counts the byte at the cursor without consuming it. At the end of the text there is no such
    // byte, so the position is capped: a lone `{` reports column 1, not 2.
    error_pos_ = std::min(pos_ + 1, text_.size());
    error_ = std::move(message);
  }
  return false;
}

bool JsonReader::fail_later(std::string message) {
  if (!failed_) {
    failed_ = true;
    positioned_ = false;
    error_ = std::move(message);
  }
  return false;
}

// Gives a fail_later error the current cursor position. It has no effect on an error that already
// has one, so it can be called at every level while a failure passes outward.
void JsonReader::fix_position() {
  if (failed_ && !positioned_) {
    positioned_ = true;
    error_pos_ = pos_;
  }
}

int JsonReader::peek_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    // The cast keeps a 0xFF byte at 255; as a signed char it would come back as -1 and look like
    // the end of the text.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

bool JsonReader::enter() {
  // The counter starts at 128, so 127 nested calls bring it down to 1 and the next one reaches 0.
  // The refused level is given back at once because a caller whose enter failed does not call
  // leave.
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return fail_peek("recursion limit exceeded");
  }
  return true;
}

bool JsonReader::next_key(bool& first, bool& has) {
  has = false;
  int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing an object");
  // The brace stays unread for end_object. A true result with has still false means the object is
  // over, not that reading failed.
  if (c == '}') return true;
  if (first) {
    first = false;
    if (c == '"') return has = true;
    return fail_peek("key must be a string");
  }
  if (c != ',') return fail_peek("expected `,` or `}`");
  advance();
  c = peek_ws();
  if (c == '"') return has = true;
  if (c == '}') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool JsonReader::read_key(std::string_view& key) {
  advance();  // the opening quote, checked by next_key
  return parse_string(key);
}

bool JsonReader::colon() {
  const int c = peek_ws();
  if (c == ':') {
    advance();
    return true;
  }
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

bool JsonReader::next_element(bool& first, bool& has) {
  has = false;
  int c = peek_ws();
  if (c < 0) return fail_peek("EOF while parsing a list");
  if (c == ']') return true;
  if (first) {
    first = false;
    return has = true;
  }
  if (c != ',') return fail_peek("expected `,` or `]`");
  advance();
  c = peek_ws();
  if (c == ']') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing a value");
  return has = true;
}

// Closes the object after its entries or after a failure among them. When ok is false, nothing new
// is recorded, but skipping whitespace and the brace still moves pos_, which a later fix_position
// uses.
bool JsonReader::end_object(bool ok) {
  const int c = peek_ws();
  if (c == '}') {
    advance();
    return ok;
  }
  if (!ok) return false;
  if (c == ',') return fail_peek("trailing comma");
  if (c < 0) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

bool JsonReader::end_array(bool ok) {
  int c = peek_ws();
  if (c == ']') {
    advance();
    return ok;
  }
  // Reached when the caller stopped before the array did. The comma is consumed first so that the
  // column points at what follows it: in `["a","b","c"]` read as two elements, that is the quote
  // at column 10.
  if (c == ',') {
    advance();
    c = peek_ws();
    if (!ok) return false;
    if (c == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (!ok) return false;
  if (c < 0) return fail_peek("EOF while parsing a list");
  return fail_peek("expected `,` or `]`");
}

bool JsonReader::decode_hex_escape(std::uint16_t& out) {
  // Jumps to the end so that the column covers the partial escape. The subtraction cannot wrap
  // because pos_ is never past the end here.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  unsigned value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(text_[pos_ + i]);
    if (h < 0) valid = false;
    value = (value << 4) | static_cast<unsigned>(h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (!valid) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool JsonReader::parse_unicode_escape() {
  std::uint16_t n = 0;
  if (!decode_hex_escape(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    push_code_point(scratch_, n);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  if (text_[pos_] != '\\') {
    ++pos_;
    return fail_here("unexpected end of hex escape");
  }
  ++pos_;
  if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
  if (text_[pos_] != 'u') {
    ++pos_;
    return fail_here("unexpected end of hex escape");
  }
  ++pos_;
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // Each surrogate carries ten bits. For D83D DE00 the halves are 0x3D and 0x200, which join to
  // 0xF600, and adding 0x10000 gives U+1F600.
  const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
  push_code_point(scratch_, cp);
  return true;
}

bool JsonReader::parse_string(std::string_view& out) {
  const char* data = text_.data();
  const std::size_t size = text_.size();
  std::size_t start = pos_;
  bool escaped = false;
  unsigned char high = 0;
  while (true) {
    std::size_t i = pos_;
    while (i < size) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      // Collects the top bits of the raw bytes so that a pure ASCII string skips the UTF-8 check.
      // Escapes need no part in this, since push_code_point receives no surrogates and writes
      // well-formed sequences.
      high |= c;
      ++i;
    }
    pos_ = i;
    if (i >= size) return fail_here("EOF while parsing a string");
    const char c = data[i];
    if (c == '"') {
      if (escaped) {
        scratch_.append(data + start, i - start);
        // This is a view of scratch_, not a copy, so the next string containing an escape
        // overwrites it.
        out = scratch_;
      } else {
        out = std::string_view(data + start, i - start);
      }
      ++pos_;
      if ((high & 0x80) != 0 && !is_valid_utf8(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c != '\\') {
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!escaped) {
      escaped = true;
      scratch_.clear();
    }
    // Copies the raw run since the last escape. start moves past each escape below, so no byte is
    // copied twice or lost.
    scratch_.append(data + start, i - start);
    ++pos_;
    if (pos_ >= size) return fail_here("EOF while parsing a string");
    const char e = data[pos_++];
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u':
        if (!parse_unicode_escape()) return false;
        break;
      default: return fail_here("invalid escape");
    }
    start = pos_;
  }
}

bool JsonReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    // Consumes the byte before comparing it, so a mismatch is included in the column: `tru}`
    // reports the position after the brace.
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// Checks the JSON grammar by hand and records the literal, converting to double only for a
// fraction, an exponent or an integer beyond 64 bits. The cursor must be on a byte, as text_[pos_]
// is read without a bounds check.
bool JsonReader::parse_number(JsonNumber& out) {
  out = JsonNumber{};
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  if (text_[pos_] == '-') {
    out.negative = true;
    ++pos_;
  }
  if (pos_ >= size) return fail_here("EOF while parsing a value");
  const char first = text_[pos_++];
  if (first == '0') {
    if (pos_ < size && is_digit(text_[pos_])) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    std::uint64_t m = static_cast<std::uint64_t>(first - '0');
    while (pos_ < size && is_digit(text_[pos_])) {
      const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, so m never wraps. With m at 1844674407370955161, a next digit of
      // 5 just fits UINT64_MAX, while 6 sets too_big. The remaining digits are still consumed so
      // that literal is complete.
      if (!out.too_big && (m > (UINT64_MAX - d) / 10)) out.too_big = true;
      if (!out.too_big) m = m * 10 + d;
      ++pos_;
    }
    out.magnitude = m;
  } else {
    return fail_here("invalid number");
  }
  if (pos_ < size && text_[pos_] == '.') {
    out.is_float = true;
    ++pos_;
    if (pos_ >= size) return fail_peek("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return fail_peek("invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    out.is_float = true;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= size) return fail_here("EOF while parsing a value");
    if (!is_digit(text_[pos_++])) return fail_here("invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  out.literal = text_.substr(start, pos_ - start);
  if (out.is_float || out.too_big) {
    const char* b = out.literal.data();
    const char* e = b + out.literal.size();
    // The grammar was checked above, so only a range error needs handling. from_chars leaves the
    // value untouched in that case, hence the explicit signed zero for literals that are too
    // small.
    auto res = std::from_chars(b, e, out.value);
    if (res.ec == std::errc::result_out_of_range) {
      if (literal_overflows(out.literal)) return fail_here("number out of range");
      out.value = out.negative ? -0.0 : 0.0;
    }
  }
  // Makes the integer -0 equal to plain 0, so a sign check for unsigned fields does not refuse it.
  // The float -0.0 keeps its sign.
  if (!out.is_float && !out.too_big && out.magnitude == 0) out.negative = false;
  return true;
}

// Reads a value of any kind and discards it, checking its syntax fully. The recursion is bounded
// by enter, so deeply nested input fails instead of exhausting the stack.
bool JsonReader::skip_value() {
  const int c = peek_ws();
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case 'n': advance(); return parse_ident("ull");
    case 't': advance(); return parse_ident("rue");
    case 'f': advance(); return parse_ident("alse");
    case '"': {
      advance();
      std::string_view s;
      return parse_string(s);
    }
    case '[': {
      if (!enter()) return false;
      advance();
      bool first = true;
      bool has = false;
      bool ok = true;
      while ((ok = next_element(first, has)) && has) {
        if (!(ok = skip_value())) break;
      }
      leave();
      // Runs after a failure as well, with ok carrying it through, so the closing bracket is
      // consumed before fix_position settles a pending position.
      ok = end_array(ok);
      if (!ok) fix_position();
      return ok;
    }
    case '{': {
      if (!enter()) return false;
      advance();
      bool first = true;
      bool has = false;
      bool ok = true;
      std::string_view key;
      while ((ok = next_key(first, has)) && has) {
        if (!(ok = read_key(key) && colon() && skip_value())) break;
      }
      leave();
      ok = end_object(ok);
      if (!ok) fix_position();
      return ok;
    }
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber n;
        return parse_number(n);
      }
      return fail_peek("expected value");
  }
}

// Returns false on every path. Scalars are read completely first, so a malformed one reports its
// syntax error instead of a type error, and the column falls after the value.
bool JsonReader::invalid_type(std::string_view expected) {
  const int c = peek_ws();
  std::string found;
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case 'n':
      advance();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      advance();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      advance();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      advance();
      std::string_view s;
      if (!parse_string(s)) return false;
      found = describe_string(s);
      break;
    }
    // Containers are named without being entered, so the column stops just before the bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber n;
        if (!parse_number(n)) return false;
        found = describe_number(n);
        break;
      }
      return fail_peek("expected value");
  }
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail_here(std::move(message));
}

bool JsonReader::finish() {
  if (peek_ws() >= 0) return fail_peek("trailing characters");
  return true;
}

std::string describe_number(const JsonNumber& number) {
  std::string out;
  if (number.is_float) {
    out = "floating point `";
    append_double_text(out, number.value);
  } else {
    out = "integer `";
    if (number.too_big) {
      // The literal already includes any minus sign, so none is added here, unlike in the branch
      // below.
      out += number.literal;
    } else {
      if (number.negative) out += '-';
      out += std::to_string(number.magnitude);
    }
  }
  out += '`';
  return out;
}

std::string describe_string(std::string_view text) {
  std::string out = "string ";
  append_json_string(out, text);
  return out;
}

}  // namespace quillon
