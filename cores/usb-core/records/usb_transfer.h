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

// A record of a Windows capture: its request ids are IRPs, which Windows
// reuses, and a control transfer completes in two records.
inline bool windows_record(const UsbTransfer& transfer) {
  return transfer.deviceKey.view().starts_with("windows:");
}

// Whether a Windows status reports success; as Windows itself reads them, a
// status below zero is an error and any other is not.
inline bool windows_success(const std::optional<std::int32_t>& status) { return status && *status >= 0; }

// Whether a completion of a transfer going `direction` recorded nothing of
// what was sent. A Windows capture writes an OUT transfer's bytes with its
// submission, and a completion that carries none and no count of them: its
// data length of 0 is what follows its header, not what went out. Such a
// completion says only its status and time. (Older captures write a control
// OUT's data stage as a completion of its own that carries the bytes sent:
// that one says what it sent.)
inline bool completion_counts_nothing_sent(const UsbTransfer& completion, UsbDirection direction) {
  return direction == UsbDirection::Out && completion.actualLength == 0 && completion.capturedLength == 0 &&
         windows_record(completion);
}

// Where the bytes a transfer moved are read, by its completion.
enum class CompletionBytes : std::uint8_t {
  Own,         // the completion's own count: the larger of its actualLength and capturedLength
  Submission,  // all its submission carried: a Windows write that succeeded
  Unknown,     // no one knows how much went: a Windows write that failed or has no status; counts none
};

// The one rule by which the rows, the totals, the lanes and the pcapng export
// read a completion's bytes; `direction` is its transfer's (its submission's
// where it has one).
inline CompletionBytes completion_bytes(const UsbTransfer& completion, UsbDirection direction) {
  if (!completion_counts_nothing_sent(completion, direction)) return CompletionBytes::Own;
  return windows_success(completion.status) ? CompletionBytes::Submission : CompletionBytes::Unknown;
}

}  // namespace quillon
