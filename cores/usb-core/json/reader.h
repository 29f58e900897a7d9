#pragma once
// A streaming pull reader over one JSON text. It never builds a document:
// record readers pull keys and values straight into their fields, so
// duplicate keys, positions and speed are kept.
//
// Every failure is one message plus the position where reading stopped,
// reported as "<message> at line L column C" (line from 1; column = bytes read
// on that line). Functions return false after recording the first failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

struct JsonNumber {
  bool is_float = false;      // had a fraction or an exponent
  bool negative = false;
  bool too_big = false;       // integer literal whose magnitude exceeds 64 bits
  std::uint64_t magnitude = 0;  // integer literal, when !too_big
  double value = 0.0;           // float literal, or a too-big integer
  std::string_view literal;
};

class JsonReader {
 public:
  // Objects and arrays may nest this deep; one more level is refused.
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Errors.
  bool failed() const { return failed_; }
  const std::string& error_message() const { return error_; }
  std::string error_text() const;  // message with the position suffix
  bool fail_here(std::string message);   // at the bytes read so far
  bool fail_peek(std::string message);   // including the byte looked at
  bool fail_later(std::string message);  // position set by fix_position()
  void fix_position();

  // Bytes.
  int peek_ws();  // skips JSON whitespace; next byte or -1 at the end
  void advance() { ++pos_; }
  std::size_t offset() const { return pos_; }

  // Nesting.
  bool enter();  // at '{' or '[' (not yet consumed)
  void leave() { ++remaining_depth_; }

  // Object entries: at the start of an entry, tells whether a key follows
  // (the opening quote is then next); `first` is cleared by the call.
  bool next_key(bool& first, bool& has);
  bool read_key(std::string_view& key);  // consumes the quoted key
  bool colon();
  bool next_element(bool& first, bool& has);
  // At the end of an object or array whose entries were read. With `ok`
  // false the closing bracket is still consumed when it is next, as the
  // position of the error already recorded depends on it.
  bool end_object(bool ok);
  bool end_array(bool ok);

  // Values. parse_string runs after the opening quote; the view is valid
  // until the next string is read.
  bool parse_string(std::string_view& out);
  bool parse_ident(std::string_view rest);  // after its first letter
  bool parse_number(JsonNumber& out);       // at '-' or a digit
  bool skip_value();
  // "invalid type: <value found>, expected <expected>", reading the value.
  bool invalid_type(std::string_view expected);
  // After the top-level value: only whitespace may follow.
  bool finish();

 private:
  bool parse_unicode_escape();
  bool decode_hex_escape(std::uint16_t& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  bool failed_ = false;
  bool positioned_ = false;
  std::size_t error_pos_ = 0;
  std::string error_;
  std::string scratch_;
};

// Descriptions used in "invalid type" and "invalid value" messages.
std::string describe_number(const JsonNumber& number);  // integer `5`, floating point `1.5`
std::string describe_string(std::string_view text);     // string "text", escaped

}  // namespace quillon
