#pragma once
// Text maps that reach a file (descriptor fields, session metadata) iterate in
// ascending byte order of their keys: std::less<std::string> compares bytes as
// unsigned char, so std::map gives that order directly.
#include <map>
#include <string>

namespace quillon {

using TextMap = std::map<std::string, std::string>;

}  // namespace quillon
