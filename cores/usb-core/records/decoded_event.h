#pragma once
// Events recognised by the class decoders, and entries of the session timeline.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usb-core/records/diagnostic.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/compact_id.h"
#include "usb-core/text/compact_text.h"
#include "usb-core/text/shared_text.h"
#include "usb-core/text/word_text.h"

namespace quillon {

// A session holds one for every report and command the decoders recognise
// (hundreds of thousands in a long capture): its texts are held in eight
// bytes each, the ids as numbers, the decoder's name as a known word and the
// event's name shared by all events of that name.
struct DecodedEvent {
  CompactId id;  // empty until a capture source numbers it "ev-N"
  CompactTimestamp timestamp;  // shared with the transfer it was decoded from
  CompactId packetId;
  SharedText deviceKey;
  WordText decoder;   // "cdc", "mass-storage", "uvc" or "hid"
  SharedText event;   // e.g. "AT Command"
  SharedText summary;
  SharedText detail;
  DiagnosticSeverity severity = DiagnosticSeverity::Info;

  bool operator==(const DecodedEvent&) const = default;
};

struct TimelineEvent {
  std::string id;  // e.g. "tl-1"
  std::string timestamp;
  DiagnosticSeverity severity = DiagnosticSeverity::Info;
  std::string label;
  std::optional<std::string> details;
  std::vector<EvidenceRef> related;

  bool operator==(const TimelineEvent&) const = default;
};

// An event tied to `transfer` (its timestamp, id and device key), with an empty id.
DecodedEvent new_decoded_event(const UsbTransfer& transfer, std::string_view decoder, std::string_view event,
                               std::string summary, std::string detail, DiagnosticSeverity severity);

}  // namespace quillon
