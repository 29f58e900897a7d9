#pragma once
// What the workbench remembers between runs (the settings file).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "usb-core/records/enum_text.h"

namespace quillon {

enum class ThemeMode : std::uint8_t { Dark, Light, System };
enum class TraceViewMode : std::uint8_t { Paired, RawUrbs };

template <>
struct EnumTexts<ThemeMode> {
  static constexpr std::array<std::string_view, 3> json{"dark", "light", "system"};
};
template <>
struct EnumTexts<TraceViewMode> {
  static constexpr std::array<std::string_view, 2> json{"paired", "raw-urbs"};
};

struct RecentSession {
  std::string title;
  std::string path;
  std::uint64_t openedAtEpoch = 0;  // whole seconds since the Unix epoch

  bool operator==(const RecentSession&) const = default;
};

// Default-constructed, this is the default settings value.
struct AppSettings {
  std::uint32_t schemaVersion = 1;
  ThemeMode theme = ThemeMode::Dark;
  std::string language = "en";
  TraceViewMode traceViewMode = TraceViewMode::Paired;
  bool showOscilloscope = true;
  bool followTail = true;
  bool leftSidebarOpen = true;
  std::uint64_t snaplen = 65535;
  bool autoFixUsbmon = false;
  std::vector<RecentSession> recentSessions;  // most recent first

  bool operator==(const AppSettings&) const = default;
};

}  // namespace quillon
