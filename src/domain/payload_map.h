#pragma once
// Payload bytes of a session's URB events, keyed by packet id ("packet-N").
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon {

using PayloadBytes = std::vector<std::uint8_t>;
using PayloadMap = std::unordered_map<std::string, PayloadBytes>;

}  // namespace quillon
