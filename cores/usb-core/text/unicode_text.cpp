/*
 * Decodes, trims, case-maps, measures and escapes UTF-8 text, going on past malformed bytes
 * instead of failing. Decoding goes through utf8_next, which hands anything but ASCII to
 * utf8_next_multibyte; a bad byte counts as one character. Case mapping searches tables of runs
 * and writes the result back with utf8_append. Escaping alternates between finding the next
 * character to escape and copying the clean stretch before it. No state is kept between calls.
 */
#include "usb-core/text/unicode_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quillon {

bool is_unicode_whitespace(char32_t c) {
  if (c <= 0x7F) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC. A failure
// consumes one byte only, so a good character after a broken one is still found. Callers tell it
// from a real U+FFFD, which takes three bytes, by the length 1.
std::size_t utf8_next_multibyte(std::string_view text, std::size_t pos, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  const std::size_t left = text.size() - pos;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // `min` is the smallest code point that needs this length: C0 80 would decode to 0, below 0x80,
  // and is refused further down as overlong.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  // A stray continuation byte matches no lead pattern and leaves `len` at 0. The second test keeps
  // the loop below inside the text.
  if (len == 0 || left < len) {
    out = 0xFFFD;
    return 1;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out = 0xFFFD;
    return 1;
  }
  out = cp;
  return len;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Plain ASCII at both ends decides it without decoding the middle.
  const auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && ascii(first) && is_unicode_whitespace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && ascii(last - 1) && is_unicode_whitespace(static_cast<unsigned char>(text[last - 1]))) --last;
  if (first == last) return {};
  if (ascii(first) && ascii(last - 1)) return text.substr(first, last - first);

  // White space may be multibyte here, so decode from the front and keep the start of the first
  // and the end of the last other character. For C2 A0 61 C2 A0 that is 2 and 3, leaving "a". If
  // there is none, `begin` stays at the size and `end` at 0.
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = utf8_next(text, pos, c);
    if (!is_unicode_whitespace(c)) {
      if (begin == text.size()) begin = pos;
      end = pos + len;
    }
    pos += len;
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

namespace {

// Runs of code points that move by the same distance to their upper-case
// (or lower-case) letter: every code point from first to last, or every
// second one.
struct CaseRun {
  char32_t first;
  char32_t last;
  int32_t distance;
  uint8_t step;
};

// Both tables must be sorted by `first` without overlaps, since map_by_runs searches by halves and
// looks at one run only.
constexpr CaseRun kUpperCaseRuns[] = {
#include "usb-core/text/upper_case_table.inc"
};

constexpr CaseRun kLowerCaseRuns[] = {
#include "usb-core/text/lower_case_table.inc"
};

template <std::size_t N>
char32_t map_by_runs(const CaseRun (&runs)[N], char32_t c) {
  // The last run starting at or before c.
  const auto* it = std::upper_bound(std::begin(runs), std::end(runs), c,
                                    [](char32_t v, const CaseRun& run) { return v < run.first; });
  if (it == std::begin(runs)) return c;
  const CaseRun& run = *std::prev(it);
  // In a run from 0x101 with step 2, 0x102 is 1 past the start, leaves a remainder and stays
  // unchanged.
  if (c > run.last || (c - run.first) % run.step != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run.distance);
}

// `text` with every character mapped by `map`; malformed bytes kept.
template <class Map>
std::string map_characters(std::string_view text, Map map) {
  std::string out;
  // A first guess only: a mapped character can differ in length, as "ı" (two bytes) becomes "I"
  // (one).
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = utf8_next(text, pos, c);
    // A malformed byte decodes as U+FFFD and is kept as it was.
    if (c == 0xFFFD && len == 1) out += text[pos];
    else utf8_append(out, map(c));
    pos += len;
  }
  return out;
}

}  // namespace

char32_t unicode_simple_upper(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 0x20 : c;
  return map_by_runs(kUpperCaseRuns, c);
}

char32_t unicode_simple_lower(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
  return map_by_runs(kLowerCaseRuns, c);
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string unicode_upper(std::string_view text) { return map_characters(text, unicode_simple_upper); }

std::string unicode_lower(std::string_view text) { return map_characters(text, unicode_simple_lower); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  std::size_t n = 0;
  // ASCII is counted without decoding; the second loop goes on with the same `n` and `pos`, so a
  // cut never splits a valid character.
  for (; n < count && pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80; ++n) ++pos;
  for (; n < count && pos < text.size(); ++n) {
    char32_t c;
    pos += utf8_next(text, pos, c);
  }
  return text.substr(0, pos);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    char32_t c;
    pos += utf8_next(text, pos, c);
  }
  return n;
}

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool is_escaped_code_point(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The character at `pos`: its length in bytes, and whether it is written as
// an escape (`code` then holds the byte for "\xNN", or the code point).
struct ScannedChar {
  std::size_t length = 1;
  bool escaped = false;
  bool byte = false;
  char32_t code = 0;
};

ScannedChar scan_char(std::string_view text, std::size_t pos, LineBreaks breaks) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b >= 0x20 && b < 0x7F) return {};
  if (b < 0x80) {
    const bool kept = breaks == LineBreaks::Keep && (b == '\t' || b == '\n' || b == '\r');
    return {1, !kept, true, b};
  }
  char32_t c = 0;
  const std::size_t length = utf8_next_multibyte(text, pos, c);
  if (c == 0xFFFD && length == 1) return {1, true, true, b};  // not UTF-8
  return {length, is_escaped_code_point(c), false, c};
}

// Whether any of eight bytes is a control or not ASCII (below 0x20, or 0x7F
// and above): plain text is passed over a word at a time, since every
// export row goes through here.
bool word_needs_look(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // Subtracting 0x20 sets the high bit of a smaller byte. A borrow can wrongly flag the byte
  // above, but it starts only in a byte that is itself below 0x20, so the answer for the word
  // holds.
  const std::uint64_t below_space = (w - 0x20 * kOnes) & ~w & kHighs;
  const std::uint64_t del_or_high = ((w + kOnes) | w) & kHighs;  // a carry comes only out of 0xFF, itself flagged
  return (below_space | del_or_high) != 0;
}

// Position of the first character at or after `from` to escape; the size
// when there is none.
std::size_t first_escaped(std::string_view text, std::size_t from, LineBreaks breaks) {
  std::size_t i = from;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, text.data() + i, 8);
      // A skipped word is pure ASCII, so `i` stays on a character boundary. A flagged one is
      // merely looked at: one character is scanned, then the word test is tried again from there.
      if (!word_needs_look(w)) {
        i += 8;
        continue;
      }
    }
    const ScannedChar c = scan_char(text, i, breaks);
    if (c.escaped) return i;
    i += c.length;
  }
  return text.size();
}

void append_escape(std::string& out, const ScannedChar& c) {
  if (c.byte) {
    out += "\\x";
    out += kHexUpper[(c.code >> 4) & 0x0F];
    out += kHexUpper[c.code & 0x0F];
    return;
  }
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(c.code >> shift) & 0x0F];
}

void append_escaped_from(std::string& out, std::string_view text, std::size_t from, LineBreaks breaks) {
  // `run` is the start of what is not yet written. For "a", tab, "b" with breaks escaped: "a" is
  // copied, "\x09" added, `run` becomes 2, and the tail "b" follows after the loop.
  std::size_t run = from;
  for (std::size_t i = first_escaped(text, from, breaks); i < text.size(); i = first_escaped(text, run, breaks)) {
    const ScannedChar c = scan_char(text, i, breaks);
    out.append(text.substr(run, i - run));
    append_escape(out, c);
    run = i + c.length;
  }
  out.append(text.substr(run));
}

}  // namespace

void append_escaped_controls(std::string& out, std::string_view text, LineBreaks breaks) {
  append_escaped_from(out, text, 0, breaks);
}

std::string escape_control_characters(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  append_escaped_from(out, text, 0, breaks);
  return out;
}

// The result points into `text` or `scratch`, so both must outlive it, and `text` must not lie in
// `scratch`, which is overwritten while `text` is still being read.
std::string_view escaped_controls_view(std::string_view text, std::string& scratch, LineBreaks breaks) {
  const std::size_t first = first_escaped(text, 0, breaks);
  if (first == text.size()) return text;
  scratch.assign(text.substr(0, first));
  append_escaped_from(scratch, text, first, breaks);
  return scratch;
}

}  // namespace quillon
