#include "domain/scope/scope_buckets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "domain/testing/urb_script.h"

namespace quillon {
namespace {

TransactionRow row_at(std::uint64_t seq, double rel_ms, std::string label = "0x81 IN",
                      UsbTransferType type = UsbTransferType::Bulk) {
  TransactionRow row;
  row.seq = seq;
  row.relMs = rel_ms;
  row.endpointLabel = std::move(label);
  row.transferType = type;
  return row;
}

std::size_t bucket_of(const ScopeBuckets& scope, std::uint64_t seq) {
  // Only usable when each bucket holds one row.
  for (std::size_t i = 0; i < scope.buckets.size(); ++i) {
    if (scope.buckets[i].firstSeq == seq) return i;
  }
  return scope.buckets.size();
}

TEST(ScopeBuckets, RequestedCountsAreClamped) {
  const std::vector<TransactionRow> rows{row_at(1, 3.0)};
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 12}, {12, 12}, {13, 13}, {56, 56}, {160, 160}, {500, 160}};
  for (const auto& [requested, count] : cases) {
    EXPECT_EQ(build_scope_buckets(rows, requested).buckets.size(), count) << requested;
    EXPECT_EQ(build_scope_buckets({}, requested).buckets.size(), count) << requested;
    ScopeAccumulator accumulator;
    reset_scope_buckets(accumulator, requested);
    EXPECT_EQ(accumulator.bucketCount, count);
    EXPECT_TRUE(accumulator.buckets.empty());
  }
}

TEST(ScopeBuckets, RowsLandInTheirBuckets) {
  std::vector<TransactionRow> rows{row_at(1, 27.9), row_at(2, 28.0), row_at(3, 1.0), row_at(4, 55.99),
                                   row_at(5, 56.0), row_at(6, -4.0),  row_at(7, 30.5)};
  rows[6].relMs = std::numeric_limits<double>::quiet_NaN();  // counted in the first bucket, ignored for the span
  const ScopeBuckets scope = build_scope_buckets(rows, 56);
  EXPECT_EQ(scope.span, 56.0);
  EXPECT_EQ(scope.buckets[27].packets, 2u);  // 28.0 is pulled into the lower bucket
  EXPECT_EQ(scope.buckets[27].firstSeq, 1u);
  EXPECT_EQ(scope.buckets[0].packets, 3u);  // 1.0, the negative time and the NaN
  EXPECT_EQ(scope.buckets[0].firstSeq, 3u);
  EXPECT_EQ(scope.buckets[0].start, -4.0);  // its range names the row before the first event
  EXPECT_EQ(scope.buckets[55].packets, 2u);  // 55.99 and the row exactly at the span
  EXPECT_EQ(scope.buckets[55].start, 55.0);
  EXPECT_EQ(scope.buckets[55].end, 56.0);
  EXPECT_EQ(scope.maxPackets, 3u);

  const std::vector<TransactionRow> at_zero{row_at(1, 0.0), row_at(2, 0.0)};
  const ScopeBuckets zero = build_scope_buckets(at_zero, 20);
  EXPECT_EQ(zero.span, 1.0);
  EXPECT_EQ(zero.buckets[0].packets, 2u);
  EXPECT_EQ(bucket_of(build_scope_buckets(std::vector{row_at(1, 0.0), row_at(2, 0.4)}, 12), 2), 4u);
}

// Whether the bucket's range names the time: (start, end], the first bucket
// from its start on.
bool names(const ScopeBucket& bucket, bool first, double rel_ms) {
  return (first ? rel_ms >= bucket.start : rel_ms > bucket.start) && rel_ms <= bucket.end;
}

// Each bucket counts exactly the rows its range names, and every row once.
template <class Rows>
void expect_buckets_count_what_they_name(const ScopeBuckets& scope, const Rows& rows) {
  std::vector<std::uint32_t> named(scope.buckets.size(), 0);
  for (const TransactionRow& row : rows) {
    // The ranges follow each other: the first that ends at or after the row.
    const auto at = std::lower_bound(scope.buckets.begin(), scope.buckets.end(), row.relMs,
                                     [](const ScopeBucket& b, double t) { return b.end < t; });
    const auto i = static_cast<std::size_t>(at - scope.buckets.begin());
    ASSERT_LT(i, scope.buckets.size()) << "no range names " << row.relMs;
    ASSERT_TRUE(names(*at, i == 0, row.relMs)) << row.relMs;
    ++named[i];
  }
  for (std::size_t i = 0; i < scope.buckets.size(); ++i) {
    EXPECT_EQ(scope.buckets[i].packets, named[i])
        << "bucket " << i << " " << scope.buckets[i].start << "-" << scope.buckets[i].end;
  }
}

// A row exactly on a bound counts in the bucket that ends there, the next
// representable time after it in the next one, and the row at the span in the
// last, whatever rounding the span's width brings; the bounds tile the span.
TEST(ScopeBuckets, RowsOnTheBoundsCountWhereTheRangesNameThem) {
  struct Case {
    double span;
    std::size_t count;
  };
  const Case cases[] = {{56.0, 56}, {4155.4 * 58.0 / 56.0, 56}, {0.3, 12}, {1.0, 160}, {1e7 + 0.1, 56},
                        {5.0 / 3.0, 13}, {4012.140, 56}, {123456.789, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.span << " over " << c.count);
    ScopeAccumulator laid_out;
    fill_scope_buckets(laid_out, std::vector<TransactionRow>{}, c.count, c.span);
    ASSERT_EQ(laid_out.buckets.size(), c.count);
    EXPECT_EQ(laid_out.buckets.front().start, 0.0);
    EXPECT_EQ(laid_out.buckets.back().end, c.span);
    std::vector<TransactionRow> rows;
    for (std::size_t i = 0; i < c.count; ++i) {
      const ScopeBucket& bucket = laid_out.buckets[i];
      if (i + 1 < c.count) EXPECT_EQ(bucket.end, laid_out.buckets[i + 1].start);
      rows.push_back(row_at(rows.size() + 1, bucket.end));
      rows.push_back(row_at(rows.size() + 1, std::nextafter(bucket.start, HUGE_VAL)));
    }
    rows.push_back(row_at(rows.size() + 1, 0.0));
    ScopeAccumulator accumulator;
    fill_scope_buckets(accumulator, rows, c.count, c.span);
    const ScopeBuckets scope = finish_scope_buckets(accumulator);
    expect_buckets_count_what_they_name(scope, rows);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(scope.buckets[i].packets, i == 0 ? 3u : 2u) << i;
      EXPECT_EQ(scope.buckets[i].start, laid_out.buckets[i].start) << i;  // no row past the layout
      EXPECT_EQ(scope.buckets[i].end, laid_out.buckets[i].end) << i;
    }
  }

  // Built from rows: the last row sets the span and counts in the last
  // bucket; one row, or rows all at 0, span 1 ms from the first bucket.
  const std::vector<std::vector<double>> captures = {
      {0.0, 4012.140, 8024.28, 1000.0}, {0.0}, {7.5}, {0.0, 0.0, 0.0}, {0.0, 0.999, 1.0}, {3.0, 3.0}};
  for (const std::vector<double>& times : captures) {
    std::vector<TransactionRow> rows;
    for (const double t : times) rows.push_back(row_at(rows.size() + 1, t));
    const ScopeBuckets scope = build_scope_buckets(rows, 56);
    SCOPED_TRACE(::testing::Message() << "last row at " << times.back() << ", span " << scope.span);
    expect_buckets_count_what_they_name(scope, rows);
    const double largest = *std::max_element(times.begin(), times.end());
    EXPECT_EQ(scope.span, std::max(largest, 1.0));
    EXPECT_EQ(scope.buckets.back().packets > 0, largest >= scope.span);
  }
}

TEST(ScopeBuckets, BucketCounters) {
  TransactionRow error = row_at(1, 0.0, "0x83 IN", UsbTransferType::Interrupt);
  error.isError = true;
  error.actualLength = 8;
  TransactionRow unknown = row_at(2, 10.0, "0x00 UNK", UsbTransferType::Unknown);
  unknown.actualLength = 3;
  unknown.capturedLength = 70;
  const ScopeBuckets scope = build_scope_buckets(std::vector{error, unknown}, 12);
  const ScopeBucket& first = scope.buckets.front();
  EXPECT_EQ(first.packets, 1u);
  EXPECT_EQ(first.errors, 1u);
  EXPECT_EQ(first.interrupt, 1u);
  EXPECT_EQ(first.bytes, 8u);
  const ScopeBucket& last = scope.buckets.back();
  EXPECT_EQ(last.packets, 1u);
  EXPECT_EQ(last.bytes, 3u);  // what the row shows it moved, not what more was captured
  EXPECT_EQ(last.control + last.bulk + last.interrupt + last.isochronous, 0u);
  EXPECT_EQ(scope.maxBytes, 8u);
}

TEST(ScopeBuckets, LaneOrderAndTotals) {
  std::vector<TransactionRow> rows{row_at(1, 0.0, "0x02 OUT"), row_at(2, 1.0, "0x01 OUT"),
                                   row_at(3, 2.0, "0x81 IN", UsbTransferType::Interrupt),
                                   row_at(4, 3.0, "0x81 IN", UsbTransferType::Bulk), row_at(5, 4.0, "0x83 IN")};
  rows[0].actualLength = 64;
  rows[1].actualLength = 64;
  rows[4].actualLength = 4096;
  rows[2].isError = true;
  rows[2].durationUs = 100;
  rows[3].durationUs = 301;
  const ScopeBuckets scope = build_scope_buckets(rows, 56);
  ASSERT_EQ(scope.lanes.size(), 4u);
  EXPECT_EQ(scope.lanes[0].label, "0x81 IN");  // the only lane with an error, despite its bytes
  EXPECT_EQ(scope.lanes[0].errors, 1u);
  EXPECT_EQ(scope.lanes[0].packets, 2u);
  EXPECT_EQ(scope.lanes[0].averageLatencyUs, 200.5);
  EXPECT_EQ(scope.lanes[0].maxLatencyUs, 301u);
  EXPECT_EQ(scope.lanes[0].transferType, UsbTransferType::Interrupt);  // from the row that created it
  EXPECT_EQ(scope.lanes[1].label, "0x83 IN");
  EXPECT_EQ(scope.lanes[2].label, "0x01 OUT");  // equal errors and bytes: by label
  EXPECT_EQ(scope.lanes[3].label, "0x02 OUT");
  EXPECT_EQ(scope.lanes[3].averageLatencyUs, 0.0);
  EXPECT_EQ(scope.lanes[3].maxLatencyUs, 0u);
}

TEST(ScopeBuckets, NoRows) {
  const ScopeBuckets scope = build_scope_buckets({}, 56);
  ASSERT_EQ(scope.buckets.size(), 56u);
  for (const ScopeBucket& bucket : scope.buckets) EXPECT_EQ(bucket, ScopeBucket{});
  EXPECT_TRUE(scope.lanes.empty());
  EXPECT_EQ(scope.span, 0.0);
  EXPECT_EQ(scope.maxBytes, 0u);
  EXPECT_EQ(scope.maxPackets, 0u);

  ScopeAccumulator accumulator;
  fill_scope_buckets(accumulator, std::vector{row_at(1, 1.0)}, 12, 10.0);
  EXPECT_EQ(extend_scope_buckets(accumulator, {}, PairingOutcome{}), build_scope_buckets({}, 12));
  EXPECT_TRUE(accumulator.buckets.empty());
  EXPECT_EQ(accumulator.span, 0.0);
}

using testing::UrbScript;

struct LiveRows {
  std::vector<PreviewedTransfer> records;
  std::vector<TransactionRow> rows;
  PairingState pairing;

  PairingOutcome append(const UrbScript& batch) {
    const std::size_t first = records.size();
    records.insert(records.end(), batch.events.begin(), batch.events.end());
    return pair_urb_events(pairing, std::span(records).subspan(first), {}, rows);
  }
};

// A Windows write's completion carries no count: the lane counts what the
// write's row reads, all its submission carried once it succeeded and
// nothing once it failed, built whole and live alike.
TEST(ScopeBuckets, WindowsWritesCountAsTheirRowsRead) {
  UrbScript submitted;
  submitted.submit("a", 0, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(64, 1));
  submitted.submit("b", 1000, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(32, 2));
  UrbScript completed;
  completed.numberBase = 2;
  completed.complete("a", 2000, UsbTransferType::Bulk, 0x02, 0);
  completed.complete("b", 3000, UsbTransferType::Bulk, 0x02, static_cast<std::int32_t>(0xC0000004u));
  for (UrbScript* script : {&submitted, &completed}) {
    for (PreviewedTransfer& e : script->events) e.transfer.deviceKey = "windows:1:7";
  }

  LiveRows live;
  ScopeAccumulator accumulator;
  extend_scope_buckets(accumulator, live.rows, live.append(submitted));
  EXPECT_EQ(accumulator.lanes.at("0x02 OUT").bytes, 96u);  // both waiting: as sent so far
  extend_scope_buckets(accumulator, live.rows, live.append(completed));
  EXPECT_EQ(accumulator.lanes.at("0x02 OUT").bytes, 64u);

  const ScopeBuckets whole = build_scope_buckets(live.rows, 56);
  ASSERT_EQ(whole.lanes.size(), 1u);
  EXPECT_EQ(whole.lanes[0].bytes, 64u);
}

TEST(ScopeBuckets, LiveCompletionMovesBytesErrorsAndLatency) {
  LiveRows live;
  ScopeAccumulator accumulator;
  UrbScript first;
  first.submit("a", 0, UsbTransferType::Bulk, 0x81);
  first.submit("b", 1000, UsbTransferType::Bulk, 0x81, std::vector<std::uint8_t>(16, 1));
  first.submit("c", 40'000, UsbTransferType::Bulk, 0x02);
  extend_scope_buckets(accumulator, live.rows, live.append(first));
  EXPECT_EQ(accumulator.span, 60.0);  // 1.5 times the largest time
  const ScopeAccumulator before = accumulator;

  UrbScript second;
  second.numberBase = 3;
  second.complete("a", 2000, UsbTransferType::Bulk, 0x81, -32, std::vector<std::uint8_t>(64, 2));
  second.complete("b", 3000, UsbTransferType::Bulk, 0x81, 0);
  const ScopeBuckets scope = extend_scope_buckets(accumulator, live.rows, live.append(second));
  EXPECT_EQ(accumulator.span, 60.0);  // nothing new past the span: no relayout
  const ScopeBucket& bucket = accumulator.buckets[0];
  EXPECT_EQ(bucket.packets, before.buckets[0].packets);
  EXPECT_EQ(bucket.errors, 1u);
  EXPECT_EQ(bucket.bytes, 64u);  // a now holds 64 bytes; b's read came back empty, whatever its submission held
  const ScopeLaneTotals& lane = accumulator.lanes.at("0x81 IN");
  EXPECT_EQ(lane.errors, 1u);
  EXPECT_EQ(lane.latencyCount, 2u);
  EXPECT_EQ(lane.latencySum, 2000u + 2000u);
  EXPECT_EQ(scope.lanes.front().label, "0x81 IN");

  UrbScript past;
  past.numberBase = 5;
  past.submit("d", 100'000, UsbTransferType::Control, 0x80);
  extend_scope_buckets(accumulator, live.rows, live.append(past));
  EXPECT_EQ(accumulator.span, 150.0);
}

// A batch taken in after the capture stopped meets an accumulator reset
// while the rows stay: the layout spans every row, not only the batch's.
TEST(ScopeBuckets, ABatchAfterAResetLaysOutEveryRow) {
  LiveRows live;
  ScopeAccumulator accumulator;
  UrbScript first;
  first.submit("a", 0, UsbTransferType::Bulk, 0x81);
  first.submit("b", 100'000, UsbTransferType::Bulk, 0x02);
  extend_scope_buckets(accumulator, live.rows, live.append(first));
  reset_scope_buckets(accumulator, kScopeBucketCount);

  UrbScript completions;  // no new row
  completions.numberBase = 2;
  completions.complete("a", 2000, UsbTransferType::Bulk, 0x81, 0, std::vector<std::uint8_t>(8, 1));
  const ScopeBuckets scope = extend_scope_buckets(accumulator, live.rows, live.append(completions));
  EXPECT_EQ(accumulator.span, 150.0);
  ScopeAccumulator fresh;
  fill_scope_buckets(fresh, live.rows, accumulator.bucketCount, 150.0);
  EXPECT_EQ(accumulator, fresh);
  EXPECT_EQ(scope, finish_scope_buckets(fresh));
}

// However the capture is cut into batches, the accumulator ends up as if it
// had been filled with all rows at once over the span it chose.
TEST(ScopeBuckets, LiveAccumulatorEqualsAFreshFill) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const testing::RandomCapture capture(seed, 80, 30);
    LiveRows live;
    ScopeAccumulator accumulator;
    reset_scope_buckets(accumulator, kScopeBucketCount);
    std::size_t relayouts = 0;
    for (const UrbScript& batch : capture.batches) {
      const double span = accumulator.span;
      const ScopeBuckets scope = extend_scope_buckets(accumulator, live.rows, live.append(batch));
      if (accumulator.span != span) ++relayouts;
      if (live.rows.empty()) continue;
      ScopeAccumulator fresh;
      fill_scope_buckets(fresh, live.rows, accumulator.bucketCount, accumulator.span);
      ASSERT_EQ(accumulator, fresh) << "seed " << seed << " rows " << live.rows.size();
      ASSERT_EQ(scope, finish_scope_buckets(fresh));
      expect_buckets_count_what_they_name(scope, live.rows);
    }
    EXPECT_GT(relayouts, 1u);
    EXPECT_LT(relayouts, 20u);  // the headroom keeps relayouts rare
  }
}

// A long session laid out again as it grows is counted anew over the
// following batches, a share each. Meanwhile the buckets drawn keep their
// span and take the new rows (past it, in the last bucket); once every row is
// counted the accumulator is what laying all rows out at once over the new
// span gives.
TEST(ScopeBuckets, ALongLiveSessionIsLaidOutAgainOverTheFollowingBatches) {
  const testing::RandomCapture capture(7, 600, 256);
  LiveRows live;
  ScopeAccumulator accumulator;
  reset_scope_buckets(accumulator, kScopeBucketCount);
  std::size_t spread = 0;  // relayouts that took more than their batch
  std::size_t batches = 0;
  for (const UrbScript& batch : capture.batches) {
    const bool under_way = accumulator.relayout.has_value();
    const std::size_t counted = under_way ? accumulator.relayout->next : 0;
    const double span = accumulator.span;
    const ScopeBuckets scope = extend_scope_buckets(accumulator, live.rows, live.append(batch));
    const bool finished = under_way && !accumulator.relayout;
    if (accumulator.relayout) {
      if (!under_way) ++spread;
      EXPECT_EQ(accumulator.span, span);
      const double latest = std::max_element(live.rows.begin(), live.rows.end(), [](const auto& a, const auto& b) {
                              return a.relMs < b.relMs;
                            })->relMs;
      EXPECT_GT(latest, span);
      EXPECT_EQ(scope.buckets.back().end, latest);  // the last range names the rows past the span
      if (under_way && accumulator.relayout->next > counted) {
        EXPECT_LE(accumulator.relayout->next - counted, kScopeRelayoutRowsPerBatch);
      }
    }
    // Compared when a relayout ends, and now and then.
    if (live.rows.empty() || (!finished && ++batches % 50 != 0)) continue;
    ScopeAccumulator fresh;
    fill_scope_buckets(fresh, live.rows, accumulator.bucketCount, accumulator.span);
    ASSERT_EQ(accumulator.buckets, fresh.buckets) << "rows " << live.rows.size();
    ASSERT_EQ(accumulator.lanes, fresh.lanes);
    ASSERT_EQ(scope, finish_scope_buckets(fresh));
    // Rows past the span the drawn buckets keep stretch the last one's range.
    expect_buckets_count_what_they_name(scope, live.rows);
  }
  EXPECT_GT(live.rows.size(), 20 * kScopeRelayoutRowsPerBatch);
  EXPECT_GE(spread, 2u);
}

}  // namespace
}  // namespace quillon
