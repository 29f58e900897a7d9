#pragma once
// A URB event as the capture sources hand it to the session: the transfer and
// a preview of its first payload bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "usb-core/records/usb_transfer.h"
#include "usb-core/records/usbmon_header.h"
#include "usb-core/text/payload_preview.h"

namespace quillon {

inline constexpr std::size_t kPayloadPreviewLimit = PayloadPreview::kMaxBytes;

// The transfer may lend its tail padding: the small fields live there.
struct PreviewedTransfer {
  [[no_unique_address]] UsbTransfer transfer;  // id and dataRef already assigned
  bool payloadTruncated : 1 = false;           // n > 96
  // A failed completion that is no error by more than its status: the
  // session excused the row it completes (a STALL the request allows, a
  // completion of the device's unplug). Set by the session, never by a
  // capture source. A live session's file keeps the marks (its capture
  // judged them with what only the capture knew); any other file's load
  // settles again.
  bool failureExcused : 1 = false;
  // The other way round: a completion whose routine status (the host's
  // cancel) is an error by its row's verdict, a control request that timed
  // out. Set and kept as `failureExcused` is.
  bool failureAccused : 1 = false;
  std::uint16_t payloadPreviewLength = 0;      // min(n, 96)
  PayloadPreview payloadPreview;               // hex and ASCII previews of the first min(n, 96) bytes
  UsbmonHeaderFields usbmonHeader;             // the capture interface and usbmon fields, for the pcapng export

  bool operator==(const PreviewedTransfer&) const = default;
};

}  // namespace quillon
