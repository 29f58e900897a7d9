#pragma once
// UTF-8 <-> code point helpers for report texts.
#include <string>
#include <string_view>

namespace quillon {

// Decodes UTF-8; each malformed byte sequence becomes one U+FFFD.
std::u32string decode_report_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);
std::string encode_report_utf8(std::u32string_view text);

}  // namespace quillon
