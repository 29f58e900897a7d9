#pragma once
// Completions that carry a failure status but are a driver's ordinary
// business, not a fault: they keep their status and its explanation and are
// shown muted, yet count nowhere as errors (error counts, the Errors preset,
// next error, failed-transfer diagnostics, the brief's failures, the stop
// trigger's USB error / STALL). Any thread; pure.
#include <cstdint>

#include "usb-core/records/usb_transfer.h"

namespace quillon {

// -2 (ENOENT) and -104 (ECONNRESET): the URB was unlinked by the driver that
// submitted it (usb_kill_urb, usb_unlink_urb), as a serial driver does with
// its reads each time its tty closes. -121 (EREMOTEIO): a short read that the
// driver asked to be told about; Linux reports it only for URBs submitted
// with URB_SHORT_NOT_OK, so the status alone says the driver asked for it.
// The values cannot be Windows or macOS codes, which are far more negative.
constexpr bool is_routine_failure_status(std::int32_t status) {
  return status == -2 || status == -104 || status == -121;
}

// Only a completion can be routine: a submission refused with -2 ("no such
// endpoint") is a real fault.
inline bool is_routine_completion(const UsbTransfer& transfer) {
  return transfer.eventType == kEventCallback && transfer.status && is_routine_failure_status(*transfer.status);
}

}  // namespace quillon
