#pragma once
// A file name proposed from a free text such as a session title: letters and
// digits of any script are kept, everything else becomes '-'. Any thread.
#include <string>
#include <string_view>

namespace quillon {

// The text trimmed of white space, with every run of characters that are not
// an ASCII letter, digit or '_', nor a non-ASCII letter or number (Unicode
// Alphabetic, or general category Nd, Nl or No), replaced by one '-', and a
// leading and trailing '-' removed. `fallback` when nothing is left.
std::string file_name_stem(std::string_view text, std::string_view fallback);

}  // namespace quillon
