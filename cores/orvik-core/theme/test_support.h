#pragma once
// Helpers shared by the theme tests: readable colours in failure messages and
// colours written as hexadecimal RGB.
#include <cstdint>
#include <ostream>

#include "orvik-core/host/color.h"

namespace orvik {

inline std::ostream& operator<<(std::ostream& os, const Color32& c) {
  return os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

constexpr Color32 rgb(uint32_t hex) {
  return Color32::from_rgb(static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex));
}

}  // namespace orvik
