#include "usb-core/text/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace("  a b \t\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\u00a0\u2003x\u3000\u2028"), "x");
  EXPECT_EQ(trim_unicode_whitespace("\u0085 \u202f"), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  // Not white space: zero-width space, middle dot.
  EXPECT_EQ(trim_unicode_whitespace("\u200b\u00b7"), "\u200b\u00b7");
  // A stray continuation byte is kept as text, not trimmed or split.
  EXPECT_EQ(trim_unicode_whitespace(" \x80 "), "\x80");
}

TEST(UnicodeText, LowerCasesAsciiOnly) {
  EXPECT_EQ(ascii_lower("Bulk IN \u00c9\u0130 0X81"), "bulk in \u00c9\u0130 0x81");
}

TEST(UnicodeText, UpperCasesEveryCasedScriptOneCharacterForOne) {
  struct Case {
    const char* text;
    const char* upper;
  };
  const Case cases[] = {
      {"décodé", "DÉCODÉ"},
      {"журнал", "ЖУРНАЛ"},
      {"Ёлка ґанок", "ЁЛКА ҐАНОК"},
      {"λόγος", "ΛΌΓΟΣ"},              // the final sigma too
      {"ÿ ı ǆ ǅ", "Ÿ I Ǆ Ǆ"},          // letters whose capital lies far away, titlecase digraphs
      {"ἀρχή ᾳ", "ἈΡΧΉ ᾼ"},            // polytonic Greek; the iota subscript keeps one code point
      {"աբգ", "ԱԲԳ"},                  // Armenian
      {"ꭰ ａｂ", "Ꭰ ＡＢ"},             // Cherokee small letters, full-width Latin
      {"\U00010428\U0001E922", "\U00010400\U0001E900"},  // Deseret, Adlam: four-byte letters
      {"ß ﬁ 数据 42_x", "ß ﬁ 数据 42_X"},  // no one-character capital: kept
      {"a\xff" "b\xc3", "A\xff" "B\xc3"},    // malformed bytes pass through
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_upper(c.text), c.upper) << c.text;
  EXPECT_EQ(unicode_simple_upper(U'\u00b5'), U'\u039c');  // micro sign → capital mu
  EXPECT_EQ(unicode_simple_upper(U'Z'), U'Z');
  EXPECT_EQ(unicode_simple_upper(U'\U0010FFFF'), U'\U0010FFFF');
}

TEST(UnicodeText, LowerCasesEveryCasedScriptOneCharacterForOne) {
  struct Case {
    const char* text;
    const char* lower;
  };
  const Case cases[] = {
      {"BULK Ärger ÉCOLE", "bulk ärger école"},
      {"ЗАГРУЗКА Ёлка", "загрузка ёлка"},
      {"ΛΌΓΟΣ", "λόγοσ"},                // no final-sigma context in a simple mapping
      {"İ Ÿ ǅ Ǆ", "i ÿ ǆ ǆ"},             // dotted capital I, letters whose small form lies far away
      {"ԱԲԳ Ꭰ ＡＢ", "աբգ ꭰ ａｂ"},         // Armenian, Cherokee, full-width Latin
      {"\U00010400\U0001E900", "\U00010428\U0001E922"},  // Deseret, Adlam
      {"ẞ 数据 42_X", "ß 数据 42_x"},
      {"A\xff" "B\xc3", "a\xff" "b\xc3"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
  EXPECT_EQ(unicode_simple_lower(U'\u2126'), U'\u03c9');  // ohm sign → small omega
  EXPECT_EQ(unicode_simple_lower(U'a'), U'a');
  EXPECT_EQ(unicode_simple_lower(U'\U0010FFFF'), U'\U0010FFFF');
}

TEST(UnicodeText, CountsCharactersNotBytes) {
  const std::string text = "a\u00b7b\u2192c";  // 1 + 2 + 1 + 3 + 1 bytes
  EXPECT_EQ(utf8_length(text), 5u);
  EXPECT_EQ(utf8_prefix(text, 2), "a\u00b7");
  EXPECT_EQ(utf8_prefix(text, 4), "a\u00b7b\u2192");
  EXPECT_EQ(utf8_prefix(text, 50), text);
  // A truncated sequence at the end counts byte by byte and is never split further.
  EXPECT_EQ(utf8_length("ab\xe2\x86"), 4u);
}

TEST(UnicodeText, EscapesControlAndBidiCharacters) {
  struct Case {
    std::string text;
    std::string escaped;  // LineBreaks::Escape
    std::string kept;     // LineBreaks::Keep
  };
  const Case cases[] = {
      {"plain \xC2\xB7 text \xE7\xAB\xAF \\x1B", "plain \xC2\xB7 text \xE7\xAB\xAF \\x1B",
       "plain \xC2\xB7 text \xE7\xAB\xAF \\x1B"},
      {"\x1B[2J\x1B]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"tab\tline\nfeed\rdel\x7F", "tab\\x09line\\x0Afeed\\x0Ddel\\x7F", "tab\tline\nfeed\rdel\\x7F"},
      {"csi \xC2\x9B" "31m \xC2\x85nel", "csi \\u009B31m \\u0085nel", "csi \\u009B31m \\u0085nel"},
      {"exe.\xE2\x80\xAEtxt", "exe.\\u202Etxt", "exe.\\u202Etxt"},
      {"\xE2\x81\xA6iso\xE2\x81\xA9 \xE2\x80\x8Frlm \xE2\x80\x8E\xD8\x9C \xE2\x80\xAA",
       "\\u2066iso\\u2069 \\u200Frlm \\u200E\\u061C \\u202A", "\\u2066iso\\u2069 \\u200Frlm \\u200E\\u061C \\u202A"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "line\\u2028sep\\u2029para", "line\\u2028sep\\u2029para"},
      // Bytes that are not UTF-8 (a lone continuation, a cut or overlong
      // sequence, a surrogate); a real U+FFFD stays.
      {"bad \x9B byte \xEF\xBF\xBD", "bad \\x9B byte \xEF\xBF\xBD", "bad \\x9B byte \xEF\xBF\xBD"},
      {"cut \xE2\x80", "cut \\xE2\\x80", "cut \\xE2\\x80"},
      {"\xC0\xAF \xED\xA0\x80", "\\xC0\\xAF \\xED\\xA0\\x80", "\\xC0\\xAF \\xED\\xA0\\x80"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_control_characters(c.text), c.escaped) << c.escaped;
    EXPECT_EQ(escape_control_characters(c.text, LineBreaks::Keep), c.kept) << c.kept;
    std::string scratch = "old";
    const std::string_view view = escaped_controls_view(c.text, scratch);
    EXPECT_EQ(view, c.escaped);
    // Nothing to escape: the text itself, no copy.
    if (c.escaped == c.text) {
      EXPECT_EQ(view.data(), c.text.data());
    }
    std::string appended = "> ";
    append_escaped_controls(appended, c.text, LineBreaks::Keep);
    EXPECT_EQ(appended, "> " + c.kept);
  }

  // Plain text is passed over eight bytes at a time: a character to escape
  // is found wherever it falls within or across those words.
  const std::string plain = "0123456789abcdefghijklmnopqrstu~";
  const std::pair<std::string, std::string> specials[] = {
      {"\x1F", "\\x1F"}, {"\x7F", "\\x7F"}, {"\xC2\x80", "\\u0080"}, {"\xE2\x80\xA9", "\\u2029"}, {"\xFF", "\\xFF"}};
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    for (const auto& [special, escaped] : specials) {
      const std::string text = plain.substr(0, at) + special + plain.substr(at) + special;
      EXPECT_EQ(escape_control_characters(text), plain.substr(0, at) + escaped + plain.substr(at) + escaped) << at;
    }
    const std::string kept = plain.substr(0, at) + "\xC2\xB7\t" + plain.substr(at);
    std::string scratch;
    EXPECT_EQ(escaped_controls_view(kept, scratch, LineBreaks::Keep).data(), kept.data()) << at;
  }
}

}  // namespace
}  // namespace quillon
