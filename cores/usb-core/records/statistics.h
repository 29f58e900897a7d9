#pragma once
// Session totals and the busiest endpoints.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillon {

struct EndpointStat {
  std::string endpoint;  // endpoint label, e.g. "0x81 IN"
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;

  bool operator==(const EndpointStat&) const = default;
};

struct TransferStatistics {
  std::uint64_t totalPackets = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t errorCount = 0;
  double throughputBps = 0.0;  // kept finite by its producers so a stored row reads back
  std::map<std::string, std::uint64_t> transferTypes;  // keyed by the JSON text of the type
  std::vector<EndpointStat> topEndpoints;              // at most 8, busiest first
  // Events the kernel dropped during a live capture because its capture
  // buffer was full: the capture is missing them. Older files leave it out.
  std::uint64_t droppedEvents = 0;

  bool operator==(const TransferStatistics&) const = default;
};

}  // namespace quillon
