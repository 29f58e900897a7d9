#pragma once
// Session totals over URB events (not transactions): event and byte counts,
// failed completions, throughput, counts per transfer type and the busiest
// endpoints.
#include <optional>
#include <span>
#include <string_view>

#include "usb-core/records/statistics.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/stats/completion_verdict.h"

namespace quillon {

inline constexpr std::size_t kTopEndpointLimit = 8;

// A completion whose status alone says it failed: Linux error numbers and,
// read as signed values, Windows USBD and macOS error codes, but not what the
// status alone excuses (completion_verdict.h). A STALL the specification
// allows, a device that stopped answering before it went away, and a control
// request whose cancel came after it timed out need more than the event: the
// session settles those afterwards. Inline because every
// event of a capture is asked; the status test comes first, as most events
// carry none or a non-negative one.
inline bool is_failed_completion(const UsbTransfer& transfer) {
  return transfer.status && *transfer.status < 0 &&
         is_completion_record(transfer) &&
         is_fault(completion_verdict(transfer));
}

// `transfers` in capture order; `start` and `end` are RFC 3339 texts (an
// absent or unreadable end means now) and only set the throughput. Bytes
// count once per transfer, on its completion when the list holds one; a
// Windows write counts as its row reads (completion_bytes).
TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end);

// The same over transfers held elsewhere (inside previewed transfers, for
// instance), without copying them.
TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer* const> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end);

}  // namespace quillon
