/*
 * Pins the order of trace rows and raw records for the sort columns, in both directions, and
 * checks that folded sort keys reproduce it. Small hand-made tables go through sorted_seqs or
 * sorted_records, which sort positions with the comparator and return the result as sequences or
 * positions. A seeded random table then compares comparator and key pair by pair, because the
 * trace view orders its lists by key alone. The last test holds sort_by_key to the result of a
 * standard stable sort.
 */
#include "domain/view/trace_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "domain/view/key_sort.h"

namespace quillon {
namespace {

// Only the random comparison loops over this list, and nothing ties it to the enum: a new column
// must be added here too or its keys go unchecked there.
constexpr TraceSortColumn kColumns[] = {TraceSortColumn::Sequence, TraceSortColumn::Time,
                                        TraceSortColumn::Endpoint, TraceSortColumn::Type,
                                        TraceSortColumn::Length,   TraceSortColumn::Latency,
                                        TraceSortColumn::Status};

// Sequences start at 1, so seq is always position plus one. The trace view relies on the same
// relation, and the expected lists below are therefore one higher than the indices used to fill
// the rows.
std::vector<TransactionRow> rows_of(std::size_t n) {
  std::vector<TransactionRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i].seq = i + 1;
  return rows;
}

// Sorts positions instead of the rows themselves, because the comparator takes two indices into an
// unchanged list; the rows must stay put while the sort runs.
std::vector<std::uint64_t> sorted_seqs(const std::vector<TransactionRow>& rows, TraceSortColumn column,
                                       bool descending) {
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    return compare_transaction_rows(rows, column, descending, i, j);
  });
  std::vector<std::uint64_t> seqs;
  for (std::size_t p : order) seqs.push_back(rows[p].seq);
  return seqs;
}

// With several devices the endpoint column sorts by device (bus, then
// address), then by endpoint; keys agree with the comparison.
TEST(TraceSort, EndpointSortsByDeviceFirst) {
  std::vector<TransactionRow> rows = rows_of(5);
  const struct {
    const char* device;
    std::uint8_t endpoint;
  } fields[] = {{"linux:1:12", 0x81}, {"linux:1:3", 0x82}, {"linux:2:1", 0x00}, {"linux:1:3", 0x01}, {"", 0x83}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].deviceKey = fields[i].device;
    rows[i].endpoint = fields[i].endpoint;
  }
  // Addresses compare as numbers: device 1:3 (rows 4 and 2) comes before 1:12 (row 1), which plain
  // text order would reverse. Within 1:3, endpoint 0x01 precedes 0x82. Row 3 is last because bus 2
  // outranks its low address and endpoint.
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Endpoint, false), (std::vector<std::uint64_t>{5, 4, 2, 1, 3}));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows.size(); ++j) {
      const bool by_key = row_sort_key(rows[i], TraceSortColumn::Endpoint, false) <
                          row_sort_key(rows[j], TraceSortColumn::Endpoint, false);
      const bool by_compare = compare_transaction_rows(rows, TraceSortColumn::Endpoint, false, i, j);
      // Only a strictly smaller key is tested here. Equal keys decide nothing by themselves, since
      // the sequence then settles the order.
      if (by_key) EXPECT_TRUE(by_compare) << i << " " << j;
    }
  }
}

TEST(TraceSort, TiesRunInAscendingSequenceInBothDirections) {
  auto rows = rows_of(5);
  const std::uint64_t lengths[] = {8, 64, 8, 512, 64};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].actualLength = lengths[i];
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Length, false), (std::vector<std::uint64_t>{1, 3, 2, 5, 4}));
  // Not the ascending list reversed: equal lengths keep 1 before 3 and 2 before 5.
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Length, true), (std::vector<std::uint64_t>{4, 2, 5, 1, 3}));
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Sequence, true), (std::vector<std::uint64_t>{5, 4, 3, 2, 1}));
}

// An IN submission still waiting has no actual length (its cell shows "—",
// whatever it asked for): such rows stand together after the rows with a
// length, in both directions, not among the 1-byte rows.
TEST(TraceSort, RowsWithoutALengthStandTogetherAtTheEnd) {
  auto rows = rows_of(7);
  const struct {
    std::uint64_t length;
    bool waiting;
  } fields[] = {{1, false}, {1, true}, {0, false}, {1, false}, {64, true}, {5, false}, {1, true}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].actualLength = fields[i].length;
    rows[i].direction = UsbDirection::In;
    rows[i].submitPacketId = "packet-" + std::to_string(2 * i);
    // A row counts as waiting when it is IN and has a submission but no completion, so rows 2, 5
    // and 7 get no completion id.
    if (!fields[i].waiting) rows[i].completePacketId = "packet-" + std::to_string(2 * i + 1);
  }
  // Row 5 asked for 64 bytes and would be the longest, yet it stays between 2 and 7: waiting rows
  // ignore their length and run by sequence.
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Length, false), (std::vector<std::uint64_t>{3, 1, 4, 6, 2, 5, 7}));
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Length, true), (std::vector<std::uint64_t>{6, 1, 4, 3, 2, 5, 7}));
  // An OUT submission without its completion sent its bytes: it keeps its length.
  rows[1].direction = UsbDirection::Out;
  // Row 2 now sorts by its length of 1 and joins rows 1 and 4, between them by sequence; only 5
  // and 7 remain at the end.
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Length, false), (std::vector<std::uint64_t>{3, 1, 2, 4, 6, 5, 7}));
}

// The Class column shows a row's badge, not its transfer type: a HID report
// on an interrupt pipe and a HID request on the control pipe sort together.
TEST(TraceSort, ClassSortsByTheBadgeShown) {
  auto rows = rows_of(6);
  const struct {
    const char* badge;
    UsbTransferType type;
  } fields[] = {{"HID", UsbTransferType::Interrupt}, {"ENUM", UsbTransferType::Control},
                {"BULK", UsbTransferType::Bulk},     {"HID", UsbTransferType::Control},
                {"CTRL", UsbTransferType::Control},  {"VEND", UsbTransferType::Control}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].badge = fields[i].badge;
    rows[i].transferType = fields[i].type;
  }
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Type, false), (std::vector<std::uint64_t>{3, 5, 2, 1, 4, 6}));
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Type, true), (std::vector<std::uint64_t>{6, 1, 4, 2, 5, 3}));
}

TEST(TraceSort, AbsentLatencyAndStatusCountAsZero) {
  auto rows = rows_of(4);
  rows[0].durationUs = 0;
  rows[1].durationUs = 250;
  rows[3].durationUs = 5;
  // Row 3 has no latency and ties with the real 0 of row 1, so sequence puts it second.
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Latency, false), (std::vector<std::uint64_t>{1, 3, 4, 2}));

  auto statuses = rows_of(5);
  statuses[0].status = 0;
  statuses[1].status = -32;
  statuses[2].status = std::nullopt;
  statuses[3].status = static_cast<std::int32_t>(0xC0000004u);  // -1073741820
  statuses[4].status = 3;
  // Status compares as a signed number: -1073741820, -32, then 0 and the absent one as a tie, then
  // 3. A key built from the raw unsigned bits would put both negatives after 3.
  EXPECT_EQ(sorted_seqs(statuses, TraceSortColumn::Status, false), (std::vector<std::uint64_t>{4, 2, 1, 3, 5}));
  EXPECT_EQ(sorted_seqs(statuses, TraceSortColumn::Status, true), (std::vector<std::uint64_t>{5, 1, 3, 2, 4}));
}

// A plain less-than finds NaN equivalent to every number, although 0.0 and 1.0 differ. That is no
// valid ordering for a standard sort, so NaN needs a fixed place.
TEST(TraceSort, TimeKeepsATotalOrderWithValuesThatAreNotNumbers) {
  auto rows = rows_of(5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double times[] = {0.0, nan, 1.0, -0.0, nan};  // the two zeros are equal
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].relMs = times[i];
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Time, false), (std::vector<std::uint64_t>{1, 4, 3, 2, 5}));
  // Unlike rows without a length, NaN rows do change ends: they come first when descending.
  EXPECT_EQ(sorted_seqs(rows, TraceSortColumn::Time, true), (std::vector<std::uint64_t>{2, 5, 3, 1, 4}));
}

// Returns zero-based positions, since raw records are identified by position here and not by a
// sequence.
std::vector<std::size_t> sorted_records(const std::vector<PreviewedTransfer>& records, TraceSortColumn column,
                                        bool descending) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    return compare_urb_records(records, column, descending, i, j);
  });
  return order;
}

TEST(TraceSort, RawRecords) {
  std::vector<PreviewedTransfer> records(4);
  const std::uint8_t endpoints[] = {0x81, 0x02, 0x81, 0x00};
  for (std::size_t i = 0; i < records.size(); ++i) records[i].transfer.endpoint = endpoints[i];
  records[1].transfer.status = -32;
  for (const bool descending : {false, true}) {
    EXPECT_EQ(sorted_records(records, TraceSortColumn::Latency, descending), (std::vector<std::size_t>{0, 1, 2, 3}));
  }
  EXPECT_EQ(sorted_records(records, TraceSortColumn::Sequence, true), (std::vector<std::size_t>{3, 2, 1, 0}));
  EXPECT_EQ(sorted_records(records, TraceSortColumn::Time, true), (std::vector<std::size_t>{3, 2, 1, 0}));
  EXPECT_EQ(sorted_records(records, TraceSortColumn::Endpoint, true), (std::vector<std::size_t>{0, 2, 1, 3}));
  EXPECT_EQ(sorted_records(records, TraceSortColumn::Status, false), (std::vector<std::size_t>{1, 0, 2, 3}));
}

// Rows with values drawn from small sets so that ties are common.
std::vector<TransactionRow> random_rows(std::mt19937_64& rng, std::size_t n) {
  auto rows = rows_of(n);
  // The two zeros, and the two NaNs, differ in their sign bit but must tie, so a key made from the
  // raw bits would fail.
  const double times[] = {0.0, -0.0, 0.5, 1.25, 1e9, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  const std::int32_t statuses[] = {0, -32, -2, 1, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), static_cast<std::int32_t>(0xC0000004u)};
  for (TransactionRow& row : rows) {
    row.relMs = times[rng() % std::size(times)];
    row.endpoint = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x81 : rng() % 256);
    row.transferType = static_cast<UsbTransferType>(rng() % 5);
    const char* badges[] = {"", "CDC", "CTRL", "ENUM", "HID", "ISO", "USB", "UVC", "VEND"};
    row.badge = badges[rng() % std::size(badges)];
    // About one row in four has the largest 64-bit length, which must still sort before the rows
    // that have no length.
    row.actualLength = rng() % 4 == 0 ? ~std::uint64_t{0} : rng() % 5;
    // Some IN submissions still waiting, which have no length to sort by.
    row.direction = rng() % 2 == 0 ? UsbDirection::In : UsbDirection::Out;
    // A row waits when it is IN (1/2), has a submission (1/3) and lacks a completion (1/2): about
    // one in twelve, or 25 of 300.
    if (rng() % 3 == 0) row.submitPacketId = "packet-1";
    if (rng() % 2 == 0) row.completePacketId = "packet-2";
    if (rng() % 3 != 0) row.durationUs = rng() % 3 == 0 ? ~std::uint64_t{0} : rng() % 4;
    if (rng() % 3 != 0) row.status = statuses[rng() % std::size(statuses)];
  }
  return rows;
}

// The folded keys must order entries exactly as the comparators do, since the
// trace view sorts and searches by them.
TEST(TraceSort, KeysOrderLikeTheComparators) {
  // The fixed seed makes a failure repeatable. The standard fixes this engine's output, and taking
  // remainders avoids the library distributions, whose results may differ between implementations.
  std::mt19937_64 rng(7);
  const auto rows = random_rows(rng, 300);
  std::vector<PreviewedTransfer> records(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    records[i].transfer.endpoint = rows[i].endpoint;
    records[i].transfer.transferType = rows[i].transferType;
    records[i].transfer.actualLength = rows[i].actualLength;
    records[i].transfer.status = rows[i].status;
  }
  for (const TraceSortColumn column : kColumns) {
    for (const bool descending : {false, true}) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // Stepping by 7 leaves 43 values of j, so 12,900 pairs for each column and direction. Some
        // have i equal to j, where both sides must be false.
        for (std::size_t j = 0; j < rows.size(); j += 7) {
          const auto ki = row_sort_key(rows[i], column, descending);
          const auto kj = row_sort_key(rows[j], column, descending);
          // The right side is the rule the lists use: smaller key first, then smaller position.
          // Position can stand in for sequence because rows_of numbers the rows in order.
          ASSERT_EQ(compare_transaction_rows(rows, column, descending, i, j), ki < kj || (ki == kj && i < j))
              << int(column) << " " << descending << " " << i << " " << j;
          // The position is passed in because Sequence and Time order records by it.
          const auto ri = record_sort_key(records[i], i, column, descending);
          const auto rj = record_sort_key(records[j], j, column, descending);
          ASSERT_EQ(compare_urb_records(records, column, descending, i, j), ri < rj || (ri == rj && i < j))
              << int(column) << " " << descending << " " << i << " " << j;
        }
      }
    }
  }
}

TEST(KeySort, IsAStableSortByKey) {
  std::mt19937_64 rng(11);
  // Shared by all runs on purpose, so sort_by_key must cope with leftovers from an earlier call,
  // as it does with the view's cached scratch buffer.
  std::vector<KeyedPosition> scratch;
  for (const std::size_t n : {0u, 1u, 2u, 50u, 65u, 1000u, 20000u}) {
    // A spread of 3 gives only keys 0 to 2, so nearly all entries tie and stability is tested; the
    // widest spread uses the full width of the key.
    for (const std::uint64_t spread : {std::uint64_t{3}, std::uint64_t{70000}, ~std::uint64_t{0}}) {
      std::vector<KeyedPosition> entries(n);
      // The position records where an entry started, which shows whether entries of equal key were
      // swapped.
      for (std::size_t i = 0; i < n; ++i) entries[i] = KeyedPosition{rng() % spread, i};
      auto expected = entries;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; });
      sort_by_key(entries, scratch);
      ASSERT_EQ(entries, expected) << n << " " << spread;
    }
  }
}

}  // namespace
}  // namespace quillon
