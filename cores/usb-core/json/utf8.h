#pragma once
// UTF-8 validity. Texts from outside (sysfs values, paths, file metadata) are
// made valid where they enter so that every text we write is UTF-8 and every
// JSON text we write reads back.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

// Length of the valid prefix of `text` (text.size() when all of it is valid).
std::size_t valid_utf8_prefix(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

// `text` with every invalid byte sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace quillon
