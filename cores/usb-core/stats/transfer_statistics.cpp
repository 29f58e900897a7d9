#include "usb-core/stats/transfer_statistics.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "usb-core/text/elapsed.h"

namespace quillon {
namespace {

bool is_completion(const UsbTransfer& t) {
  return t.eventType == kEventCallback || t.eventType == kEventSubmitError;
}

struct EndpointCount {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
};

template <class Get>
TransferStatistics compute(std::size_t count, Get get, std::string_view start,
                           std::optional<std::string_view> end) {
  // URBs that complete within the list: their submissions count no bytes, so
  // a transaction's payload is counted once.
  std::unordered_set<std::string_view> completed;
  completed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const UsbTransfer& t = get(i);
    if (!t.urbId.empty() && is_completion(t)) completed.insert(t.urbId);
  }

  TransferStatistics stats;
  std::uint64_t per_type[5] = {};
  std::unordered_map<std::string_view, EndpointCount> endpoints;
  for (std::size_t i = 0; i < count; ++i) {
    const UsbTransfer& t = get(i);
    const auto type_index = static_cast<std::size_t>(t.transferType);
    if (type_index < 5) ++per_type[type_index];
    if (is_failed_completion(t)) ++stats.errorCount;
    std::uint64_t bytes = std::max(t.actualLength, t.capturedLength);
    if (t.eventType == kEventSubmission && !t.urbId.empty() && completed.contains(t.urbId)) {
      bytes = 0;
    }
    auto& ep = endpoints[t.endpointLabel];
    ep.packets += 1;
    ep.bytes += bytes;
    stats.totalBytes += bytes;
  }
  stats.totalPackets = count;
  for (std::size_t i = 0; i < 5; ++i) {
    if (per_type[i] != 0) {
      stats.transferTypes[std::string(json_text(static_cast<UsbTransferType>(i)))] = per_type[i];
    }
  }

  if (auto ms = measure_elapsed_ms(start, end); ms && *ms != 0) {
    stats.throughputBps = static_cast<double>(stats.totalBytes) * 8.0 / (static_cast<double>(*ms) / 1000.0);
  }

  // Labels are distinct, so ordering by (bytes desc, packets desc, label asc)
  // is the stable sort of the label-ordered list by bytes and packets.
  std::vector<EndpointStat> ranked;
  ranked.reserve(endpoints.size());
  for (const auto& [label, c] : endpoints) {
    ranked.push_back(EndpointStat{std::string(label), c.packets, c.bytes});
  }
  std::sort(ranked.begin(), ranked.end(), [](const EndpointStat& a, const EndpointStat& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    if (a.packets != b.packets) return a.packets > b.packets;
    return a.endpoint < b.endpoint;
  });
  if (ranked.size() > kTopEndpointLimit) ranked.resize(kTopEndpointLimit);
  stats.topEndpoints = std::move(ranked);
  return stats;
}

}  // namespace

bool is_failed_completion(const UsbTransfer& transfer) {
  return is_completion(transfer) && transfer.status && *transfer.status < 0;
}

TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
  return compute(
      transfers.size(), [&](std::size_t i) -> const UsbTransfer& { return transfers[i]; }, start, end);
}

TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer* const> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
  return compute(
      transfers.size(), [&](std::size_t i) -> const UsbTransfer& { return *transfers[i]; }, start, end);
}

}  // namespace quillon
