#pragma once
// The platform a device or capture source belongs to.
#include <array>
#include <cstdint>
#include <string_view>

#include "usb-core/records/enum_text.h"

namespace quillon {

enum class HostPlatform : std::uint8_t { Linux, Windows, Macos, Unknown };

template <>
struct EnumTexts<HostPlatform> {
  static constexpr std::array<std::string_view, 4> json{"linux", "windows", "macos", "unknown"};
};

}  // namespace quillon
