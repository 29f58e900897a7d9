/*
 * Builds JSON text by appending to a string the caller owns. Each open container has one flag byte
 * on stack_, and that byte decides whether the next entry needs a comma. Values pass through
 * before_value(), which calls separator() only inside an array; inside an object the comma and
 * line break come from key(), so key() must be called before each value there. Strings and
 * non-plain keys go through append_json_string(), which repairs bad UTF-8 only after a first
 * attempt has failed.
 */
#include "usb-core/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "usb-core/json/float_text.h"
#include "usb-core/json/utf8.h"

namespace quillon {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are without a second look: printable ASCII other
// than the quote and the backslash. One lookup per byte of the long texts
// an export writes, rather than four comparisons.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Appends the escaped body of `text`; false (with nothing appended) when
// `text` is not valid UTF-8.
bool append_escaped(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  bool utf8_checked = false;
  // Start of the stretch not yet copied. Unescaped bytes are appended in one piece when an escape
  // or the end is reached.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlainByte[c]) continue;
    if (c >= 0x80) {
      if (!utf8_checked) {
        // Everything before i is ASCII, so checking from the first high byte covers the whole
        // text, and one check is enough.
        if (!is_valid_utf8(text.substr(i))) {
          out.resize(mark);
          return false;
        }
        utf8_checked = true;
      }
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // A failed first attempt leaves nothing behind, so the repaired text starts right after the
  // opening quote.
  if (!append_escaped(out, text)) append_escaped(out, to_valid_utf8(text));
  out.push_back('"');
}

void JsonWriter::separator() {
  char& frame = stack_.back();
  if (frame & kHasEntries) out_ += ',';
  frame = static_cast<char>(frame | kHasEntries);
  if (pretty()) {
    out_ += '\n';
    out_.append(stack_.size() * 2, ' ');
  }
}

void JsonWriter::open(char bracket, bool array) {
  // Must run before the push: the comma and indentation belong to the enclosing container's frame,
  // not the new one.
  before_value();
  out_ += bracket;
  stack_ += array ? kArray : char{0};
}

void JsonWriter::close(char bracket) {
  const bool has_entries = (stack_.back() & kHasEntries) != 0;
  // Popped before indenting, so the bracket lines up with the line that opened the container: at
  // depth 2 entries sit at four spaces and the bracket at two.
  stack_.pop_back();
  if (has_entries && pretty()) {
    out_ += '\n';
    out_.append(stack_.size() * 2, ' ');
  }
  out_ += bracket;
  if (close_hook_ != nullptr) close_hook_(close_hook_context_);
}

void JsonWriter::key(std::string_view key) {
  // Record keys are plain identifiers: in the compact form they need no
  // escaping scan beyond this check.
  bool plain = !pretty();
  for (std::size_t i = 0; plain && i < key.size(); ++i) {
    const auto u = static_cast<unsigned char>(key[i]);
    plain = u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
  }
  if (plain) {
    // The same bookkeeping as separator(), without the line break; it relies on an open container.
    char& frame = stack_.back();
    if (frame & kHasEntries) out_.push_back(',');
    frame = static_cast<char>(frame | kHasEntries);
    out_.push_back('"');
    out_.append(key.data(), key.size());
    out_.push_back('"');
    out_.push_back(':');
    return;
  }
  separator();
  append_json_string(out_, key);
  out_ += pretty() ? ": " : ":";
}

void JsonWriter::null_value() {
  before_value();
  out_ += "null";
}

void JsonWriter::bool_value(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::uint_value(std::uint64_t value) {
  before_value();
  // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::int_value(std::int64_t value) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::f32_value(float value) {
  before_value();
  if (std::isfinite(value)) {
    append_float_text(out_, value);
  } else {
    out_ += "null";
  }
}

void JsonWriter::f64_value(double value) {
  before_value();
  if (std::isfinite(value)) {
    append_double_text(out_, value);
  } else {
    out_ += "null";
  }
}

void JsonWriter::string_value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

}  // namespace quillon
