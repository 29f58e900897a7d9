#pragma once
// The one status notice of the workbench; a new notice replaces the old one.
#include <cstdint>
#include <string>

namespace quillon {

enum class NoticeSeverity : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

struct Notice {
  std::string title;
  std::string body;
  NoticeSeverity severity = NoticeSeverity::Info;

  bool operator==(const Notice&) const = default;
};

}  // namespace quillon
