#pragma once
// Session totals: event counts, failed completions, the bytes the session's
// transactions moved, throughput, counts per transfer type and the busiest
// endpoints. Events are counted here; the bytes are the transactions' (the
// paired rows'), summed per endpoint label by the caller, so that every byte
// figure is the sum of what the rows read.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What a capture's events count, in capture order: every event, the failed
// completions by what their status alone says, the events of each transfer
// type and of each endpoint label.
struct TransferEventCounts {
  std::uint64_t packets = 0;
  std::uint64_t errors = 0;
  std::array<std::uint64_t, 5> perType{};  // by UsbTransferType
  std::vector<EndpointStat> endpoints;     // label and events (bytes 0), in the order first met
};

TransferEventCounts count_transfer_events(std::span<const UsbTransfer> transfers);
// The same over transfers held elsewhere (inside previewed transfers, for
// instance), without copying them.
TransferEventCounts count_transfer_events(std::span<const UsbTransfer* const> transfers);

// What the transactions on one endpoint label moved, summed.
struct EndpointBytes {
  std::string endpoint;
  std::uint64_t bytes = 0;

  bool operator==(const EndpointBytes&) const = default;
};

// The statistics of counted events whose transactions moved `moved`: the
// total is the sum of the endpoints' bytes. `start` and `end` are RFC 3339
// texts (an absent or unreadable end means now) and only set the throughput.
TransferStatistics make_transfer_statistics(const TransferEventCounts& events, std::span<const EndpointBytes> moved,
                                            std::string_view start, std::optional<std::string_view> end);

// `bytes` × 8 over the seconds from `start` to `end`; 0 when no duration is
// known or it is 0.
double throughput_bps(std::uint64_t bytes, std::string_view start, std::optional<std::string_view> end);

// The busiest endpoints: by bytes, then by events, then by label; at most
// kTopEndpointLimit. Labels are distinct.
std::vector<EndpointStat> busiest_endpoints(std::vector<EndpointStat> endpoints);

}  // namespace quillon
