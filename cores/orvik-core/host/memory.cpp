/*
 * Turns values into text and back, and writes and reads the memory's lines in the window-state
 * file. A value passes through two steps: the codec for its type makes the text, then escaping
 * keeps that text on one line. Reading undoes the escaping at once but stores the text undecoded,
 * so a value that does not fit its type comes to light when it is asked for. Bad text gives
 * nullopt or a skipped line, and loading does not call the dirty hook.
 */
#include "orvik-core/host/memory.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvik {

namespace {

template <class T>
std::optional<T> parse_integer(std::string_view s) {
  T v{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that does not fit, so the pointer check refuses
  // trailing text: "12x" reads 12 but ends at the x. Overflow arrives as an error code.
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Locale-independent shortest round-trip text of a float or double.
template <class T>
std::string format_float(T v) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  // to_chars writes no terminating zero, so the end pointer sets the length.
  return std::string(buf, ptr);
}

template <class T>
std::optional<T> parse_float(std::string_view s) {
  T v{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up, as for integers. from_chars also takes "inf" and "nan", so a
  // result need not be finite.
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<bool> PersistCodec<bool>::decode(std::string_view s) {
  if (s == "1") return true;
  if (s == "0") return false;
  return std::nullopt;
}
std::string PersistCodec<int32_t>::encode(int32_t v) { return std::to_string(v); }
std::optional<int32_t> PersistCodec<int32_t>::decode(std::string_view s) { return parse_integer<int32_t>(s); }
std::string PersistCodec<int64_t>::encode(int64_t v) { return std::to_string(v); }
std::optional<int64_t> PersistCodec<int64_t>::decode(std::string_view s) { return parse_integer<int64_t>(s); }
std::string PersistCodec<uint64_t>::encode(uint64_t v) { return std::to_string(v); }
std::optional<uint64_t> PersistCodec<uint64_t>::decode(std::string_view s) { return parse_integer<uint64_t>(s); }
std::string PersistCodec<float>::encode(float v) { return format_float(v); }
std::optional<float> PersistCodec<float>::decode(std::string_view s) { return parse_float<float>(s); }
std::string PersistCodec<double>::encode(double v) { return format_float(v); }
std::optional<double> PersistCodec<double>::decode(std::string_view s) { return parse_float<double>(s); }
std::string PersistCodec<Vec2>::encode(Vec2 v) { return format_float(v.x) + "," + format_float(v.y); }
std::optional<Vec2> PersistCodec<Vec2>::decode(std::string_view s) {
  const size_t comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = parse_float<float>(s.substr(0, comma));
  // The split is at the first comma, so "1,2,3" leaves "2,3" for y, which fails on its trailing
  // text.
  auto y = parse_float<float>(s.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Vec2{*x, *y};
}

std::string escape_persisted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, because where char is signed the bytes of UTF-8 text would be negative, pass the <
  // 0x20 test and be escaped.
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      // Four characters and the terminating zero: byte 0x09 becomes \x09.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> unescape_persisted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const char e = text[++i];
    if (e == '\\') {
      out += '\\';
    } else if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      // i stands on the x here, so both digits exist only if i + 2 is still inside the text; "\x4"
      // falls through to the failure below.
      out += '\r';
    } else if (e == 'x' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      // Steps onto the second digit; the loop's own increment then moves past it.
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string Memory::write_persisted() const {
  std::string out;
  for (const auto& [key, value] : persisted_) {
    char id_hex[17];
    // Zero padding to 16 digits matters: the reader expects the first space at index 16.
    std::snprintf(id_hex, sizeof id_hex, "%016llx", static_cast<unsigned long long>(key.first));
    out += id_hex;
    out += ' ';
    // The tag is written unescaped, so it must hold no space or line break. The value may hold
    // spaces, since the reader splits at the first two only.
    out += key.second;
    out += ' ';
    out += escape_persisted(value);
    out += '\n';
  }
  return out;
}

void Memory::read_persisted_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const size_t first = line.find(' ');
  // Also turns away empty lines and lines without a space, where find gives npos.
  if (first != 16) return;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return;
  uint64_t id = 0;
  auto [ptr, ec] = std::from_chars(line.data(), line.data() + 16, id, 16);
  // All 16 characters must be hex digits, and id 0 is refused.
  if (ec != std::errc() || ptr != line.data() + 16 || id == 0) return;
  const std::string tag(line.substr(first + 1, second - first - 1));
  auto value = unescape_persisted(line.substr(second + 1));
  if (!value) return;
  // A later line for the same id and tag replaces the earlier one. Tags are not checked against
  // the codecs, so a line with an unknown tag is kept and written out again.
  persisted_[{id, tag}] = std::move(*value);
}

}  // namespace orvik
