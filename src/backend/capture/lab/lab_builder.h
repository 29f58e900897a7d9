#pragma once
// The machinery behind the built-in lab captures: a builder that turns scripted
// USB transfers into numbered URB events, decodes them as a capture would, and
// assembles the finished session. Everything is deterministic: fixed counters,
// a fixed date and the script's microsecond offsets, no clock, no randomness.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/capture_session.h"
#include "domain/payload_map.h"
#include "domain/records/session_view.h"
#include "domain/transaction/control_requests.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Request ids of a lab's transfers count up from here; the first is 88001001.
inline constexpr std::uint64_t kLabFirstUrbCounter = 0x88001000;

// Every lab event happens on this date and minute; only seconds and
// microseconds come from the script.
inline constexpr std::string_view kLabTimestampPrefix = "2026-11-28T10:15:";
inline constexpr std::string_view kLabEmptyStartedAt = "2026-11-28T10:15:00.000000Z";

struct LabCaptureBuilder {
  std::string id;  // becomes the session id
  UsbDeviceSummary device;
  std::vector<UsbTransfer> transfers;  // registration order
  std::vector<UsbDescriptorNode> descriptors;
  std::vector<DecodedEvent> decodedEvents;
  std::vector<Diagnostic> diagnostics;
  std::vector<TimelineEvent> timeline;          // appended by the scripts themselves
  std::vector<SessionAnnotation> annotations;   // appended by the scripts themselves
  std::map<std::string, PayloadBytes> payloads;  // by dataRef ("payload-N")
  // The interrupt IN endpoints the script puts on a boot-keyboard or
  // boot-mouse interface, with that boot protocol. The builder decodes each
  // transfer on its own, not through a configuration descriptor that tells
  // whose an endpoint is, so without this its reports would read as bare bytes.
  std::map<std::uint8_t, std::uint8_t> hidBootEndpoints;
  // The scripts' control requests until their callbacks: an answer is a
  // descriptor only when its request asked for one.
  OpenControlRequests requests;
  std::uint64_t packetCounter = 0;
  std::uint64_t urbCounter = kLabFirstUrbCounter;
};

LabCaptureBuilder new_lab_builder(std::string_view lab_id, UsbDeviceSummary device);

// "2026-11-28T10:15:SS.ffffffZ" for a script time in microseconds. The seconds
// are not carried into minutes; the scripts stay well below one minute.
std::string lab_timestamp(std::uint64_t time_us);

// One scripted transfer: its submission at `start_us` and its callback
// `duration_us` later, sharing the next URB id. The payload rides on the event
// that carries data on the bus (the submission for OUT, the callback for IN)
// and is dropped for an unknown direction. The endpoint's direction bit
// follows `direction` (0x00 IN is recorded as 0x80 IN). Returns the
// callback's packet id.
std::string push_lab_transfer(LabCaptureBuilder& builder, std::uint64_t start_us, std::uint64_t duration_us,
                              std::uint8_t endpoint, UsbDirection direction, UsbTransferType transfer_type,
                              std::optional<UsbSetupPacket> setup, std::uint64_t requested_length,
                              std::int32_t status, std::span<const std::uint8_t> payload);

// One URB event: numbers it, stores its payload, runs the decoders and the
// failed-transfer check, and appends it. `actual_if_empty` is the actual
// length used when the event carries no payload. Returns the event's id.
std::string register_lab_transfer(LabCaptureBuilder& builder, std::uint64_t time_us, CompactUrbId urb_id,
                                  std::string_view event_type, std::uint8_t endpoint, std::string endpoint_label,
                                  UsbDirection direction, UsbTransferType transfer_type,
                                  std::optional<UsbSetupPacket> setup, std::uint64_t requested_length,
                                  std::uint64_t actual_if_empty, std::optional<std::int32_t> status,
                                  std::span<const std::uint8_t> payload);

// The finished session: previews, paired rows, statistics and the snapshot,
// with the metadata "origin" = "built-in-lab" and "title" = `title`.
CaptureSession build_lab_session(LabCaptureBuilder builder, std::string_view title);

}  // namespace quillon
