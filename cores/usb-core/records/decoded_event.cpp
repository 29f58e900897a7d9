#include "usb-core/records/decoded_event.h"

#include <utility>

namespace quillon {

DecodedEvent new_decoded_event(const UsbTransfer& transfer, std::string_view decoder, std::string_view event,
                               std::string summary, std::string detail, DiagnosticSeverity severity) {
  DecodedEvent e;
  e.timestamp = transfer.timestamp;
  e.packetId = transfer.id;
  e.deviceKey = transfer.deviceKey;
  e.decoder = std::string(decoder);
  e.event = std::string(event);
  e.summary = std::move(summary);
  e.detail = std::move(detail);
  e.severity = severity;
  return e;
}

}  // namespace quillon
