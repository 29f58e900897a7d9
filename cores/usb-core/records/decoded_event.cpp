#include "usb-core/records/decoded_event.h"

#include <utility>

namespace quillon {
namespace {

// Decoders name their events from a few literals ("Input Report", "AT
// Command"): the names last made on this thread are handed out again, so
// that the events of a long capture share them.
SharedText event_name(std::string_view name) {
  thread_local RecentTexts<16> recent;
  return recent.get(name);
}

}  // namespace

DecodedEvent new_decoded_event(const UsbTransfer& transfer, std::string_view decoder, std::string_view event,
                               std::string summary, std::string detail, DiagnosticSeverity severity) {
  DecodedEvent e;
  e.timestamp = transfer.timestamp;
  e.packetId = transfer.id;
  e.deviceKey = transfer.deviceKey;
  e.decoder = decoder;
  e.event = event_name(event);
  // Details repeat from event to event ("Interrupt transfer payload (8
  // bytes)"), and so do many summaries.
  thread_local RecentTexts<8> recent_summaries;
  thread_local RecentTexts<8> recent_details;
  e.summary = recent_summaries.get(summary);
  e.detail = recent_details.get(detail);
  e.severity = severity;
  return e;
}

}  // namespace quillon
