#include "domain/transaction/drop_spans.h"

#include <gtest/gtest.h>

#include <limits>

#include "domain/testing/urb_script.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction/summary.h"

namespace quillon {
namespace {

using testing::UrbScript;

constexpr auto kBulk = UsbTransferType::Bulk;
constexpr auto kControl = UsbTransferType::Control;
constexpr auto kInterrupt = UsbTransferType::Interrupt;

const std::vector<std::uint8_t> kKey = {0, 0, 0x04, 0, 0, 0, 0, 0};  // "A" pressed

// Drop points after the packets counted from 1, as the script numbers them:
// each at the place of that packet's record.
std::vector<KernelDropPoint> places(std::initializer_list<std::uint64_t> afters) {
  std::vector<KernelDropPoint> points;
  std::uint64_t through = 0;
  for (const std::uint64_t after : afters) points.push_back(KernelDropPoint{after - 1, through += 3});
  return points;
}

// The seq of the rows that read as spanning a drop once `script` is marked.
std::vector<std::uint64_t> spanning_rows(const UrbScript& script, std::initializer_list<std::uint64_t> drops) {
  ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
  mark_drop_spans(rows, script.events, places(drops));
  std::vector<std::uint64_t> seqs;
  for (const TransactionRow& row : rows) {
    if (row.spansKernelDrop) seqs.push_back(row.seq);
  }
  return seqs;
}

// Every pair whose submission and completion lie on either side of a gap
// spans it, whatever the capture shows of its URB before or after: nothing
// there can show that the completion is the submission's own. Packets are
// numbered from 1; each drop is placed after the packet it names.
TEST(DropSpans, EveryPairWhoseHalvesLieOnEitherSideOfADropSpansIt) {
  struct Case {
    const char* name;
    void (*build)(UrbScript&);
    std::initializer_list<std::uint64_t> drops;
    std::vector<std::uint64_t> spanning;  // row seqs
  };
  const Case cases[] = {
      {"the URB's first submission, ended by an unplug after the drop and never seen again",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.submit("d", 10, kBulk, 0x02);
         s.complete("d", 500, kBulk, 0x02, 0);
         s.complete("k", 52'600'000, kInterrupt, 0x81, -71);
       },
       {3},
       {1}},
      {"a keyboard's resubmitted interrupt IN, its key press dropped",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.complete("k", 8'000, kInterrupt, 0x81, 0, kKey);
         s.submit("k", 8'100, kInterrupt, 0x81);
         s.complete("k", 33'038'100, kInterrupt, 0x81, 0, kKey);  // the last dropped resubmission's
         s.submit("k", 33'038'200, kInterrupt, 0x81);
       },
       {3},
       {2}},
      {"the URB's first submission, submitted again after the completion",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.complete("k", 46'800'000, kInterrupt, 0x81, 0, kKey);
         s.submit("k", 46'800'100, kInterrupt, 0x81);
         s.complete("k", 46'900'000, kInterrupt, 0x81, 0, kKey);
       },
       {1},
       {1}},
      {"the URB id seen on other pipes only",
       [](UrbScript& s) {
         s.submit("u", 0, kBulk, 0x82);
         s.complete("u", 100, kBulk, 0x82, 0);
         s.submit("u", 400, kInterrupt, 0x81);
         s.complete("u", 5'000'000, kInterrupt, 0x81, 0, kKey);
         s.submit("u", 5'000'100, kBulk, 0x02);
       },
       {3},
       {2}},
      {"a control request answered whole, the gap right after its submission",
       [](UrbScript& s) {
         s.submit("c", 0, kControl, 0x80);
         s.complete("c", 300, kControl, 0x80, 0);
       },
       {1},
       {1}},
      {"a failing completion spans it too",
       [](UrbScript& s) {
         s.submit("c", 0, kControl, 0x80);
         s.complete("c", 100, kControl, 0x80, 0);
         s.submit("c", 200, kControl, 0x80);
         s.complete("c", 300'000, kControl, 0x80, -32);
       },
       {3},
       {2}},
      {"a bulk IN ring: both URBs in flight across the gap",
       [](UrbScript& s) {
         s.submit("a", 0, kBulk, 0x81);
         s.submit("b", 10, kBulk, 0x81);
         s.complete("a", 100, kBulk, 0x81, 0);
         s.submit("a", 110, kBulk, 0x81);
         s.complete("b", 200, kBulk, 0x81, 0);
         s.submit("b", 210, kBulk, 0x81);
         s.complete("a", 90'000, kBulk, 0x81, 0);
         s.complete("b", 90'100, kBulk, 0x81, 0);
       },
       {6},
       {3, 4}},
      {"a URB waiting when the capture began: its completion opens a row of its own",
       [](UrbScript& s) {
         s.complete("k", 0, kInterrupt, 0x81, 0, kKey);
         s.submit("k", 100, kInterrupt, 0x81);
         s.complete("k", 900'000, kInterrupt, 0x81, 0, kKey);
       },
       {1, 2},
       {2}},
      {"the gaps lie before the submission or after the completion",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.complete("k", 8'000, kInterrupt, 0x81, 0, kKey);
         s.submit("k", 8'100, kInterrupt, 0x81);
         s.complete("k", 16'000, kInterrupt, 0x81, 0, kKey);
         s.submit("k", 16'100, kInterrupt, 0x81);
         s.complete("k", 24'000, kInterrupt, 0x81, 0, kKey);
       },
       {2, 4},
       {}},
      {"a submission whose completion never came, and a completion with no submission",
       [](UrbScript& s) {
         s.submit("k", 0, kInterrupt, 0x81);
         s.complete("x", 900'000, kBulk, 0x82, 0);
       },
       {1},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrbScript script;
    c.build(script);
    EXPECT_EQ(spanning_rows(script, c.drops), c.spanning);
  }
}

// Such a row claims nothing of the completion it paired with: no status,
// latency, error verdict, actual length or IN data, and its summary and
// packet are its submission's. What pairing measured and the verdict on the
// completion are kept apart, for the completion's record; the record keeps
// its status and bytes. Marking again changes nothing, and rows that span no
// drop are as paired.
TEST(DropSpans, ASpanningRowClaimsNothingOfItsCompletion) {
  const std::vector<std::uint8_t> command = {'U', 'S', 'B', 'C', 1, 0, 0, 0};
  struct Case {
    const char* name;
    std::uint8_t endpoint;
    UsbTransferType type;
    std::vector<std::uint8_t> sent;      // with the submission
    std::int32_t status;                 // of the completion across the drop
    std::vector<std::uint8_t> received;  // with it
    const char* summary;
    bool keeps_data;  // the submission's data, an OUT transfer's
  };
  const Case cases[] = {
      {"a keyboard's interrupt IN ended by an unplug's EPROTO that carried a report", 0x81, kInterrupt, {}, -71, kKey,
       "Interrupt IN (64 B requested)", false},
      {"a keyboard's interrupt IN answered by a later report", 0x81, kInterrupt, {}, 0, kKey,
       "Interrupt IN (64 B requested)", false},
      {"a bulk OUT command stalled", 0x02, kBulk, command, -32, {}, "Bulk OUT (64 B requested) \u00b7 \"USBC....\"",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrbScript script;
    script.submit("e", 0, kInterrupt, 0x83);
    script.complete("e", 8'000, kInterrupt, 0x83, 0, kKey);  // whole before the drop
    script.submit("k", 9'000, c.type, c.endpoint, c.sent);
    script.complete("k", 33'038'100, c.type, c.endpoint, c.status, c.received);
    ChunkedList<TransactionRow> rows = build_transaction_index(script.events, {});
    const ChunkedList<TransactionRow> paired = rows;
    ASSERT_EQ(paired[1].isError, c.status == -71 || c.status == -32);
    mark_drop_spans(rows, script.events, places({3}));
    EXPECT_EQ(rows[0], paired[0]);  // whole
    const TransactionRow& row = rows[1];
    ASSERT_TRUE(row.spansKernelDrop);
    EXPECT_FALSE(row.isError);
    EXPECT_EQ(completion_is_error(row), paired[1].isError);  // the completion's own, for its record
    EXPECT_EQ(own_status(row), std::nullopt);
    EXPECT_EQ(row.status, paired[1].status);  // kept only to judge the completion
    EXPECT_EQ(measured_latency(row), std::nullopt);
    EXPECT_EQ(row.durationUs, std::optional<std::uint64_t>(33'029'100));
    EXPECT_FALSE(shows_actual_length(row));
    EXPECT_EQ(row.actualLength, 0u);
    EXPECT_EQ(row.primaryPacketId, *row.submitPacketId);
    EXPECT_EQ(row.summary.view(), c.summary);
    EXPECT_EQ(summarize_transaction(row, nullptr).summary, c.summary);  // as made again after a re-decode
    const std::span<const std::uint8_t> shown = find_transaction_payload(row, script.payloads);
    if (c.keeps_data) {
      EXPECT_EQ(row.payloadPreview, paired[1].payloadPreview);
      EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.end()), c.sent);
    } else {
      EXPECT_EQ(row.payloadPreview.hex_size(), 0u);
      EXPECT_EQ(row.capturedLength, 0u);
      EXPECT_TRUE(shown.empty());
    }
    // What the submission said stays.
    EXPECT_EQ(row.requestedLength, paired[1].requestedLength);
    EXPECT_EQ(row.timestamp, paired[1].timestamp);
    EXPECT_EQ(row.submitPacketId, paired[1].submitPacketId);
    EXPECT_EQ(row.completePacketId, paired[1].completePacketId);
    // The completion's record and bytes are as captured.
    EXPECT_EQ(script.events[3].transfer.status, std::optional<std::int32_t>(c.status));
    if (!c.received.empty()) {
      EXPECT_EQ(script.payloads.get(script.events[3].transfer.id)->size(), c.received.size());
    }

    const ChunkedList<TransactionRow> marked = rows;
    mark_drop_spans(rows, script.events, places({3}));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], marked[i]) << i;
  }

  // A drop the session does not place (nothing before every packet can
  // split a pair) marks nothing.
  UrbScript script;
  script.submit("k", 0, kInterrupt, 0x81);
  script.complete("k", 900'000, kInterrupt, 0x81, -71, kKey);
  ChunkedList<TransactionRow> unplaced = build_transaction_index(script.events, {});
  const ChunkedList<TransactionRow> before = unplaced;
  mark_drop_spans(unplaced, script.events, std::vector<KernelDropPoint>{{std::nullopt, 5}});
  EXPECT_EQ(unplaced[0], before[0]);
}

// Nor does its summary tell the status its completion brought, nor what an
// IN transfer's completion decoded to: both may be a later submission's. A
// summary of the transfer alone, or of an IN transfer's decoded data, is
// made again from the submission; one of a request or of the data an OUT
// transfer sent loses what the status added.
TEST(DropSpans, ASpanningRowsSummaryTellsNothingOfItsCompletion) {
  struct Case {
    const char* name;
    std::int32_t status;
    bool request;  // a control request with its setup packet
    bool out;      // an interrupt OUT, its sent report decoded
    bool event;    // the data decoded as a key report
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"an unplug's", -71, false, false, false, "Interrupt IN (0/64 B) \u00b7 EPROTO", "Interrupt IN (64 B requested)"},
      {"a cancellation", -2, false, false, false, "Interrupt IN (cancelled, 64 B asked) \u00b7 CANCEL",
       "Interrupt IN (64 B requested)"},
      {"a request's STALL", -32, true, false, false, "GET_DESCRIPTOR (Device \u00b7 18 B) \u00b7 STALL",
       "GET_DESCRIPTOR (Device \u00b7 18 B)"},
      {"a decoded IN report's", -71, false, false, true, "Key A \u00b7 EPROTO", "Interrupt IN (64 B requested)"},
      {"a decoded IN report's success", 0, false, false, true, "Key A", "Interrupt IN (64 B requested)"},
      {"a decoded OUT report's", -71, false, true, true, "Key A \u00b7 EPROTO", "Key A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UrbScript script;
    const UsbTransferType type = c.request ? kControl : kInterrupt;
    const std::uint8_t endpoint = c.request ? 0x80 : c.out ? 0x01 : 0x81;
    PreviewedTransfer& submission = script.submit("k", 0, type, endpoint);
    if (c.request) submission.transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
    script.complete("k", 52'600'000, type, endpoint, c.status);
    std::vector<DecodedEvent> events;
    if (c.event) {
      DecodedEvent& key = events.emplace_back();
      key.id = "ev-1";
      key.packetId = script.events[c.out ? 0 : 1].transfer.id;
      key.decoder = "hid";
      key.event = "Input Report";
      key.summary = "Key A";
    }
    ChunkedList<TransactionRow> rows = build_transaction_index(script.events, events);
    EXPECT_EQ(rows[0].summary.view(), c.before);
    mark_drop_spans(rows, script.events, places({1}));
    ASSERT_TRUE(rows[0].spansKernelDrop);
    EXPECT_EQ(rows[0].summary.view(), c.after);
    if (c.event) {
      // A re-decode summarises the row again with the same result.
      EXPECT_EQ(summarize_transaction(rows[0], &events[0]).summary, c.after);
    }
  }
}

// Live capture marks the rows each batch completes, each gap told with the
// batch whose records come after it or with one before; the rows read as
// the whole capture's do.
TEST(DropSpans, BatchByBatchEqualsTheWholeCapture) {
  std::size_t marked_somewhere = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const testing::RandomCapture capture(seed, 30, 12);
    std::vector<PreviewedTransfer> all;
    std::vector<std::uint64_t> drops;
    ChunkedList<TransactionRow> live;
    PairingState pairing;
    RecordOrder order;
    for (std::size_t b = 0; b < capture.batches.size(); ++b) {
      const std::vector<PreviewedTransfer>& batch = capture.batches[b].events;
      // A gap before every third batch, after the records so far, and one
      // within every fifth, after its first record.
      if (b % 3 == 2 && !all.empty()) drops.push_back(capture.batches[b].numberBase);
      if (b % 5 == 4 && !batch.empty()) {
        const std::optional<std::uint64_t> first = batch.front().transfer.id.number_of(IdPrefix::Packet);
        if (first && (drops.empty() || drops.back() < *first)) drops.push_back(*first);
      }
      all.insert(all.end(), batch.begin(), batch.end());
      const PairingOutcome outcome = pair_urb_events(pairing, batch, {}, live);
      order.extend(all);
      // The packets are numbered from 1: each drop lies at the place before its number.
      std::vector<std::uint64_t> at;
      for (const std::uint64_t after : drops) at.push_back(after - 1);
      const std::vector<std::uint64_t> keys = drop_keys(at, all, order);
      for (const ChangedRow& changed : outcome.changedRows) mark_drop_span(live, changed.position, keys, order);
      for (std::size_t i = outcome.firstNewRow; i < live.size(); ++i) mark_drop_span(live, i, keys, order);
    }
    std::vector<KernelDropPoint> points;
    for (const std::uint64_t after : drops) points.push_back(KernelDropPoint{after - 1, after});
    ChunkedList<TransactionRow> whole = build_transaction_index(all, {});
    mark_drop_spans(whole, all, points);
    ASSERT_EQ(live.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(live[i], whole[i]) << i;
      if (whole[i].spansKernelDrop) ++marked_somewhere;
    }
  }
  EXPECT_GT(marked_somewhere, 0u);
}

// A session keeps every gap and the running count through it, as places
// between its records.
TEST(KernelDropPoints, EveryGapIsKeptAsAPlace) {
  SessionView view;
  view.statistics.droppedEvents = 12;
  add_kernel_drop_point(view.metadata, {4, 2});
  add_kernel_drop_point(view.metadata, {9, 5});
  add_kernel_drop_point(view.metadata, {9, 7});  // told again before a record came between
  add_kernel_drop_point(view.metadata, {20, 12});
  EXPECT_EQ(view.metadata.at(std::string(kKernelDropPlacesKey)), "4:2,9:7,20:12");
  EXPECT_EQ(view.metadata.count(std::string(kLastKernelDropKey)), 0u);
  const std::vector<KernelDropPoint> kept{{4, 2}, {9, 7}, {20, 12}};
  EXPECT_EQ(session_kernel_drop_points(view), kept);
  EXPECT_EQ(drop_point_places(kept), (std::vector<std::uint64_t>{4, 9, 20}));
  EXPECT_EQ(lost_completions_through(view), std::optional<std::uint64_t>(20));

  SessionView imported;
  imported.statistics.droppedEvents = 7;
  const std::vector<KernelDropPoint> before_all{{std::nullopt, 7}};
  keep_kernel_drop_points(imported.metadata, before_all);
  EXPECT_EQ(imported.metadata.at(std::string(kKernelDropPlacesKey)), ":7");
  EXPECT_EQ(session_kernel_drop_points(imported), before_all);
  EXPECT_EQ(lost_completions_through(imported), std::nullopt);  // nothing was read before the gap
  keep_kernel_drop_points(imported.metadata, {});
  EXPECT_TRUE(imported.metadata.empty());

  for (const char* list : {"17:12,3:1", "3:9,17:4", "3:1,3:2", "3:1,", "3", "x:1", ""}) {
    SCOPED_TRACE(list);
    SessionView altered;
    altered.statistics.droppedEvents = 12;
    altered.metadata[std::string(kKernelDropPlacesKey)] = list;
    EXPECT_TRUE(session_kernel_drop_points(altered).empty());  // the drops then lie anywhere
  }
  SessionView nothing_dropped;
  nothing_dropped.metadata[std::string(kKernelDropPlacesKey)] = "3:1";
  EXPECT_TRUE(session_kernel_drop_points(nothing_dropped).empty());
}

// Files written before kept their gaps by the number of the packet before
// each, "packet-N": they open with the places of those packets' records,
// where the ids number the records; a file whose ids take another form
// keeps no place (the drops then lie anywhere).
TEST(KernelDropPoints, NumberedPointsOfOlderFilesBecomePlaces) {
  // Records numbered from 1 as a live capture numbered them, with a gap in
  // the numbers (a record an older build left out).
  std::vector<PreviewedTransfer> records(20);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].transfer.id = "packet-" + std::to_string(i < 10 ? i + 1 : i + 2);
  }
  struct Case {
    const char* list;  // nullptr: no list
    std::vector<KernelDropPoint> read;
  };
  const Case cases[] = {
      {nullptr, {{15, 12}}},  // only the last gap's key: it stands for every drop
      {"3:1,17:12", {{2, 1}, {15, 12}}},
      {":2,3:4", {{std::nullopt, 2}, {2, 4}}},
      {"0:2,3:4", {{std::nullopt, 2}, {2, 4}}},  // a live capture's gap before its first packet
      {"10:2,11:4", {{9, 4}}},                    // no record between the two: one gap
      {"17:12,3:1", {{15, 12}}},                  // out of order: the last gap's key instead
      {"3:9,17:4", {{15, 12}}},                   // a count that goes down
      {"x:1", {{15, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "none");
    SessionView old;
    old.statistics.droppedEvents = 12;
    old.metadata[std::string(kLastKernelDropKey)] = "17";
    if (c.list) old.metadata[std::string(kKernelDropPointsKey)] = c.list;
    settle_numbered_kernel_drop_points(old, records);
    EXPECT_EQ(session_kernel_drop_points(old), c.read);
    EXPECT_EQ(old.metadata.count(std::string(kLastKernelDropKey)), 0u);
    EXPECT_EQ(old.metadata.count(std::string(kKernelDropPointsKey)), 0u);
  }

  std::vector<PreviewedTransfer> renamed = records;
  for (std::size_t i = 0; i < renamed.size(); ++i) renamed[i].transfer.id = "pkt-" + std::to_string(i + 1);
  SessionView other_ids;
  other_ids.statistics.droppedEvents = 12;
  other_ids.metadata[std::string(kKernelDropPointsKey)] = "3:1,17:12";
  settle_numbered_kernel_drop_points(other_ids, renamed);
  EXPECT_TRUE(session_kernel_drop_points(other_ids).empty());
  EXPECT_TRUE(other_ids.metadata.empty());

  // A file with places keeps them, whatever its ids.
  SessionView placed;
  placed.statistics.droppedEvents = 12;
  placed.metadata[std::string(kKernelDropPlacesKey)] = "5:12";
  placed.metadata[std::string(kKernelDropPointsKey)] = "3:1,17:12";
  settle_numbered_kernel_drop_points(placed, renamed);
  EXPECT_EQ(session_kernel_drop_points(placed), (std::vector<KernelDropPoint>{{5, 12}}));
}

}  // namespace
}  // namespace quillon
