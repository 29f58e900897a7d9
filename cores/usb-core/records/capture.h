/*
 * Plain value types for a capture's state, the request that describes it and the adapters on
 * offer, with the texts for their enums. Each EnumTexts table is indexed by the enum's numeric
 * value, so enumerators and texts must keep the same order and count. The records compare member
 * by member, which lets tests check a round trip with one comparison.
 */
#pragma once
// A capture as something that runs: its state, what it was asked to do, and
// the capture sources offered to the user.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/records/enum_text.h"
#include "usb-core/records/host_platform.h"
#include "usb-core/records/trigger_filter.h"

namespace quillon {

enum class CaptureStatus : std::uint8_t { Idle, Starting, Running, Paused, Stopped, Finished, Failed };
enum class CaptureScope : std::uint8_t { All, Device };
enum class AdapterStatus : std::uint8_t { Available, PermissionDenied, MissingDependency, RebootRequired, Unsupported };

template <>
struct EnumTexts<CaptureStatus> {
  // Position is the link to the enum: Paused is 3, so json[3] must be "paused". A new status needs
  // an entry in both tables and a new bound in display_capture_status().
  static constexpr std::array<std::string_view, 7> json{"idle",    "starting", "running", "paused",
                                                        "stopped", "finished", "failed"};
  static constexpr std::array<std::string_view, 7> display{"Idle",    "Starting", "Running", "Paused",
                                                           "Stopped", "Finished", "Failed"};
};
template <>
struct EnumTexts<CaptureScope> {
  static constexpr std::array<std::string_view, 2> json{"all", "device"};
};
template <>
struct EnumTexts<AdapterStatus> {
  static constexpr std::array<std::string_view, 5> json{"available", "permission-denied", "missing-dependency",
                                                        "reboot-required", "unsupported"};
};

constexpr std::string_view display_capture_status(CaptureStatus value) {
  const auto i = static_cast<std::size_t>(value);
  // A value outside the enum, such as one cast from a stray byte, gives an empty text instead of
  // reading past the table.
  return i < 7 ? EnumTexts<CaptureStatus>::display[i] : std::string_view{};
}

struct CaptureState {
  CaptureStatus status = CaptureStatus::Idle;
  std::string startedAt;
  // Absent is distinct from an empty string, and is written to JSON as null.
  std::optional<std::string> endedAt;
  std::optional<std::string> error;

  bool operator==(const CaptureState&) const = default;
};

struct CaptureRequest {
  std::string adapterId;  // e.g. "linux-usbmon0"
  CaptureScope scope = CaptureScope::All;
  std::optional<std::string> deviceKey;  // with scope Device
  std::optional<std::uint64_t> snaplen;
  std::optional<std::uint64_t> captureDataBytes;  // 65535 when absent
  std::optional<CaptureTrigger> trigger;          // already normalised

  bool operator==(const CaptureRequest&) const = default;
};

struct CaptureAdapter {
  std::string id;
  HostPlatform platform = HostPlatform::Unknown;
  std::string label;
  AdapterStatus status = AdapterStatus::Unsupported;
  std::string detail;  // may be empty

  bool operator==(const CaptureAdapter&) const = default;
};

}  // namespace quillon
