#pragma once
// A finding for every completion that came back with an error status.
#include <vector>

#include "usb-core/records/diagnostic.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Empty unless the event is a failed completion; then one error finding that
// points at the event.
std::vector<Diagnostic> diagnose_failed_transfer(const UsbTransfer& transfer);

}  // namespace quillon
