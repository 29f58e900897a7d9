/*
 * Builds the stem in one pass over the trimmed text: utf8_next reads a code point, keeps() decides
 * whether its bytes are copied, and a run of the others adds a single '-'. Outer dashes are cut at
 * the end.
 */
#include "platform-core/dialog/file_name_stem.h"

#include <unicode/uchar.h>

#include "usb-core/text/unicode_text.h"

namespace quillon {

namespace {

// ASCII is settled here without ICU. '-' itself is not kept, so it joins the run around it and
// "a--b" gives "a-b".
bool keeps(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const int8_t category = u_charType(cp);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string file_name_stem(std::string_view text, std::string_view fallback) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  std::string stem;
  stem.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    char32_t c = 0;
    const std::size_t length = utf8_next(trimmed, pos, c);
    if (keeps(c)) {
      stem.append(trimmed.substr(pos, length));
    } else if (stem.empty() || stem.back() != '-') {
      stem.push_back('-');  // one '-' for a run: "HID+CDC" and "A — B" read as "HID-CDC", "A-B"
    }
    pos += length;
  }
  // A stem of dashes alone, or an empty one, has no first character to keep. The fallback is then
  // returned as it stands, without passing through keeps().
  const std::size_t first = stem.find_first_not_of('-');
  if (first == std::string::npos) return std::string(fallback);
  const std::size_t last = stem.find_last_not_of('-');
  return stem.substr(first, last - first + 1);
}

}  // namespace quillon
