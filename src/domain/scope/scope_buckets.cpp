#include "domain/scope/scope_buckets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "domain/transaction/drop_spans.h"

namespace quillon {
namespace {

constexpr std::size_t kMinBuckets = 12;
constexpr std::size_t kMaxBuckets = 160;

template <typename T>
T saturating_add(T a, T b) {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : a + b;
}

template <typename T>
T saturating_sub(T a, T b) {
  return a < b ? T{0} : a - b;
}

// The largest relMs of `rows`, starting from 0 and skipping values that are not numbers.
double largest_rel_ms(ChunkedSpan<TransactionRow> rows) {
  double largest = 0.0;
  for (const TransactionRow& row : rows) {
    if (row.relMs > largest) largest = row.relMs;  // false for NaN
  }
  return largest;
}

// How times map to buckets over a span. Bucket i covers (bound(i),
// bound(i + 1)]: a row on a bound counts in the bucket that ends there, the
// first bucket also holds 0 and the last ends exactly at the span. The
// readout names these bounds, so rows are placed by them, as laid out, not
// by a scale of their own. Made once per pass over the rows.
class BucketScale {
 public:
  BucketScale(double span, std::size_t count)
      : span_(span),
        count_(count),
        width_(count == 0 ? 0.0 : span / static_cast<double>(count)),
        per_width_(width_ > 0.0 ? 1.0 / width_ : 0.0) {}

  double bound(std::size_t i) const { return i >= count_ ? span_ : static_cast<double>(i) * width_; }

  std::size_t index(double rel_ms) const {
    if (count_ == 0 || !(rel_ms > 0.0) || !(width_ > 0.0)) return 0;  // at or before 0, or not a number
    const double estimate = rel_ms * per_width_;
    const std::size_t last = count_ - 1;
    std::size_t i = estimate >= static_cast<double>(last) ? last : static_cast<std::size_t>(estimate);
    // The estimate may miss a bound by a rounding: the bounds decide.
    while (i > 0 && rel_ms <= bound(i)) --i;
    while (i < last && rel_ms > bound(i + 1)) ++i;
    return i;
  }

 private:
  double span_;
  std::size_t count_;
  double width_;
  double per_width_;
};

void count_type(ScopeBucket& bucket, UsbTransferType type) {
  constexpr std::uint32_t one = 1;
  switch (type) {
    case UsbTransferType::Control:
      bucket.control = saturating_add(bucket.control, one);
      break;
    case UsbTransferType::Bulk:
      bucket.bulk = saturating_add(bucket.bulk, one);
      break;
    case UsbTransferType::Interrupt:
      bucket.interrupt = saturating_add(bucket.interrupt, one);
      break;
    case UsbTransferType::Isochronous:
      bucket.isochronous = saturating_add(bucket.isochronous, one);
      break;
    case UsbTransferType::Unknown:
      break;
  }
}

// Lays `count` empty buckets out over `span`, with no lane (an accumulator or a relayout).
template <class Tally>
void lay_out(Tally& tally, std::size_t count, double span) {
  tally.span = span;
  tally.buckets.assign(count, ScopeBucket{});
  const BucketScale scale(span, count);
  for (std::size_t i = 0; i < count; ++i) {
    tally.buckets[i].start = scale.bound(i);
    tally.buckets[i].end = scale.bound(i + 1);
  }
  tally.lanes.clear();
}

template <class Tally>
void add_row(Tally& tally, const TransactionRow& row, BucketScale scale) {
  const std::uint64_t bytes = counted_bytes(row);
  const std::size_t index = scale.index(row.relMs);
  if (index < tally.buckets.size()) {
    ScopeBucket& bucket = tally.buckets[index];
    bucket.packets = saturating_add(bucket.packets, std::uint32_t{1});
    if (completion_is_error(row)) bucket.errors = saturating_add(bucket.errors, std::uint32_t{1});
    count_type(bucket, row.transferType);
    bucket.bytes = saturating_add(bucket.bytes, bytes);
    if (!bucket.firstSeq) bucket.firstSeq = row.seq;
    // A row before 0 or past the span (a live one, until the buckets are
    // laid out again) stretches its end bucket's range to name it.
    if (row.relMs < bucket.start) bucket.start = row.relMs;
    if (row.relMs > bucket.end) bucket.end = row.relMs;
  }

  auto lane = tally.lanes.find(row.endpointLabel);
  if (lane == tally.lanes.end()) {
    ScopeLaneTotals fresh;
    fresh.transferType = row.transferType;
    lane = tally.lanes.emplace(row.endpointLabel, fresh).first;
  }
  ScopeLaneTotals& totals = lane->second;
  totals.packets = saturating_add(totals.packets, std::uint64_t{1});
  if (completion_is_error(row)) totals.errors = saturating_add(totals.errors, std::uint64_t{1});
  totals.bytes = saturating_add(totals.bytes, bytes);
  if (const std::optional<std::uint64_t> latency = measured_latency(row)) {
    totals.latencySum = saturating_add(totals.latencySum, *latency);
    totals.latencyCount = saturating_add(totals.latencyCount, std::uint64_t{1});
    totals.maxLatency = std::max(totals.maxLatency, *latency);
  }
}

// Moves a counted row's contribution from what the change report says it was
// to what it is now; packets and type counters stay (it was counted once).
template <class Tally>
void apply_change(Tally& tally, const TransactionRow& row, const ChangedRow& change, std::size_t count) {
  const std::uint64_t bytes = counted_bytes(row);
  const std::size_t index = BucketScale(tally.span, count).index(row.relMs);
  if (index >= tally.buckets.size()) return;
  ScopeBucket& bucket = tally.buckets[index];
  bucket.bytes = saturating_add(saturating_sub(bucket.bytes, change.bytes), bytes);
  if (completion_is_error(row) && !change.isError) bucket.errors = saturating_add(bucket.errors, std::uint32_t{1});
  if (!completion_is_error(row) && change.isError) bucket.errors = saturating_sub(bucket.errors, std::uint32_t{1});

  const auto lane = tally.lanes.find(row.endpointLabel);
  if (lane == tally.lanes.end()) return;
  ScopeLaneTotals& totals = lane->second;
  totals.bytes = saturating_add(saturating_sub(totals.bytes, change.bytes), bytes);
  if (completion_is_error(row) && !change.isError) totals.errors = saturating_add(totals.errors, std::uint64_t{1});
  if (!completion_is_error(row) && change.isError) totals.errors = saturating_sub(totals.errors, std::uint64_t{1});
  // A row's latency is only ever added: one across a drop is marked before
  // its completion is counted.
  if (const std::optional<std::uint64_t> latency = measured_latency(row); !change.durationUs && latency) {
    totals.latencySum = saturating_add(totals.latencySum, *latency);
    totals.latencyCount = saturating_add(totals.latencyCount, std::uint64_t{1});
    totals.maxLatency = std::max(totals.maxLatency, *latency);
  }
}

// Counts the rows from the relayout's `next` on, at most `limit` of them.
void continue_relayout(ScopeRelayout& relayout, ChunkedSpan<TransactionRow> rows, std::size_t count,
                       std::size_t limit) {
  const std::size_t end = std::min(rows.size(), relayout.next + limit);
  const BucketScale scale(relayout.span, count);
  for (std::size_t i = relayout.next; i < end; ++i) add_row(relayout, rows[i], scale);
  relayout.next = std::max(relayout.next, end);
}

ScopeBuckets empty_result(std::size_t count) {
  ScopeBuckets result;
  result.buckets.resize(count);
  return result;
}

}  // namespace

std::size_t clamp_scope_bucket_count(std::size_t requested) {
  return std::clamp(requested, kMinBuckets, kMaxBuckets);
}

ScopeBuckets build_scope_buckets(ChunkedSpan<TransactionRow> rows, std::size_t requested_count) {
  const std::size_t count = clamp_scope_bucket_count(requested_count);
  if (rows.empty()) return empty_result(count);
  ScopeAccumulator accumulator;
  fill_scope_buckets(accumulator, rows, count, std::max(largest_rel_ms(rows), 1.0));
  return finish_scope_buckets(accumulator);
}

void reset_scope_buckets(ScopeAccumulator& accumulator, std::size_t requested_count) {
  accumulator.bucketCount = clamp_scope_bucket_count(requested_count);
  accumulator.span = 0.0;
  accumulator.buckets.clear();
  accumulator.lanes.clear();
  accumulator.relayout.reset();
}

void fill_scope_buckets(ScopeAccumulator& accumulator, ChunkedSpan<TransactionRow> rows, std::size_t count,
                        double span) {
  accumulator.bucketCount = count;
  lay_out(accumulator, count, span);
  accumulator.relayout.reset();
  const BucketScale scale(span, count);
  for (const TransactionRow& row : rows) add_row(accumulator, row, scale);
}

void add_scope_row(ScopeAccumulator& accumulator, const TransactionRow& row, std::size_t count) {
  add_row(accumulator, row, BucketScale(accumulator.span, count));
}

ScopeBuckets finish_scope_buckets(const ScopeAccumulator& accumulator) {
  ScopeBuckets result;
  result.buckets = accumulator.buckets;
  result.span = accumulator.span;
  for (const ScopeBucket& bucket : accumulator.buckets) {
    result.maxPackets = std::max(result.maxPackets, bucket.packets);
    result.maxBytes = std::max(result.maxBytes, bucket.bytes);
  }
  result.maxPackets = std::max<std::uint32_t>(result.maxPackets, 1);
  result.maxBytes = std::max<std::uint64_t>(result.maxBytes, 1);

  result.lanes.reserve(accumulator.lanes.size());
  for (const auto& [label, totals] : accumulator.lanes) {
    ScopeLane lane;
    lane.label = label;
    lane.packets = totals.packets;
    lane.errors = totals.errors;
    lane.bytes = totals.bytes;
    lane.averageLatencyUs = totals.latencyCount == 0 ? 0.0
                                                     : static_cast<double>(totals.latencySum) /
                                                           static_cast<double>(totals.latencyCount);
    lane.maxLatencyUs = totals.maxLatency;
    lane.transferType = totals.transferType;
    result.lanes.push_back(std::move(lane));
  }
  // The map already yields labels in ascending order, which the stable sort keeps among ties.
  std::stable_sort(result.lanes.begin(), result.lanes.end(), [](const ScopeLane& a, const ScopeLane& b) {
    if (a.errors != b.errors) return a.errors > b.errors;
    return a.bytes > b.bytes;
  });
  return result;
}

ScopeBuckets extend_scope_buckets(ScopeAccumulator& accumulator, ChunkedSpan<TransactionRow> rows,
                                  const PairingOutcome& outcome) {
  const std::size_t count = clamp_scope_bucket_count(accumulator.bucketCount);
  if (rows.empty()) {
    reset_scope_buckets(accumulator, count);
    return empty_result(count);
  }
  const std::size_t first_new = std::min(outcome.firstNewRow, rows.size());
  const double new_max = largest_rel_ms(rows.subspan(first_new));
  const bool laid_out = accumulator.buckets.size() == count && accumulator.span > 0.0;
  const double span = accumulator.relayout ? accumulator.relayout->span : (laid_out ? accumulator.span : 0.0);

  if (!(span > 0.0) || new_max > span) {
    // Every row counted so far lies within the span (a row past it lays the
    // buckets out again), so past it the new rows hold the largest time;
    // before the first layout every row is looked at. relMs never changes.
    const double largest = laid_out ? new_max : largest_rel_ms(rows);
    // Half the span again as headroom keeps the following batches from relaying out.
    ScopeRelayout& relayout = accumulator.relayout.emplace();
    lay_out(relayout, count, 1.5 * std::max(largest, 1.0));
    // A first layout, and a short session, are counted at once.
    if (!laid_out || rows.size() <= 2 * kScopeRelayoutRowsPerBatch) {
      continue_relayout(relayout, rows, count, rows.size());
    }
  } else if (accumulator.relayout) {
    // Rows the new layout counted move as they changed; the others are
    // counted in their present state when it gets to them.
    ScopeRelayout& relayout = *accumulator.relayout;
    for (const ChangedRow& change : outcome.changedRows) {
      if (change.position < relayout.next) apply_change(relayout, rows[change.position], change, count);
    }
  }
  if (accumulator.relayout) {
    ScopeRelayout& relayout = *accumulator.relayout;
    continue_relayout(relayout, rows, count, kScopeRelayoutRowsPerBatch);
    if (relayout.next >= rows.size()) {
      accumulator.span = relayout.span;
      accumulator.buckets = std::move(relayout.buckets);
      accumulator.lanes = std::move(relayout.lanes);
      accumulator.relayout.reset();
      return finish_scope_buckets(accumulator);
    }
  }

  // The buckets drawn follow the batch, also while a relayout is under way
  // (rows past their span in the last bucket until it is in).
  for (const ChangedRow& change : outcome.changedRows) {
    if (change.position < rows.size()) apply_change(accumulator, rows[change.position], change, count);
  }
  const BucketScale scale(accumulator.span, count);
  for (std::size_t i = first_new; i < rows.size(); ++i) add_row(accumulator, rows[i], scale);
  return finish_scope_buckets(accumulator);
}

}  // namespace quillon
