#include "domain/session/session_statistics.h"

#include <gtest/gtest.h>

#include <functional>

#include "domain/filter/quick_filter.h"
#include "domain/testing/urb_script.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

using testing::UrbScript;

std::vector<std::uint8_t> bytes(std::size_t n) { return std::vector<std::uint8_t>(n, 0x5a); }

std::uint64_t rows_sum(const std::vector<TransactionRow>& rows) {
  std::uint64_t sum = 0;
  for (const TransactionRow& row : rows) sum += counted_bytes(row);
  return sum;
}

void on_windows(UrbScript& script) {
  for (PreviewedTransfer& e : script.events) e.transfer.deviceKey = "windows:1:7";
}

// A request with its setup packet, as a control submission carries it.
PreviewedTransfer& with_setup(PreviewedTransfer& e, std::uint8_t type, std::uint16_t length) {
  e.transfer.setup = UsbSetupPacket{type, 9, 0x0200, 0, length};
  return e;
}

// A case of the byte tables: a capture's events and what its rows moved.
struct ScriptedBytes {
  const char* name;
  std::function<void(UrbScript&)> script;
  std::uint64_t bytes;
};

// What a row shows as its length is what it moved: a table over the ways a
// capture records a transfer. The total is the sum of the rows and each
// endpoint's bytes the sum of its own rows.
TEST(SessionStatistics, BytesAreWhatTheRowsShow) {
  using T = UsbTransferType;
  const ScriptedBytes cases[] = {
      {"a read answered",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x81);
         s.complete("a", 100, T::Bulk, 0x81, 0, bytes(64));
       },
       64},
      {"a read never answered moves nothing, whatever it asked",
       [](UrbScript& s) {
         UsbTransfer& t = s.submit("a", 0, T::Bulk, 0x81).transfer;
         t.requestedLength = 512;
         t.actualLength = 512;  // as usbmon writes a submission's length
       },
       0},
      {"a write never completed moves what its submission holds",
       [](UrbScript& s) { s.submit("a", 0, T::Bulk, 0x02, bytes(2768)); }, 2768},
      {"a write completed counts once, on what the completion says went",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(64));
         s.complete("a", 100, T::Bulk, 0x02, 0).transfer.actualLength = 64;
       },
       64},
      {"a write cancelled moves what went, not what it asked",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(4096));
         s.complete("a", 100, T::Bulk, 0x02, -2).transfer.actualLength = 1024;
       },
       1024},
      {"a control OUT that timed out sent nothing",
       [](UrbScript& s) {
         with_setup(s.submit("a", 0, T::Control, 0x00, bytes(40)), 0x40, 40);
         s.complete("a", 5'000'000, T::Control, 0x00, -2);
       },
       0},
      {"a write's id completed on another pipe leaves the write unanswered",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(100));
         s.complete("a", 100, T::Bulk, 0x81, 0, bytes(8));
       },
       108},
      {"a completion without its submission counts its own",
       [](UrbScript& s) { s.complete("a", 100, T::Bulk, 0x81, 0, bytes(13)); }, 13},
  };
  for (const auto& c : cases) {
    UrbScript script;
    c.script(script);
    const std::vector<TransactionRow> rows = build_transaction_index(script.events, {});
    const TransferStatistics stats = session_statistics(script.events, rows);
    EXPECT_EQ(stats.totalBytes, c.bytes) << c.name;
    EXPECT_EQ(rows_sum(rows), c.bytes) << c.name;
    std::uint64_t by_endpoint = 0;
    for (const EndpointStat& e : stats.topEndpoints) by_endpoint += e.bytes;
    EXPECT_EQ(by_endpoint, c.bytes) << c.name;
    EXPECT_EQ(stats.totalPackets, script.events.size()) << c.name;
  }
}

// A Windows completion of a write records nothing of what went: the row, and
// so the totals, read all its submission carried once it succeeded and
// nothing once it failed. A request is matched to its completion as pairing
// matches it, by its pipe, never by its id alone.
TEST(SessionStatistics, WindowsWritesCountAsTheirRowsRead) {
  using T = UsbTransferType;
  const std::int32_t stalled = static_cast<std::int32_t>(0xC0000004u);
  const ScriptedBytes cases[] = {
      {"write that succeeded",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(64));
         s.complete("a", 100, T::Bulk, 0x02, 0);
       },
       64},
      {"write that stalled",
       [&](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(64));
         s.complete("a", 100, T::Bulk, 0x02, stalled);
       },
       0},
      {"write without a status",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(64));
         s.complete("a", 100, T::Bulk, 0x02, std::nullopt);
       },
       0},
      {"control OUT with a data stage",
       [](UrbScript& s) {
         with_setup(s.submit("a", 0, T::Control, 0x00, bytes(2)), 0x21, 2);
         s.complete("a", 100, T::Control, 0x00, 0);
       },
       2},
      {"control OUT without a data stage",
       [](UrbScript& s) {
         with_setup(s.submit("a", 0, T::Control, 0x00), 0x00, 0);
         s.complete("a", 100, T::Control, 0x00, 0);
       },
       0},
      {"older data stage completion that carries the bytes, then its status stage",
       [](UrbScript& s) {
         with_setup(s.submit("a", 0, T::Control, 0x00), 0x21, 8);
         s.complete("a", 100, T::Control, 0x00, 0, bytes(8));
         s.complete("a", 200, T::Control, 0x00, 0);
       },
       8},
      {"a completion of the id on another device leaves the write unanswered",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(31));
         s.complete("a", 100, T::Bulk, 0x02, 0).transfer.deviceKey = "windows:1:9";
       },
       31},
      {"two writes of one request id, each completed",
       [](UrbScript& s) {
         s.submit("a", 0, T::Bulk, 0x02, bytes(10));
         s.complete("a", 100, T::Bulk, 0x02, 0);
         s.submit("a", 200, T::Bulk, 0x02, bytes(20));
         s.complete("a", 300, T::Bulk, 0x02, 0);
       },
       30},
  };
  for (const auto& c : cases) {
    UrbScript script;
    c.script(script);
    for (PreviewedTransfer& e : script.events) {
      if (e.transfer.deviceKey.view() == "linux:1:7") e.transfer.deviceKey = "windows:1:7";
    }
    const std::vector<TransactionRow> rows = build_transaction_index(script.events, {});
    const TransferStatistics stats = session_statistics(script.events, rows);
    EXPECT_EQ(stats.totalBytes, c.bytes) << c.name;
    EXPECT_EQ(rows_sum(rows), c.bytes) << c.name;
  }
}

// Rows that show no length move nothing, whatever their lengths hold.
TEST(SessionStatistics, RowsThatShowNoLengthCountNone) {
  TransactionRow row;
  row.direction = UsbDirection::Out;
  row.actualLength = 64;
  row.capturedLength = 128;
  EXPECT_EQ(counted_bytes(row), 64u);  // what it shows, not the larger length
  TransactionRow across = row;
  across.spansKernelDrop = true;
  EXPECT_EQ(counted_bytes(across), 0u);
  TransactionRow unknown = row;
  unknown.actualLengthUnknown = true;
  EXPECT_EQ(counted_bytes(unknown), 0u);
  TransactionRow waiting = row;
  waiting.direction = UsbDirection::In;
  waiting.submitPacketId = CompactId("packet-1");
  EXPECT_EQ(counted_bytes(waiting), 0u);
}

// Errors are the failed completions by their settled verdict; the throughput
// divides the bytes by the records' span, first to last.
TEST(SessionStatistics, ErrorsByVerdictAndThroughputOverTheRecords) {
  UrbScript script;
  script.submit("a", 0, UsbTransferType::Bulk, 0x81);
  script.complete("a", 500'000, UsbTransferType::Bulk, 0x81, 0, bytes(1000));
  script.complete("b", 1'000'000, UsbTransferType::Bulk, 0x81, -32);
  script.complete("c", 1'500'000, UsbTransferType::Bulk, 0x81, -71);
  script.complete("d", 2'000'000, UsbTransferType::Control, 0x80, -2);
  const std::vector<TransactionRow> rows = build_transaction_index(script.events, {});
  EXPECT_EQ(session_statistics(script.events, rows).errorCount, 2u);
  EXPECT_DOUBLE_EQ(session_statistics(script.events, rows).throughputBps, 4000.0);  // 1000 B over 2 s

  script.events[3].failureExcused = true;  // an unplug's
  script.events[4].failureAccused = true;  // a request that timed out
  const TransferStatistics settled = session_statistics(script.events, rows);
  EXPECT_EQ(settled.errorCount, 2u);
  script.events[2].failureExcused = true;
  EXPECT_EQ(session_statistics(script.events, rows).errorCount, 1u);

  const std::vector<PreviewedTransfer> one(script.events.begin() + 1, script.events.begin() + 2);
  EXPECT_EQ(session_statistics(one, build_transaction_index(one, {})).throughputBps, 0.0);  // no span
  EXPECT_EQ(session_statistics(std::vector<PreviewedTransfer>{}, std::vector<TransactionRow>{}),
            TransferStatistics{});
}

// Kept batch by batch, the statistics are what a count of the whole session
// gives, however the capture falls into batches: completions that reach a
// submission of an earlier batch move its bytes, a Windows status stage that
// joins an earlier control row changes it twice in one batch, and verdicts
// settled later move the error count.
TEST(SessionStatistics, RunningCountEqualsTheWholeCount) {
  const auto check = [](const std::vector<UrbScript>& batches, const char* name) {
    std::vector<PreviewedTransfer> records;
    ChunkedList<TransactionRow> rows;
    PairingState pairing;
    RunningStatistics running;
    for (const UrbScript& batch : batches) {
      const std::size_t first = records.size();
      records.insert(records.end(), batch.events.begin(), batch.events.end());
      running.add_records(std::span<const PreviewedTransfer>(records).subspan(first));
      const PairingOutcome outcome = pair_urb_events(pairing, std::span(records).subspan(first), {}, rows);
      running.note_rows(rows, outcome);
      // A failure excused after the fact, as the live verdicts settle one.
      for (std::size_t i = first; i < records.size(); ++i) {
        if (records[i].transfer.status == -32 && i % 2 == 0) {
          const bool was = is_error_completion(records[i]);
          records[i].failureExcused = true;
          running.note_verdict(was, is_error_completion(records[i]));
        }
      }
      TransferStatistics kept;
      running.fill(kept, records);
      const TransferStatistics whole = session_statistics(records, rows);
      ASSERT_EQ(kept.totalBytes, whole.totalBytes) << name << " after " << records.size();
      ASSERT_EQ(kept.topEndpoints, whole.topEndpoints) << name << " after " << records.size();
      ASSERT_EQ(kept.errorCount, whole.errorCount) << name << " after " << records.size();
      ASSERT_EQ(kept.throughputBps, whole.throughputBps) << name << " after " << records.size();
    }
  };
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    const testing::RandomCapture capture(seed, 60, 30);
    check(capture.batches, "random");
  }

  // Labels that share their length and first bytes, of every length up to
  // past eight bytes (the busiest, so that the counts compared tell each
  // apart), and then more labels than a short list holds.
  for (const bool many : {false, true}) {
    std::vector<UrbScript> batches(4);
    std::vector<std::string> labels = {"abcd", "abce", "abcdefg", "abcdefh", "xbcdefg", "abcdefgh", "abcdefgi",
                                       "", "a", "ab", "abc"};
    if (many) {
      for (int k = 0; k < 40; ++k) labels.push_back("endpoint-" + std::to_string(k));
    }
    for (std::size_t i = 0; i < labels.size() * 3; ++i) {
      const std::size_t label = i % labels.size();
      UrbScript& batch = batches[(i / 5) % batches.size()];
      batch.submit("u" + std::to_string(i), static_cast<std::int64_t>(i) * 100, UsbTransferType::Bulk, 0x02,
                   bytes(label < 7 ? 100 + label * 10 : 1 + label % 7))
          .transfer.endpointLabel = labels[label];
    }
    check(batches, many ? "many labels" : "labels alike");
  }

  // A Windows capture cut at every point.
  UrbScript whole;
  with_setup(whole.submit("c", 0, UsbTransferType::Control, 0x80), 0x80, 18);
  whole.complete("c", 100, UsbTransferType::Control, 0x80, 0, bytes(18));
  whole.complete("c", 200, UsbTransferType::Control, 0x80, 0);  // the status stage
  whole.submit("w", 300, UsbTransferType::Bulk, 0x02, bytes(64));
  whole.complete("w", 400, UsbTransferType::Bulk, 0x02, 0);
  whole.submit("x", 500, UsbTransferType::Bulk, 0x02, bytes(32));
  whole.complete("x", 600, UsbTransferType::Bulk, 0x02, static_cast<std::int32_t>(0xC0000004u));
  on_windows(whole);
  for (std::size_t cut = 0; cut <= whole.events.size(); ++cut) {
    for (std::size_t second = cut; second <= whole.events.size(); ++second) {
      std::vector<UrbScript> batches(3);
      for (std::size_t i = 0; i < whole.events.size(); ++i) {
        batches[i < cut ? 0 : i < second ? 1 : 2].events.push_back(whole.events[i]);
      }
      check(batches, "windows");
    }
  }
}

}  // namespace
}  // namespace quillon
