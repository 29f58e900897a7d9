#pragma once
// Small UTF-8 helpers shared by the text comparisons (filter, trigger) and the
// summaries: Unicode white space, ASCII-only lower case, Unicode upper case
// (the kit's eyebrow lines) and lower case (the kit's select filter), cutting
// a text after a number of characters rather than bytes, and the escaping of
// control characters that every text export applies to a session's texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

std::size_t utf8_next_multibyte(std::string_view text, std::size_t pos, char32_t& out);

// Decodes one code point at `pos` (< text.size()); returns its length in bytes
// (at least 1). A malformed sequence counts as one code point of one byte (U+FFFD).
inline std::size_t utf8_next(std::string_view text, std::size_t pos, char32_t& out) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    out = b;
    return 1;
  }
  return utf8_next_multibyte(text, pos, out);
}

// `text` without leading and trailing Unicode white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// Lower-cases the letters A to Z only; every other byte is kept as it is.
std::string ascii_lower(std::string_view text);
inline char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The Unicode simple upper-case mapping of `c` (the same in every locale,
// one code point for one: "ß" stays as it is); `c` itself when it has none.
char32_t unicode_simple_upper(char32_t c);

// `text` with every character mapped by unicode_simple_upper; malformed
// UTF-8 bytes are kept as they are.
std::string unicode_upper(std::string_view text);

// The Unicode simple lower-case mapping of `c` (locale-free, one code point
// for one: "İ" becomes "i"); `c` itself when it has none.
char32_t unicode_simple_lower(char32_t c);

// `text` with every character mapped by unicode_simple_lower; malformed
// UTF-8 bytes are kept as they are.
std::string unicode_lower(std::string_view text);

// Appends `c` to `out` in UTF-8.
void utf8_append(std::string& out, char32_t c);

// The first `count` characters (code points) of `text`.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// Number of characters (code points) in `text`.
std::size_t utf8_length(std::string_view text);

// Whether escape_control_characters keeps tab, line feed and carriage return
// (a format whose fields may hold them) or escapes them like the others.
enum class LineBreaks : std::uint8_t { Escape, Keep };

// `text` with the characters that would act rather than show written as
// visible escapes, so that a note, a device string or a file title can
// neither drive a terminal, reorder the line it is on nor make the file
// binary: C0 controls, DEL and bytes that are not UTF-8 as "\xNN"; C1
// controls, the line and paragraph separators (U+2028, U+2029) and the
// bidirectional marks, embeddings, overrides and isolates as "\uNNNN".
// Everything else is kept as it is, backslashes included.
std::string escape_control_characters(std::string_view text, LineBreaks breaks = LineBreaks::Escape);
void append_escaped_controls(std::string& out, std::string_view text, LineBreaks breaks = LineBreaks::Escape);

// `text` itself when it has nothing to escape, else its escaped form built in
// `scratch`: no copy for the common case.
std::string_view escaped_controls_view(std::string_view text, std::string& scratch,
                                       LineBreaks breaks = LineBreaks::Escape);

}  // namespace quillon
