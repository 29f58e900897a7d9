#include "domain/verdict/session_verdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/linter/protocol_linter.h"
#include "domain/testing/interface_readings.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction/status_explanation.h"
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
  session.snapshot.statistics = make_transfer_statistics(
      count_transfer_events(std::span<const UsbTransfer* const>(transfers)), {}, "", std::nullopt);
  session.rows = build_transaction_index(c.records, {});
  session.records = c.records;
  return session;
}

// The capture as a file that records its bus on two interfaces holds it:
// each record again on interface 1, `delay_us` later, the two interfaces'
// records written in blocks of `block` in turn, so that time steps back at
// every block of copies.
Capture on_two_interfaces(const Capture& c, std::size_t block, std::int64_t delay_us) {
  Capture out;
  for (std::size_t start = 0; start < c.records.size(); start += block) {
    const std::size_t end = std::min(c.records.size(), start + block);
    for (const bool copy : {false, true}) {
      for (std::size_t i = start; i < end; ++i) {
        PreviewedTransfer& r = out.records.emplace_back(c.records[i]);
        r.transfer.id = CompactId::numbered(IdPrefix::Packet, out.records.size());
        if (!copy) continue;
        r.usbmonHeader.set_interface(1);
        const std::int64_t us = *timestamp_micros(r.transfer.timestamp) + delay_us;
        r.transfer.timestamp = timestamp_of(us / 1'000'000, us % 1'000'000);
      }
    }
  }
  return out;
}

// Each copy of a capture recorded on two interfaces reads as the capture
// alone, whatever the size of the blocks the file holds them in and whether
// the copies are stamped alike: twice the rows, twice the errors, in every
// count.
void expect_same_on_two_interfaces(const Capture& c) {
  CaptureSession one = session_of(c);
  settle_session_verdicts(one);
  const std::vector<std::string> expected = testing::readings_on(one.rows, 0);
  for (std::size_t block = 1; block <= 64; ++block) {
    for (const std::int64_t delay_us : {0, 3}) {
      SCOPED_TRACE(::testing::Message() << "blocks of " << block << ", copies " << delay_us << " us later");
      CaptureSession two = session_of(on_two_interfaces(c, block, delay_us));
      settle_session_verdicts(two);
      ASSERT_EQ(testing::readings_on(two.rows, 0), expected);
      ASSERT_EQ(testing::readings_on(two.rows, 1), expected);
      ASSERT_EQ(two.rows.size(), 2 * one.rows.size());
      ASSERT_EQ(two.snapshot.statistics.errorCount, 2 * one.snapshot.statistics.errorCount);
      ASSERT_EQ(two.snapshot.diagnostics.size(), 2 * one.snapshot.diagnostics.size());
    }
  }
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

  expect_same_on_two_interfaces(c);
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
// bus 1 twice, one copy per interface, interleaved. Each copy pairs on its
// own interface and is judged by its own request, so a copy of an allowed
// STALL is no error either, in the rows, the raw records, the error count and
// the failed-transfer findings.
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

  // Each copy stays a row, a whole request.
  std::vector<std::string> rows;
  for (const TransactionRow& r : session.rows) {
    rows.push_back(r.completePacketId.value_or(CompactId("-")).str() + (r.setup ? " request" : "") +
                   (r.isError ? " error" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"packet-3 request", "packet-4 request", "packet-7 request error",
                                            "packet-8 request error"}));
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

  // Whatever context a copy's own row lacks or holds (its interface missed
  // the submission), its twin's verdict is the one it takes: excused with
  // it, and a fault with it.
  std::vector<TransactionRow> lacking = build_transaction_index(c.records, {});
  lacking[1].setup.reset();
  lacking[3].setup = set_idle;
  EXPECT_EQ(settle_row_verdicts(c.records, {}, lacking).excused, (std::vector<std::string>{"packet-3", "packet-4"}));
  EXPECT_FALSE(lacking[1].isError);
  EXPECT_TRUE(lacking[3].isError);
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

// A control request the host cancelled after waiting a second or more timed
// out: an error in its row, its raw record, the error count and the
// failed-transfer findings (in capture order, numbered again), on every
// platform. A quick cancel, a short read and a cancelled read of another
// type stay routine.
TEST(SessionVerdicts, ControlRequestsCancelledAfterASecondTimedOut) {
  const struct Case {
    const char* name;
    UsbTransferType type;
    std::uint32_t status;
    std::int64_t wait_ms;
    bool error;
  } cases[] = {
      {"usbmon unlink after 5 s", UsbTransferType::Control, static_cast<std::uint32_t>(-2), 5000, true},
      {"usbmon reset after 1 s", UsbTransferType::Control, static_cast<std::uint32_t>(-104), 1000, true},
      {"USBPcap CANCELED after 5.1 s", UsbTransferType::Control, 0xC0010000u, 5100, true},
      {"macOS aborted after 2 s", UsbTransferType::Control, 0xE00002EBu, 2000, true},
      {"a quick control cancel", UsbTransferType::Control, static_cast<std::uint32_t>(-2), 999, false},
      {"a short read after 5 s", UsbTransferType::Control, static_cast<std::uint32_t>(-121), 5000, false},
      {"a bulk read cancelled at close", UsbTransferType::Bulk, static_cast<std::uint32_t>(-2), 30000, false},
      {"an interrupt read", UsbTransferType::Interrupt, static_cast<std::uint32_t>(-104), 8000, false},
      {"an isochronous read", UsbTransferType::Isochronous, static_cast<std::uint32_t>(-104), 3000, false},
  };
  Capture c;
  std::int64_t ms = 0;
  std::vector<std::string> timed_out;
  for (const Case& k : cases) {
    const std::string urb = "u" + std::to_string(ms);
    c.add("linux:1:2", kEventSubmission, urb, ms, -115, k.type).setup =
        k.type == UsbTransferType::Control ? std::optional(UsbSetupPacket{0xC0, 0x01, 0, 0, 64}) : std::nullopt;
    c.add("linux:1:2", kEventCallback, urb, ms + k.wait_ms, static_cast<std::int32_t>(k.status), k.type);
    if (k.error) timed_out.push_back(c.records.back().transfer.id.str());
    ms += k.wait_ms + 10;
    if (&k == &cases[0]) c.transfer("linux:1:2", ms++, -75);  // a fault between: the findings keep capture order
  }
  CaptureSession session = session_of(c);
  EXPECT_EQ(session.snapshot.statistics.errorCount, 1u);
  settle_session_verdicts(session);

  for (std::size_t i = 0, row = 0; i < std::size(cases); ++i, ++row) {
    SCOPED_TRACE(cases[i].name);
    const TransactionRow& r = session.rows[row];
    EXPECT_EQ(r.isError, cases[i].error);
    EXPECT_EQ(row_timed_out(r), cases[i].error);
    if (i == 0) ++row;  // the fault
  }
  EXPECT_EQ(session.rows[0].summary.view(), "VENDOR 0x01 \u00b7 val=0x0000 idx=0x0000 (64 B) \u00b7 TIMEOUT after 5.0 s");
  EXPECT_EQ(describe_row_status(session.rows[0]), "TIMEOUT (-2)");
  EXPECT_EQ(describe_row_status(session.rows[3]), "TIMEOUT (0xC0010000)");
  EXPECT_EQ(session.rows[5].summary.view(), "VENDOR 0x01 \u00b7 val=0x0000 idx=0x0000 (64 B) \u00b7 CANCEL");

  EXPECT_EQ(session.snapshot.statistics.errorCount, 1u + timed_out.size());
  std::vector<std::string> findings;
  for (const Diagnostic& d : session.snapshot.diagnostics) {
    findings.push_back(d.id + " " + d.related.front().id + " " + d.title);
  }
  EXPECT_EQ(findings, (std::vector<std::string>{"diag-0 " + timed_out[0] + " Control request timed out on 0x80 IN",
                                                "diag-1 packet-4 USB transfer failed on 0x81 IN",
                                                "diag-2 " + timed_out[1] + " Control request timed out on 0x80 IN",
                                                "diag-3 " + timed_out[2] + " Control request timed out on 0x80 IN",
                                                "diag-4 " + timed_out[3] + " Control request timed out on 0x80 IN"}));
  EXPECT_EQ(session.snapshot.diagnostics[3].evidence,
            "Control request timed out after 5.1 s: the host cancelled URB u6021 with status 0xC0010000");

  std::vector<std::string> accused;
  for (const PreviewedTransfer& r : session.records) {
    EXPECT_FALSE(r.failureExcused);
    if (r.failureAccused) accused.push_back(r.transfer.id.str());
  }
  EXPECT_EQ(accused, timed_out);

  // Settling what is settled changes nothing.
  std::vector<TransactionRow> again(session.rows.begin(), session.rows.end());
  EXPECT_TRUE(settle_row_verdicts(session.records, {}, again).empty());

  expect_same_on_two_interfaces(c);
}

// A capture of a mass-storage device: bulk-only commands, a row per
// transfer with the wrapper in its payload.
struct StorageCapture : Capture {
  std::int64_t ms = 0;

  void bulk(UsbDirection direction, std::int32_t status, std::vector<std::uint8_t> payload = {},
            const std::string& device = "windows:1:4") {
    const std::string urb = "b" + std::to_string(ms);
    const bool out = direction == UsbDirection::Out;
    for (const bool completion : {false, true}) {
      UsbTransfer& t = add(device, completion ? kEventCallback : kEventSubmission, urb, ms++,
                           completion ? std::optional(status) : std::nullopt, UsbTransferType::Bulk);
      t.direction = direction;
      t.endpoint = out ? 0x02 : 0x81;
      t.endpointLabel = out ? "0x02 OUT" : "0x81 IN";
      if (completion != out && !payload.empty()) records.back().payloadPreview = PayloadPreview(payload);
    }
  }
  void cbw(std::uint32_t tag) {
    std::vector<std::uint8_t> b{'U', 'S', 'B', 'C', static_cast<std::uint8_t>(tag), 0, 0, 0, 36, 0, 0, 0, 0x80, 0, 6, 0x12};
    b.resize(31);
    bulk(UsbDirection::Out, 0, b);
  }
  void csw(std::uint32_t tag, std::uint8_t status) {
    bulk(UsbDirection::In, 0, {'U', 'S', 'B', 'S', static_cast<std::uint8_t>(tag), 0, 0, 0, 0, 0, 0, 0, status});
  }
};

// A STALL that ends the short data phase of a bulk-only command whose status
// (CSW) then says it passed is the protocol working; one followed by a
// failed status, by another command's, or by no status before the next
// command stays an error, as does a STALL outside any command.
TEST(SessionVerdicts, MassStorageStallsThatEndAPassingCommandAreNoErrors) {
  constexpr std::int32_t kStall = -32;
  const auto windows_stall = static_cast<std::int32_t>(0xC0000004u);
  const struct Case {
    const char* name;
    void (*capture)(StorageCapture&, std::int32_t);
    bool error;
  } cases[] = {
      {"short read, STALL, status passed",
       [](StorageCapture& c, std::int32_t stall) {
         c.cbw(7);
         c.bulk(UsbDirection::In, -121, {1, 2, 3});
         c.bulk(UsbDirection::In, stall);
         c.csw(7, 0);
       },
       false},
      {"STALL of the data sent, status passed",
       [](StorageCapture& c, std::int32_t stall) {
         c.cbw(7);
         c.bulk(UsbDirection::Out, stall, {1, 2, 3});
         c.csw(7, 0);
       },
       false},
      {"STALL, status failed",
       [](StorageCapture& c, std::int32_t stall) {
         c.cbw(7);
         c.bulk(UsbDirection::In, stall);
         c.csw(7, 1);
       },
       true},
      {"STALL, a status of another command",
       [](StorageCapture& c, std::int32_t stall) {
         c.cbw(7);
         c.bulk(UsbDirection::In, stall);
         c.csw(8, 0);
       },
       true},
      {"STALL, then the next command",
       [](StorageCapture& c, std::int32_t stall) {
         c.cbw(7);
         c.bulk(UsbDirection::In, stall);
         c.cbw(8);
         c.csw(8, 0);
       },
       true},
      {"STALL outside a command",
       [](StorageCapture& c, std::int32_t stall) {
         c.bulk(UsbDirection::In, stall);
         c.csw(7, 0);
       },
       true},
      {"STALL of a command another device passed",
       [](StorageCapture& c, std::int32_t stall) {
         c.cbw(7);
         c.bulk(UsbDirection::In, stall, {}, "windows:1:5");
         c.csw(7, 0);
       },
       true},
  };
  for (const std::int32_t stall : {kStall, windows_stall}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << ", status " << stall);
      StorageCapture c;
      c.bulk(UsbDirection::In, 0, {9, 9});  // traffic before
      k.capture(c, stall);
      CaptureSession session = session_of(c);
      settle_session_verdicts(session);
      std::vector<bool> stalled;
      for (const TransactionRow& r : session.rows) {
        if (r.status && *r.status == stall) stalled.push_back(r.isError);
      }
      EXPECT_EQ(stalled, std::vector<bool>{k.error});
      EXPECT_EQ(session.snapshot.statistics.errorCount, k.error ? 1u : 0u);
      EXPECT_EQ(session.snapshot.diagnostics.size(), k.error ? 1u : 0u);
      expect_same_on_two_interfaces(c);
    }
  }
}

// A device's unplug is the same on every platform: the statuses with which
// Windows and macOS report a device that did not answer, or is gone, and
// the failures of the aborts with which Windows tears its pipes down, are
// no errors when the device then goes away (no traffic for a second while
// the capture goes on) or answers next with its device descriptor,
// enumerated again; they are faults when it answers anything else. The
// aborts are the host's, not the device's traffic; when they fail as a
// transfer to a missing device does, the host found the device gone, even
// where the capture ends within a second. A failure with nothing after it
// but the capture's end stays a fault (a capture stopped on an error).
TEST(SessionVerdicts, AnUnplugIsTheSameOnEveryPlatform) {
  enum class Then {
    Gone,
    Answers,
    EnumeratedAgain,
    DescriptorReadAtOnce,
    AbortsThenGone,
    AbortsAsTheCaptureEnds,
    CaptureEnds
  };
  const struct Case {
    const char* name;
    const char* device;
    std::uint32_t status;
    Then then;
    bool fault;
  } cases[] = {
      {"XACT_ERROR, gone", "windows:1:9", 0xC0000011u, Then::Gone, false},
      {"DEV_NOT_RESPONDING, gone", "windows:1:9", 0xC0000005u, Then::Gone, false},
      {"DEVICE_GONE, gone", "windows:1:9", 0xC0007000u, Then::Gone, false},
      {"XACT_ERROR, the pipes aborted, gone", "windows:1:9", 0xC0000011u, Then::AbortsThenGone, false},
      {"XACT_ERROR, the pipes' aborts failing as the capture ends", "windows:1:9", 0xC0000011u,
       Then::AbortsAsTheCaptureEnds, false},
      {"XACT_ERROR, the capture ends", "windows:1:9", 0xC0000011u, Then::CaptureEnds, true},
      {"EPROTO, the capture ends", "linux:1:9", static_cast<std::uint32_t>(-71), Then::CaptureEnds, true},
      {"XACT_ERROR, answers", "windows:1:9", 0xC0000011u, Then::Answers, true},
      {"XACT_ERROR, enumerated again", "windows:1:9", 0xC0000011u, Then::EnumeratedAgain, false},
      {"kIOReturnNotResponding, gone", "macos:20:3", 0xE00002EDu, Then::Gone, false},
      {"EPROTO, enumerated again", "linux:1:9", static_cast<std::uint32_t>(-71), Then::EnumeratedAgain, false},
      {"EPROTO, answers", "linux:1:9", static_cast<std::uint32_t>(-71), Then::Answers, true},
      {"EPROTO, its device descriptor read at once", "linux:1:9", static_cast<std::uint32_t>(-71),
       Then::DescriptorReadAtOnce, true},
      {"STALL, gone", "windows:1:9", 0xC0000004u, Then::Gone, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    for (std::int64_t ms = 0; ms < 100; ms += 10) c.transfer(k.device, ms, 0);
    c.transfer(k.device, 200, static_cast<std::int32_t>(k.status));
    switch (k.then) {
      case Then::Gone:
        break;
      case Then::AbortsThenGone:
        c.transfer(k.device, 210, static_cast<std::int32_t>(0xC0010000u));  // the host's cancel
        for (const std::int32_t status : {static_cast<std::int32_t>(0x80000300u), 0}) {
          c.add(k.device, kEventSubmission, "abort", 300, std::nullopt, UsbTransferType::Unknown);
          c.add(k.device, kEventCallback, "abort", 301, status, UsbTransferType::Unknown);
        }
        break;
      case Then::CaptureEnds:
        break;
      case Then::AbortsAsTheCaptureEnds:
        c.transfer(k.device, 201, static_cast<std::int32_t>(0xC0010000u));  // the host's cancel
        for (const std::int64_t at : {258, 771}) {
          c.add(k.device, kEventSubmission, "abort", at, std::nullopt, UsbTransferType::Unknown);
          c.add(k.device, kEventCallback, "abort", at + 1, static_cast<std::int32_t>(0x80000300u),
                UsbTransferType::Unknown);
        }
        break;
      case Then::Answers:
        c.transfer(k.device, 400, 0);
        break;
      case Then::EnumeratedAgain:
      case Then::DescriptorReadAtOnce: {
        // Plugged in again three seconds later, at the same address; or a
        // driver reading the descriptor of a device that never went.
        const std::int64_t at = k.then == Then::EnumeratedAgain ? 3200 : 205;
        c.add(k.device, kEventSubmission, "enum", at, -115, UsbTransferType::Control).setup =
            UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
        c.add(k.device, kEventCallback, "enum", at + 1, 0, UsbTransferType::Control);
        const std::vector<std::uint8_t> descriptor{18, 1, 0, 2, 0, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0, 1, 1, 2, 3, 1};
        c.records.back().payloadPreview = PayloadPreview(descriptor);
        c.transfer(k.device, 3300, 0);
        break;
      }
    }
    if (k.then != Then::CaptureEnds && k.then != Then::AbortsAsTheCaptureEnds) {
      c.transfer("windows:1:1", 4000, 0);  // the capture goes on
    }
    CaptureSession session = session_of(c);
    settle_session_verdicts(session);
    std::vector<std::string> errors;
    for (const TransactionRow& r : session.rows) {
      if (r.isError) errors.push_back(format_status_code(*r.status));
    }
    EXPECT_EQ(errors, k.fault ? std::vector<std::string>{format_status_code(static_cast<std::int32_t>(k.status))}
                              : std::vector<std::string>{});
    EXPECT_EQ(session.snapshot.statistics.errorCount, errors.size());
    expect_same_on_two_interfaces(c);
  }
}

// A file of two capture interfaces holds each interface's records in
// blocks, so its last record may be stamped before others: the capture went
// on until its latest one. A device silent for a second before it was gone.
TEST(SessionVerdicts, TheCaptureEndsWithItsLatestRecord) {
  for (const std::int64_t latest : {1300, 1100}) {
    SCOPED_TRACE(::testing::Message() << "latest record at " << latest << " ms");
    Capture c;
    for (std::int64_t ms = 0; ms < 100; ms += 10) c.transfer("linux:1:2", ms, 0);
    c.transfer("linux:1:2", 200, -71);
    c.transfer("linux:2:3", latest, 0);
    c.transfer("linux:1:4", 1050, 0);  // a block of the other interface's records, written last
    for (std::size_t i = c.records.size() - 2; i < c.records.size(); ++i) c.records[i].usbmonHeader.set_interface(1);
    CaptureSession session = session_of(c);
    settle_session_verdicts(session);
    EXPECT_EQ(error_devices(std::vector<TransactionRow>(session.rows.begin(), session.rows.end())),
              latest - 200 > kUnplugWindowUs / 1000 ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"linux:1:2 -71"});
  }
}

// A hub's request to one of its ports and its completion, `answer` its data.
void port_request(Capture& c, const std::string& hub, std::int64_t ms, UsbSetupPacket setup,
                  std::vector<std::uint8_t> answer = {}) {
  const std::string urb = hub + "-port-" + std::to_string(ms);
  c.add(hub, kEventSubmission, urb, ms, -115, UsbTransferType::Control).setup = setup;
  c.add(hub, kEventCallback, urb, ms, 0, UsbTransferType::Control);
  if (!answer.empty()) c.records.back().payloadPreview = PayloadPreview(answer);
}

// The hub resets `port`, and the device is enumerated there: its reads at
// address 0 (carrying its key, as attribution leaves them), its address, and
// its device descriptor read again at that address.
// Without `read_port`, the capture holds no reading of the port's status.
void enumerate(Capture& c, const std::string& hub, std::uint16_t port, const std::string& device, std::int64_t ms,
               bool read_port = true) {
  port_request(c, hub, ms, UsbSetupPacket{0x23, 0x03, 4, port, 0});
  if (read_port) port_request(c, hub, ms + 20, UsbSetupPacket{0xA3, 0x00, 0, port, 4}, {0x03, 0x01, 0x10, 0x00});
  const std::vector<std::uint8_t> descriptor{18, 1, 0, 2, 0, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0, 1, 1, 2, 3, 1};
  const std::string urb = device + "-enum-" + std::to_string(ms);
  c.add(device, kEventSubmission, urb, ms + 25, -115, UsbTransferType::Control).setup =
      UsbSetupPacket{0x80, 0x06, 0x0100, 0, 64};
  c.records.back().transfer.address = 0;
  c.add(device, kEventCallback, urb, ms + 25, 0, UsbTransferType::Control).address = 0;
  c.records.back().payloadPreview = PayloadPreview(descriptor);
  const std::uint16_t address = static_cast<std::uint16_t>(std::stoi(device.substr(device.rfind(':') + 1)));
  c.add(device, kEventSubmission, urb + "-a", ms + 30, -115, UsbTransferType::Control).setup =
      UsbSetupPacket{0x00, 0x05, address, 0, 0};
  c.records.back().transfer.address = 0;
  c.add(device, kEventCallback, urb + "-a", ms + 30, 0, UsbTransferType::Control).address = 0;
  c.transfer(device, ms + 40, 0, UsbTransferType::Control, UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18});
}

// The capture, imported and settled, has exactly `faults` (device and
// status) as its error rows, counted and found once each, on one capture
// interface as on two.
void expect_faults(const Capture& c, const std::vector<std::string>& faults) {
  CaptureSession session = session_of(c);
  settle_session_verdicts(session);
  const std::vector<std::string> errors =
      error_devices(std::vector<TransactionRow>(session.rows.begin(), session.rows.end()));
  EXPECT_EQ(errors, faults);
  EXPECT_EQ(session.snapshot.statistics.errorCount, errors.size());
  EXPECT_EQ(session.snapshot.diagnostics.size(), errors.size());
  expect_same_on_two_interfaces(c);
}

// A keyboard plugged into a root-hub port while the capture runs, whose
// interrupt IN fails when it is pulled out: the root hub's status change
// names the port, GET_PORT_STATUS reads it not connected, and the capture
// stops half a second later. The port the capture saw the device enumerated
// on reading empty is the device leaving, however soon the capture ends;
// without that reading, on another port, or with the device answering in
// between, the failure stays a fault.
TEST(SessionVerdicts, AFailureBeforeItsPortReadsEmptyIsTheUnplug) {
  enum class Enumerated { OnRootHub, Nowhere, BehindAHub };
  enum class Then { PortEmpty, PortConnected, PortReconnected, OtherPortEmpty, AnswersThenPortEmpty, HubLeaves };
  const struct Case {
    const char* name;
    Enumerated enumerated;
    Then then;
    std::size_t faults;  // of its two failures, one either side of the port's reading
  } cases[] = {
      {"its port reads not connected", Enumerated::OnRootHub, Then::PortEmpty, 0},
      {"its port reads connected", Enumerated::OnRootHub, Then::PortConnected, 2},
      {"its port reads connected, its connection changed", Enumerated::OnRootHub, Then::PortReconnected, 0},
      {"the other device's port reads not connected", Enumerated::OnRootHub, Then::OtherPortEmpty, 2},
      {"it answers, then its port reads not connected", Enumerated::OnRootHub, Then::AnswersThenPortEmpty, 1},
      {"no enumeration in the file, no device on that port", Enumerated::Nowhere, Then::PortEmpty, 0},
      {"its port on an external hub reads not connected", Enumerated::BehindAHub, Then::PortEmpty, 0},
      {"the external hub it is on leaves", Enumerated::BehindAHub, Then::HubLeaves, 0},
  };
  const std::string root = "linux:1:1";
  const std::string hub = "linux:1:4";
  const std::string keyboard = "linux:1:2";
  const std::string disk = "linux:1:3";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    enumerate(c, root, 2, disk, 0);  // a device beside it, on port 2
    const std::string keyboard_hub = k.enumerated == Enumerated::BehindAHub ? hub : root;
    if (k.enumerated == Enumerated::BehindAHub) enumerate(c, root, 1, hub, 100);
    if (k.enumerated != Enumerated::Nowhere) {
      enumerate(c, keyboard_hub, k.enumerated == Enumerated::BehindAHub ? 3 : 1, keyboard, 200);
    }
    for (std::int64_t ms = 300; ms < 1000; ms += 10) {
      c.transfer(keyboard, ms, 0);
      c.transfer(disk, ms, 0);
    }
    c.transfer(keyboard, 1000, -71);
    if (k.then == Then::AnswersThenPortEmpty) c.transfer(keyboard, 1001, 0);
    const std::string status_hub = k.then == Then::HubLeaves ? root : keyboard_hub;
    const std::uint16_t port = k.then == Then::OtherPortEmpty     ? 2
                               : k.then == Then::HubLeaves        ? 1
                               : k.enumerated == Enumerated::BehindAHub ? 3
                                                                        : 1;
    const bool connected = k.then == Then::PortConnected || k.then == Then::PortReconnected;
    const std::uint8_t connection = connected ? 0x03 : 0x00;
    const std::uint8_t change = k.then == Then::PortConnected ? 0x00 : 0x01;
    c.transfer(status_hub, 1002, 0);  // its status change
    port_request(c, status_hub, 1003, UsbSetupPacket{0xA3, 0x00, 0, port, 4}, {connection, 0x01, change, 0x00});
    port_request(c, status_hub, 1004, UsbSetupPacket{0x23, 0x01, 16, port, 0});  // C_PORT_CONNECTION
    c.transfer(keyboard, 1005, -71);  // the last of its URBs, after the port read empty
    c.transfer(disk, 1500, 0);        // the capture stops half a second later

    expect_faults(c, std::vector<std::string>(k.faults, keyboard + " -71"));
  }
}

// A keyboard whose interrupt IN fails while it stays on its port (its
// firmware stops answering) until its driver resets it: the hub resets the
// port, and the keyboard is enumerated again at its address. Where the hub
// read the port connected throughout, with no connection change, it never
// left and its failures are faults; where the port read empty or changed
// connection in between, or the capture shows nothing of the port, being
// enumerated again is its coming back, and the failures its unplug.
TEST(SessionVerdicts, ADeviceResetWhereItsPortReadConnectedKeepsItsFailures) {
  enum class Before { Enumerated, PluggedBeforeTheCapture };
  enum class Between { ReadConnected, ReadEmpty, ConnectionChanged, NothingRead, ReadCutShort };
  const struct Case {
    const char* name;
    Before before;
    Between between;
    std::size_t faults;  // of its three failures
  } cases[] = {
      {"its port read connected throughout", Before::Enumerated, Between::ReadConnected, 3},
      {"plugged before the capture, its port read connected throughout", Before::PluggedBeforeTheCapture,
       Between::ReadConnected, 3},
      {"its port read empty in between", Before::Enumerated, Between::ReadEmpty, 0},
      {"its port's connection changed in between", Before::Enumerated, Between::ConnectionChanged, 0},
      {"nothing read of its port", Before::Enumerated, Between::NothingRead, 0},
      {"its port read connected, the answer cut before its change bits", Before::Enumerated, Between::ReadCutShort,
       0},
      {"plugged before the capture, nothing read of its port", Before::PluggedBeforeTheCapture, Between::NothingRead,
       0},
  };
  const std::string root = "linux:1:1";
  const std::string keyboard = "linux:1:2";
  const std::string disk = "linux:1:3";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    enumerate(c, root, 2, disk, 0);
    if (k.before == Before::Enumerated) enumerate(c, root, 1, keyboard, 100);
    for (std::int64_t ms = 300; ms < 1000; ms += 50) {
      c.transfer(keyboard, ms, 0);
      c.transfer(disk, ms, 0);
    }
    for (const std::int64_t ms : {1000, 1013, 1039}) c.transfer(keyboard, ms, -71);
    const bool read_port = k.between != Between::NothingRead && k.between != Between::ReadCutShort;
    if (read_port) {
      const std::uint8_t status = k.between == Between::ReadEmpty ? 0x00 : 0x03;
      const std::uint8_t change = k.between == Between::ReadConnected ? 0x00 : 0x01;
      port_request(c, root, 1100, UsbSetupPacket{0xA3, 0x00, 0, 1, 4}, {status, 0x01, change, 0x00});
    } else if (k.between == Between::ReadCutShort) {
      port_request(c, root, 1100, UsbSetupPacket{0xA3, 0x00, 0, 1, 4}, {0x03, 0x01});
    }
    enumerate(c, root, 1, keyboard, 1200, read_port);  // its driver resets it
    for (std::int64_t ms = 1300; ms < 2500; ms += 50) {
      c.transfer(keyboard, ms, 0);
      c.transfer(disk, ms, 0);
    }

    expect_faults(c, std::vector<std::string>(k.faults, keyboard + " -71"));
  }
}

// A keyboard plugged in before the capture began, so that the file holds no
// enumeration of it, is pulled out: the root hub reads a port empty that the
// capture placed no device on, and the keyboard's waiting URBs fail right
// around it. That is the keyboard leaving, unless the port is known to be
// another's or already empty, the keyboard is known to be on another port,
// its failures lie far from the reading, or it answers after it.
TEST(SessionVerdicts, ADevicePlacedOnNoPortLeavesWhereAPortNoneWasPlacedOnReadsEmpty) {
  enum class Variant {
    FailuresAfter,
    FailuresBefore,
    PortEmptyBefore,
    PortOfAnother,
    PlacedElsewhere,
    FailuresLater,
    AnswersAfter,
    TwoDevices
  };
  const struct Case {
    const char* name;
    Variant variant;
    std::size_t faults;  // of the keyboard's two failures
  } cases[] = {
      {"its URBs fail a millisecond after the reading", Variant::FailuresAfter, 0},
      {"its URB failed just before the reading", Variant::FailuresBefore, 0},
      {"the port read empty earlier", Variant::PortEmptyBefore, 2},
      {"the port is the disk's", Variant::PortOfAnother, 2},
      {"it was enumerated on another port", Variant::PlacedElsewhere, 2},
      {"its URBs fail two seconds later", Variant::FailuresLater, 2},
      {"it answers after the reading", Variant::AnswersAfter, 2},
      {"two devices placed on no port fail around it (a hub and the device behind it)", Variant::TwoDevices, 0},
  };
  const std::string root = "linux:1:1";
  const std::string keyboard = "linux:1:2";
  const std::string disk = "linux:1:3";
  const std::string pad = "linux:1:4";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    enumerate(c, root, 2, disk, 0);
    if (k.variant == Variant::PlacedElsewhere) enumerate(c, root, 3, keyboard, 50);
    if (k.variant == Variant::PortEmptyBefore) {
      port_request(c, root, 150, UsbSetupPacket{0xA3, 0x00, 0, 1, 4}, {0x00, 0x01, 0x00, 0x00});
    }
    for (std::int64_t ms = 300; ms < 1000; ms += 50) {
      c.transfer(keyboard, ms, 0);
      c.transfer(disk, ms, 0);
      if (k.variant == Variant::TwoDevices) c.transfer(pad, ms, 0);
    }
    const std::int64_t failing = k.variant == Variant::FailuresBefore ? 995
                                 : k.variant == Variant::FailuresLater ? 3000
                                                                       : 1004;
    c.transfer(root, 1001, 0);  // its status change
    if (k.variant == Variant::FailuresBefore) c.transfer(keyboard, failing, -71);
    const std::uint16_t port = k.variant == Variant::PortOfAnother ? 2 : 1;
    port_request(c, root, 1003, UsbSetupPacket{0xA3, 0x00, 0, port, 4}, {0x00, 0x01, 0x01, 0x00});
    if (k.variant != Variant::FailuresBefore) c.transfer(keyboard, failing, -71);
    if (k.variant == Variant::TwoDevices) c.transfer(pad, failing, -71);
    if (k.variant == Variant::AnswersAfter) c.transfer(keyboard, failing + 10, 0);
    c.transfer(keyboard, failing + 20, -71);
    if (k.variant == Variant::TwoDevices) c.transfer(pad, failing + 20, -108);
    // The capture stops half a second after the keyboard's last URB: too soon
    // for its silence alone to tell that it left.
    for (std::int64_t ms = 1100; ms < failing + 520; ms += 100) c.transfer(disk, ms, 0);

    expect_faults(c, std::vector<std::string>(k.faults, keyboard + " -71"));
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
