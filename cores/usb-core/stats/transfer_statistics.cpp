/*
 * Tallies a capture's events in one pass and later joins those tallies with the bytes its
 * transactions moved. Both steps key their rows by endpoint label in an EndpointTable, and the
 * bytes stay 0 until the joining step adds them. Ranking and throughput work on the joined figures
 * and can also be called alone. No state outlives a call.
 */
#include "usb-core/stats/transfer_statistics.h"

#include <algorithm>
#include <string>
#include <utility>

#include "usb-core/stats/endpoint_table.h"
#include "usb-core/text/elapsed.h"

namespace quillon {
namespace {

// get returns a reference, which lets the list of transfers and the list of pointers share this
// loop without copying a transfer.
template <class Get>
TransferEventCounts count(std::size_t n, Get get) {
  TransferEventCounts counts;
  EndpointTable<std::uint64_t> endpoints;
  for (std::size_t i = 0; i < n; ++i) {
    const UsbTransfer& t = get(i);
    const auto type_index = static_cast<std::size_t>(t.transferType);
    // A type value past the array's five slots still counts as a packet, but under no type.
    if (type_index < counts.perType.size()) ++counts.perType[type_index];
    if (is_failed_completion(t)) ++counts.errors;
    ++endpoints.at(t.endpointLabel);
  }
  counts.packets = n;
  counts.endpoints.reserve(endpoints.entries().size());
  for (const auto& e : endpoints.entries()) counts.endpoints.push_back(EndpointStat{std::string(e.label), e.count, 0});
  return counts;
}

}  // namespace

TransferEventCounts count_transfer_events(std::span<const UsbTransfer> transfers) {
  return count(transfers.size(), [&](std::size_t i) -> const UsbTransfer& { return transfers[i]; });
}

TransferEventCounts count_transfer_events(std::span<const UsbTransfer* const> transfers) {
  return count(transfers.size(), [&](std::size_t i) -> const UsbTransfer& { return *transfers[i]; });
}

double throughput_bps(std::uint64_t bytes, std::string_view start, std::optional<std::string_view> end) {
  const auto ms = measure_elapsed_ms(start, end);
  // Guards the division: an end less than a millisecond after the start measures 0 whole
  // milliseconds and gives no rate.
  if (!ms || *ms == 0) return 0.0;
  // 1000 bytes over 500 ms: 8000 bits / 0.5 s = 16000.
  return static_cast<double>(bytes) * 8.0 / (static_cast<double>(*ms) / 1000.0);
}

std::vector<EndpointStat> busiest_endpoints(std::vector<EndpointStat> endpoints) {
  // Labels are distinct, so ordering by (bytes desc, packets desc, label asc)
  // is the stable sort of the label-ordered list by bytes and packets.
  std::sort(endpoints.begin(), endpoints.end(), [](const EndpointStat& a, const EndpointStat& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    if (a.packets != b.packets) return a.packets > b.packets;
    return a.endpoint < b.endpoint;
  });
  if (endpoints.size() > kTopEndpointLimit) endpoints.resize(kTopEndpointLimit);
  return endpoints;
}

TransferStatistics make_transfer_statistics(const TransferEventCounts& events, std::span<const EndpointBytes> moved,
                                            std::string_view start, std::optional<std::string_view> end) {
  TransferStatistics stats;
  stats.totalPackets = events.packets;
  stats.errorCount = events.errors;
  for (std::size_t i = 0; i < events.perType.size(); ++i) {
    if (events.perType[i] != 0) {
      stats.transferTypes[std::string(json_text(static_cast<UsbTransferType>(i)))] = events.perType[i];
    }
  }
  EndpointTable<EndpointStat> endpoints;
  for (const EndpointStat& e : events.endpoints) endpoints.at(e.endpoint) = e;
  for (const EndpointBytes& m : moved) {
    stats.totalBytes += m.bytes;
    // A transaction's label that no event carries counts, with no events.
    EndpointStat& e = endpoints.at(m.endpoint);
    // A row just made by at() is empty and needs its label before it is ranked. The reference e
    // holds only until the next at(), which may grow the table and move its rows.
    if (e.endpoint.empty()) e.endpoint = m.endpoint;
    e.bytes += m.bytes;
  }
  std::vector<EndpointStat> ranked;
  ranked.reserve(endpoints.entries().size());
  for (const auto& entry : endpoints.entries()) ranked.push_back(entry.count);
  stats.throughputBps = throughput_bps(stats.totalBytes, start, end);
  stats.topEndpoints = busiest_endpoints(std::move(ranked));
  return stats;
}

}  // namespace quillon
