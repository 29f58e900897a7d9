#pragma once
// A finding for every completion that came back with an error status.
#include <cstdint>
#include <string>
#include <vector>

#include "usb-core/records/diagnostic.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Empty unless the event is a failed completion; then one error finding that
// points at the event.
std::vector<Diagnostic> diagnose_failed_transfer(const UsbTransfer& transfer);

// The error finding of a control request that timed out: the completion with
// which the host cancelled it after waiting `waited_us` (see
// is_control_timeout), pointing at that completion. Same rule as a failed
// completion's finding, so that it counts and leaves with them.
Diagnostic diagnose_timed_out_request(const UsbTransfer& completion, std::uint64_t waited_us);

// A wait in seconds with one decimal, "5.0 s".
std::string format_wait_seconds(std::uint64_t waited_us);

// "Control request timed out after 5.0 s".
std::string describe_control_timeout(std::uint64_t waited_us);

}  // namespace quillon
