#pragma once
// The scope strip: the capture as a row of time buckets with their traffic by
// transfer type, errors and bytes, and the per-endpoint totals (lanes).
// Rebuilt from the rows on every analysis refresh and extended batch by batch
// during a live capture through an accumulator.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction_row.h"

namespace quillon {

inline constexpr std::size_t kScopeBucketCount = 56;  // what every caller asks for

struct ScopeBucket {
  std::optional<std::uint64_t> firstSeq;  // seq of the first row added to the bucket
  double start = 0.0;  // ms from the first event; it counts exactly the rows in (start, end],
  double end = 0.0;    // the first bucket from its start on (a row before 0 or past the span widens them)
  std::uint64_t bytes = 0;  // counted_bytes of the rows, summed
  std::uint32_t packets = 0;
  std::uint32_t errors = 0;
  std::uint32_t control = 0;
  std::uint32_t bulk = 0;
  std::uint32_t interrupt = 0;
  std::uint32_t isochronous = 0;

  bool operator==(const ScopeBucket&) const = default;
};

struct ScopeLane {
  std::string label;  // the rows' endpointLabel
  std::uint64_t packets = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytes = 0;
  double averageLatencyUs = 0.0;  // 0 when no row of the lane has a latency
  std::uint64_t maxLatencyUs = 0;
  UsbTransferType transferType = UsbTransferType::Unknown;  // of the row that created the lane

  bool operator==(const ScopeLane&) const = default;
};

struct ScopeBuckets {
  std::vector<ScopeBucket> buckets;  // in time order
  std::vector<ScopeLane> lanes;      // most errors, then most bytes, then label
  double span = 0.0;                 // milliseconds covered by all buckets
  std::uint64_t maxBytes = 0;        // at least 1 unless there are no rows
  std::uint32_t maxPackets = 0;

  bool operator==(const ScopeBuckets&) const = default;
};

struct ScopeLaneTotals {
  std::uint64_t packets = 0;
  std::uint64_t errors = 0;
  std::uint64_t bytes = 0;
  std::uint64_t latencySum = 0;
  std::uint64_t latencyCount = 0;
  std::uint64_t maxLatency = 0;
  UsbTransferType transferType = UsbTransferType::Unknown;

  bool operator==(const ScopeLaneTotals&) const = default;
};

// The buckets of a new span being filled from the rows a share at a time,
// while the buckets laid out before are still drawn and extended (live
// capture of a long session): `next` rows, from the first, are counted so far.
struct ScopeRelayout {
  double span = 0.0;
  std::vector<ScopeBucket> buckets;
  std::map<std::string, ScopeLaneTotals, std::less<>> lanes;
  std::size_t next = 0;

  bool operator==(const ScopeRelayout&) const = default;
};

// Running bucket state for live capture. Lanes are ordered by label byte-wise,
// so the result never depends on hashing.
struct ScopeAccumulator {
  std::size_t bucketCount = kScopeBucketCount;
  double span = 0.0;
  std::vector<ScopeBucket> buckets;
  std::map<std::string, ScopeLaneTotals, std::less<>> lanes;
  std::optional<ScopeRelayout> relayout;

  bool operator==(const ScopeAccumulator&) const = default;
};

// Rows a live batch adds to a relayout under way: the rest wait for the
// following batches, so that no batch counts a long session whole (a frame
// may take in a dozen batches).
inline constexpr std::size_t kScopeRelayoutRowsPerBatch = 2048;

// Below 13 gives 12, above 160 gives 160.
std::size_t clamp_scope_bucket_count(std::size_t requested);

ScopeBuckets build_scope_buckets(ChunkedSpan<TransactionRow> rows, std::size_t requested_count);

// Empties the accumulator, so that the next live batch lays the buckets out anew.
void reset_scope_buckets(ScopeAccumulator& accumulator, std::size_t requested_count);

// Lays out `count` buckets over `span` milliseconds and adds every row.
void fill_scope_buckets(ScopeAccumulator& accumulator, ChunkedSpan<TransactionRow> rows, std::size_t count,
                        double span);

// Counts one row in its bucket and its lane.
void add_scope_row(ScopeAccumulator& accumulator, const TransactionRow& row, std::size_t count);

// The drawable result; the accumulator is left as it is.
ScopeBuckets finish_scope_buckets(const ScopeAccumulator& accumulator);

// After a live batch was paired: moves the contribution of the rows the batch
// changed, adds the rows it created, and lays the buckets out again (with half
// the span as headroom) only when a new row lies past the span. A session of
// more rows than two batches' share is laid out again over the following
// batches (ScopeRelayout); until it is done the buckets drawn keep their span
// (rows past it in the last bucket), and then they are what laying them out
// at once would have given.
ScopeBuckets extend_scope_buckets(ScopeAccumulator& accumulator, ChunkedSpan<TransactionRow> rows,
                                  const PairingOutcome& outcome);

}  // namespace quillon
