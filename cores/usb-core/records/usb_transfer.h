#pragma once
// One URB event of a capture and the control setup packet it may carry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/records/enum_text.h"
#include "usb-core/text/compact_id.h"
#include "usb-core/text/compact_text.h"
#include "usb-core/text/shared_text.h"
#include "usb-core/text/word_text.h"

namespace quillon {

enum class UsbTransferType : std::uint8_t { Control, Bulk, Interrupt, Isochronous, Unknown };
enum class UsbDirection : std::uint8_t { In, Out, Unknown };

template <>
struct EnumTexts<UsbTransferType> {
  static constexpr std::array<std::string_view, 5> json{"control", "bulk", "interrupt", "isochronous", "unknown"};
  static constexpr std::array<std::string_view, 5> display{"Control", "Bulk", "Interrupt", "Isochronous", "Unknown"};
};
template <>
struct EnumTexts<UsbDirection> {
  static constexpr std::array<std::string_view, 3> json{"in", "out", "unknown"};
  static constexpr std::array<std::string_view, 3> display{"In", "Out", "Unknown"};
};

constexpr std::string_view display_transfer_type(UsbTransferType value) {
  const auto i = static_cast<std::size_t>(value);
  return i < 5 ? EnumTexts<UsbTransferType>::display[i] : std::string_view{};
}
constexpr std::string_view display_direction(UsbDirection value) {
  const auto i = static_cast<std::size_t>(value);
  return i < 3 ? EnumTexts<UsbDirection>::display[i] : std::string_view{};
}

// The eight setup bytes of a control request; words are little-endian on the wire.
struct UsbSetupPacket {
  std::uint8_t bmRequestType = 0;
  std::uint8_t bRequest = 0;
  std::uint16_t wValue = 0;
  std::uint16_t wIndex = 0;
  std::uint16_t wLength = 0;

  bool operator==(const UsbSetupPacket&) const = default;
};

// Texts of `eventType` the capture and import paths produce. The field is an
// open text: readers accept any value.
inline constexpr std::string_view kEventSubmission = "submission";
inline constexpr std::string_view kEventCallback = "callback";
inline constexpr std::string_view kEventSubmitError = "submit-error";
inline constexpr std::string_view kEventOther = "event";

// The eight-byte fields come first and the small ones share the last words,
// leaving the tail free for a record that embeds this one: a session holds a
// million of these.
struct UsbTransfer {
  CompactId id;           // "packet-N"
  CompactTimestamp timestamp;  // RFC 3339, UTC
  CompactUrbId urbId;          // lower-case hex of the source's request id
  WordText eventType;     // "submission", "callback", "submit-error" or "event"
  SharedText deviceKey;   // few distinct values: converters hand out shared copies
  SharedText endpointLabel;  // e.g. "0x81 IN"
  std::uint64_t requestedLength = 0;
  std::uint64_t actualLength = 0;
  std::uint64_t capturedLength = 0;
  OptionalCompactId dataRef;  // "payload-N"; present only when bytes were captured
  std::optional<std::int32_t> status;  // Linux errno (negative) or Windows USBD status
  std::optional<UsbSetupPacket> setup;
  std::optional<std::uint16_t> bus;
  std::optional<std::uint16_t> address;
  UsbDirection direction = UsbDirection::Unknown;
  std::uint8_t endpoint = 0;  // bit 7: device to host; bits 0-3: endpoint number
  UsbTransferType transferType = UsbTransferType::Unknown;

  bool operator==(const UsbTransfer&) const = default;
};

// Whether the record ends its request: its completion, or the host refusing
// the submission.
inline bool is_completion_record(const UsbTransfer& t) {
  return t.eventType == kEventCallback || t.eventType == kEventSubmitError;
}

}  // namespace quillon
