#include "domain/verdict/session_verdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/linter/protocol_linter.h"
#include "domain/transaction/pairing.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/stats/transfer_statistics.h"

namespace quillon {
namespace {

// A capture written event by event, each at a time in milliseconds.
struct Capture {
  std::vector<PreviewedTransfer> records;

  UsbTransfer& add(std::string device, std::string_view kind, std::string urb, std::int64_t ms,
                   std::optional<std::int32_t> status = std::nullopt,
                   UsbTransferType type = UsbTransferType::Interrupt) {
    UsbTransfer& t = records.emplace_back().transfer;
    t.id = CompactId::numbered(IdPrefix::Packet, records.size());
    t.timestamp = timestamp_of(1'700'000'000 + ms / 1000, (ms % 1000) * 1000);
    t.urbId = std::move(urb);
    t.eventType = kind;
    t.deviceKey = std::move(device);
    t.endpoint = type == UsbTransferType::Control ? 0x80 : 0x81;
    t.endpointLabel = type == UsbTransferType::Control ? "0x80 IN" : "0x81 IN";
    t.direction = UsbDirection::In;
    t.transferType = type;
    t.status = status;
    return t;
  }
  // A transfer of its own: submitted at `ms`, completed 1 ms later.
  void transfer(const std::string& device, std::int64_t ms, std::int32_t status,
                UsbTransferType type = UsbTransferType::Interrupt,
                std::optional<UsbSetupPacket> setup = std::nullopt) {
    const std::string urb = device + "-" + std::to_string(ms);
    add(device, kEventSubmission, urb, ms, -115, type).setup = setup;
    add(device, kEventCallback, urb, ms + 1, status, type);
  }
};

// The session an import makes of the capture before its verdicts are
// settled: its rows, the failed-transfer findings and the error count as the
// statuses alone give them.
CaptureSession session_of(const Capture& c) {
  CaptureSession session;
  std::vector<const UsbTransfer*> transfers;
  for (const PreviewedTransfer& r : c.records) {
    transfers.push_back(&r.transfer);
    for (Diagnostic& d : diagnose_failed_transfer(r.transfer)) {
      d.id = numbered_id("diag-", session.snapshot.diagnostics.size());
      session.snapshot.diagnostics.edit().push_back(std::move(d));
    }
  }
  session.snapshot.statistics =
      compute_transfer_statistics(std::span<const UsbTransfer* const>(transfers), "", std::nullopt);
  session.rows = build_transaction_index(c.records, {});
  session.records = c.records;
  return session;
}

std::vector<std::string> error_devices(const std::vector<TransactionRow>& rows) {
  std::vector<std::string> out;
  for (const TransactionRow& r : rows) {
    if (r.isError) out.push_back(r.deviceKey.str() + " " + std::to_string(*r.status));
  }
  return out;
}

// A device that stops answering and then has no traffic for a second while
// the capture goes on was unplugged: its protocol errors, however many its
// driver's retries made (each within a second of the next), are the unplug.
// One that answers again, pauses before going quiet, or falls silent only as
// the capture ends, had faults.
TEST(SessionVerdicts, ProtocolErrorsBeforeADeviceGoesAwayAreItsUnplug) {
  Capture c;
  for (std::int64_t ms = 0; ms < 100; ms += 10) {
    c.transfer("linux:1:2", ms, 0);  // unplugged at 100 ms
    c.transfer("linux:1:3", ms, 0);  // answers again after its error
    c.transfer("linux:1:4", ms, 0);  // errors, a pause of more than a second, then gone
    c.transfer("linux:1:5", ms, 0);  // errors as the capture ends
  }
  for (std::int64_t ms = 100; ms < 1900; ms += 120) c.transfer("linux:1:2", ms, ms % 240 == 100 ? -71 : -84);
  c.transfer("linux:1:2", 1900, -108);
  c.transfer("linux:1:3", 200, -71);
  c.transfer("linux:1:3", 300, 0);
  c.transfer("linux:1:4", 200, -62);
  c.transfer("linux:1:4", 1300, -62);
  c.transfer("linux:1:5", 3200, -71);
  c.transfer("linux:1:1", 3300, 0);  // the hub, still there

  std::vector<TransactionRow> rows = build_transaction_index(c.records, {});
  std::size_t before = 0;
  for (const TransactionRow& r : rows) before += r.isError;
  EXPECT_EQ(before, 15u + 1u + 2u + 1u);  // -108 never counts

  const SettledVerdicts settled = settle_row_verdicts(c.records, {}, rows);
  const std::vector<std::string>& excused = settled.excused;
  EXPECT_TRUE(settled.accused.empty());
  EXPECT_EQ(excused.size(), 15u + 1u);  // the first error of linux:1:4 came more than a second before it went
  EXPECT_EQ(error_devices(rows),
            (std::vector<std::string>{"linux:1:3 -71", "linux:1:4 -62", "linux:1:5 -71"}));

  // The raw records follow their rows: the completions excused are marked,
  // nothing else is, and the faults left stay errors of the raw view.
  mark_settled_records(c.records, settled);
  std::vector<std::string> marked;
  std::vector<std::string> raw_errors;
  for (const PreviewedTransfer& r : c.records) {
    if (r.failureExcused) marked.push_back(r.transfer.id.str());
    if (is_failed_completion(r.transfer) && !r.failureExcused) {
      raw_errors.push_back(r.transfer.deviceKey.str() + " " + std::to_string(*r.transfer.status));
    }
  }
  std::sort(marked.begin(), marked.end());
  EXPECT_EQ(marked, excused);
  EXPECT_EQ(raw_errors, (std::vector<std::string>{"linux:1:3 -71", "linux:1:4 -62", "linux:1:5 -71"}));
}

// A STALL the request allows leaves the rows, the error count and the
// failed-transfer findings; the findings after it are numbered again.
TEST(SessionVerdicts, AllowedStallsLeaveEveryCount) {
  Capture c;
  const UsbSetupPacket qualifier{0x80, 0x06, 0x0600, 0, 10};
  const UsbSetupPacket configuration{0x80, 0x06, 0x0200, 0, 9};
  c.transfer("linux:1:2", 0, -32, UsbTransferType::Control, qualifier);
  c.transfer("linux:1:2", 10, -32, UsbTransferType::Control, configuration);
  c.transfer("linux:1:2", 20, static_cast<std::int32_t>(0xC0010000u));  // a host's cancel: no error at all
  c.transfer("linux:1:2", 30, -32, UsbTransferType::Bulk, qualifier);

  CaptureSession session = session_of(c);
  EXPECT_EQ(session.snapshot.statistics.errorCount, 3u);
  settle_session_verdicts(session);

  EXPECT_EQ(session.snapshot.statistics.errorCount, 2u);
  ASSERT_EQ(session.snapshot.diagnostics.size(), 2u);
  EXPECT_EQ(session.snapshot.diagnostics[0].id, "diag-0");
  EXPECT_EQ(session.snapshot.diagnostics[0].related.front().id, "packet-4");
  EXPECT_EQ(session.snapshot.diagnostics[1].id, "diag-1");
  EXPECT_EQ(session.snapshot.diagnostics[1].related.front().id, "packet-8");
  std::vector<bool> errors;
  for (const TransactionRow& r : session.rows) errors.push_back(r.isError);
  EXPECT_EQ(errors, (std::vector<bool>{false, true, false, true}));
  // Of the records, only the allowed STALL's completion is excused: not its
  // submission, not the faults, not the cancel the status alone excuses.
  std::vector<bool> excused;
  for (const PreviewedTransfer& r : session.records) excused.push_back(r.failureExcused);
  EXPECT_EQ(excused, (std::vector<bool>{false, true, false, false, false, false, false, false}));
}

// A capture of usbmon0 (every bus) and usbmon1 (bus 1) holds each event of
// bus 1 twice, one copy per interface, interleaved. The copy of a completion
// that finds no submission of its own completes its twin's request: it is
// judged by it, so a copy of an allowed STALL is no error either, in the
// rows, the raw records, the error count and the failed-transfer findings.
TEST(SessionVerdicts, ACopyOnAnotherInterfaceTakesTheVerdictOfItsTwin) {
  Capture c;
  const UsbSetupPacket set_idle{0x21, 0x0A, 0, 0, 0};
  const UsbSetupPacket configuration{0x80, 0x06, 0x0200, 0, 9};
  auto both = [&c](std::string_view kind, const std::string& urb, std::int64_t ms, std::optional<std::int32_t> status,
                   std::optional<UsbSetupPacket> setup) {
    for (std::uint32_t interface : {0u, 1u}) {
      UsbTransfer& t = c.add("linux:1:2", kind, urb, ms, status, UsbTransferType::Control);
      t.bus = 1;
      t.setup = setup;
      c.records.back().usbmonHeader.set_interface(interface);
    }
  };
  both(kEventSubmission, "a", 0, -115, set_idle);
  both(kEventCallback, "a", 1, -32, std::nullopt);  // allowed: SET_IDLE
  both(kEventSubmission, "b", 10, -115, configuration);
  both(kEventCallback, "b", 11, -32, std::nullopt);  // a fault

  CaptureSession session = session_of(c);
  settle_session_verdicts(session);

  // Each copy stays a row: the first submission waits, its copy takes the
  // first completion, and the second completion opens a row of its own.
  std::vector<std::string> rows;
  for (const TransactionRow& r : session.rows) {
    rows.push_back(r.completePacketId.value_or(CompactId("-")).str() + (r.setup ? " request" : "") +
                   (r.isError ? " error" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"- request", "packet-3 request", "packet-4 request", "- request",
                                            "packet-7 request error", "packet-8 request error"}));
  EXPECT_EQ(session.snapshot.statistics.errorCount, 2u);
  ASSERT_EQ(session.snapshot.diagnostics.size(), 2u);
  EXPECT_EQ(session.snapshot.diagnostics[0].related.front().id, "packet-7");
  EXPECT_EQ(session.snapshot.diagnostics[1].related.front().id, "packet-8");
  std::vector<std::string> excused;
  for (const PreviewedTransfer& r : session.records) {
    if (r.failureExcused) excused.push_back(r.transfer.id.str());
  }
  EXPECT_EQ(excused, (std::vector<std::string>{"packet-3", "packet-4"}));
  // The findings count each copy with its twin.
  std::vector<std::string> findings;
  for (const LintFinding& f : lint_transactions({}, session.rows)) findings.push_back(f.title);
  EXPECT_EQ(findings, (std::vector<std::string>{"Control pipe EP0 STALL (2 occurrences)",
                                                "Expected EP0 STALL (2 occurrences)"}));

  // Whatever context a copy's own row lacks or holds, its twin's verdict is
  // the one it takes: excused with it, and a fault with it.
  std::vector<TransactionRow> lacking = build_transaction_index(c.records, {});
  lacking[2].setup.reset();
  lacking[5].setup = set_idle;
  EXPECT_EQ(settle_row_verdicts(c.records, {}, lacking).excused, (std::vector<std::string>{"packet-3", "packet-4"}));
  EXPECT_FALSE(lacking[2].isError);
  EXPECT_TRUE(lacking[5].isError);
}

// Copies are the same failed completion on another interface: the same URB,
// event, time, status and bus.
TEST(SessionVerdicts, CompletionCopiesAreFoundByTheirWholeEvent) {
  struct Case {
    const char* name;
    std::uint32_t interface;
    std::uint16_t bus;
    std::int64_t ms;
    std::int32_t status;
    std::string_view kind;
    bool copy;
  };
  const Case cases[] = {
      {"another interface", 1, 1, 1, -32, kEventCallback, true},
      {"a failed submission", 1, 1, 1, -32, kEventSubmitError, false},
      {"the same interface", 0, 1, 1, -32, kEventCallback, false},
      {"another bus", 1, 2, 1, -32, kEventCallback, false},
      {"another time", 1, 1, 2, -32, kEventCallback, false},
      {"another status", 1, 1, 1, -71, kEventCallback, false},
      {"no failure", 1, 1, 1, 0, kEventCallback, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    UsbTransfer& first = c.add("linux:1:2", kEventCallback, "a", 1, k.status == 0 ? 0 : -32);
    first.bus = 1;
    UsbTransfer& second = c.add("linux:1:2", k.kind, "a", k.ms, k.status);
    second.bus = k.bus;
    c.records.back().usbmonHeader.set_interface(k.interface);
    const std::vector<CompletionCopy> copies = find_completion_copies(c.records);
    ASSERT_EQ(copies.size(), k.copy ? 1u : 0u);
    if (k.copy) {
      EXPECT_EQ(copies.front().copy, "packet-2");
      EXPECT_EQ(copies.front().twin, "packet-1");
    }
  }
}

// A list whose chunks a save shares copies only the chunk of a record it
// marks; the saved list keeps its records as they were.
TEST(SessionVerdicts, MarkingARecordLeavesASharedListAsItWas) {
  Capture c;
  for (std::int64_t ms = 0; ms < 4000; ms += 1) c.transfer("linux:1:2", ms * 2, 0);
  c.transfer("linux:1:2", 9000, -32, UsbTransferType::Control, UsbSetupPacket{0x80, 0x06, 0x0600, 0, 10});
  ChunkedList<PreviewedTransfer> records;
  std::vector<PreviewedTransfer> copy = c.records;
  records.append_moved(copy);
  const ChunkedList<PreviewedTransfer> saved = records;
  ASSERT_TRUE(records.shares_chunk_with(saved, records.size() - 1));
  const std::string last = c.records.back().transfer.id.str();
  mark_settled_records(records, SettledVerdicts{{last}, {}});
  const ChunkedList<PreviewedTransfer>& marked = records;
  EXPECT_TRUE(marked[marked.size() - 1].failureExcused);
  EXPECT_FALSE(saved[saved.size() - 1].failureExcused);
  EXPECT_TRUE(records.shares_chunk_with(saved, 0));
  EXPECT_FALSE(records.shares_chunk_with(saved, records.size() - 1));
}

}  // namespace
}  // namespace quillon
