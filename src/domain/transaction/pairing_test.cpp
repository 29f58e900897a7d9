#include "domain/transaction/pairing.h"

#include <gtest/gtest.h>

#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

constexpr std::int64_t kBase = 1767225600;  // 2026-01-01T00:00:00Z

// Builds URB events for one capture, stamping each one `us` microseconds after the base.
class Capture {
 public:
  PreviewedTransfer& submit(std::string urb, std::int64_t us, UsbTransferType type = UsbTransferType::Bulk,
                            UsbDirection dir = UsbDirection::In) {
    return add("submission", std::move(urb), us, type, dir, std::nullopt);
  }
  PreviewedTransfer& complete(std::string urb, std::int64_t us, std::optional<std::int32_t> status = 0,
                              UsbTransferType type = UsbTransferType::Bulk, UsbDirection dir = UsbDirection::In) {
    return add("callback", std::move(urb), us, type, dir, status);
  }
  PreviewedTransfer& add(std::string kind, std::string urb, std::int64_t us, UsbTransferType type, UsbDirection dir,
                         std::optional<std::int32_t> status) {
    PreviewedTransfer& e = events.emplace_back();
    UsbTransfer& t = e.transfer;
    t.id = "packet-" + std::to_string(events.size());
    t.timestamp = format_rfc3339_micros(kBase + us / 1'000'000, us % 1'000'000);
    t.urbId = std::move(urb);
    t.eventType = std::move(kind);
    t.deviceKey = "linux:1:5";
    t.direction = dir;
    t.endpoint = dir == UsbDirection::In ? 0x81 : 0x02;
    t.endpointLabel = dir == UsbDirection::In ? "0x81 IN" : "0x02 OUT";
    t.transferType = type;
    t.status = status;
    t.requestedLength = 64;
    return e;
  }
  static void with_payload(PreviewedTransfer& e, std::vector<std::uint8_t> bytes) {
    e.transfer.capturedLength = bytes.size();
    e.transfer.actualLength = bytes.size();
    e.payloadPreview = PayloadPreview(bytes);
    e.payloadPreviewLength = bytes.size();
  }

  std::vector<PreviewedTransfer> events;
};

DecodedEvent decoded_for(const PreviewedTransfer& e, std::string decoder, std::string summary) {
  return new_decoded_event(e.transfer, decoder, "Event", std::move(summary), "", DiagnosticSeverity::Info);
}

// Windows captures record a control transfer's status stage as a second,
// empty completion of the same request: it ends that transfer, and a STALL in
// it becomes the transfer's status. Elsewhere a second completion stays a row.
TEST(Pairing, WindowsStatusStageJoinsItsControlTransfer) {
  for (const char* device : {"windows:1:3", "linux:1:3"}) {
    SCOPED_TRACE(device);
    Capture c;
    c.submit("irp", 0, UsbTransferType::Control);
    Capture::with_payload(c.complete("irp", 200, 0, UsbTransferType::Control), {0x12, 0x01, 0x00, 0x02});
    c.complete("irp", 450, -32, UsbTransferType::Control);  // the status stage
    c.submit("other", 500, UsbTransferType::Control);
    c.complete("other", 600, 0, UsbTransferType::Control);
    c.complete("other", 700, 0, UsbTransferType::Control);  // no data stage came before
    for (PreviewedTransfer& e : c.events) e.transfer.deviceKey = device;
    const auto rows = build_transaction_index(c.events, {});
    const bool windows = device[0] == 'w';
    ASSERT_EQ(rows.size(), windows ? 3u : 4u);
    EXPECT_EQ(rows[0].actualLength, 4u);
    EXPECT_EQ(rows[0].completePacketId, "packet-2");
    if (windows) {
      EXPECT_EQ(rows[0].status, -32);
      EXPECT_TRUE(rows[0].isError);
      EXPECT_EQ(rows[0].durationUs, 450u);
      EXPECT_EQ(rows[0].primaryPacketId, "packet-3");
      EXPECT_EQ(rows[1].completePacketId, "packet-5");
      EXPECT_EQ(rows[2].completePacketId, "packet-6");  // a completion of no data stage stays a row
    } else {
      EXPECT_EQ(rows[0].status, 0);
      EXPECT_EQ(rows[1].completePacketId, "packet-3");
    }
    // Paired in two calls, split anywhere (the status stage in the later
    // one among them), the rows are the same.
    for (std::size_t cut = 1; cut < c.events.size(); ++cut) {
      SCOPED_TRACE(cut);
      PairingState state;
      std::vector<TransactionRow> split;
      pair_urb_events(state, std::span(c.events).first(cut), {}, split);
      pair_urb_events(state, std::span(c.events).subspan(cut), {}, split);
      EXPECT_EQ(split, rows);
    }
  }
}

constexpr auto kWindowsStall = static_cast<std::int32_t>(0xC0000004u);

// A control completion that brought two bytes.
void data(Capture& c, std::string urb, std::int64_t us) {
  Capture::with_payload(c.complete(std::move(urb), us, 0, UsbTransferType::Control), {0x00, 0x00});
}

// A Windows control read whose submission the capture lacks: its data stage
// opens the row, and its status stage (the request's next, empty completion)
// joins that row as it would a paired one. Nothing else is taken so.
TEST(Pairing, StatusStageJoinsADataStageWhoseSubmissionIsMissing) {
  using Build = void (*)(Capture&);
  struct Case {
    const char* name;
    Build build;
    std::size_t windowsRows;
    std::size_t linuxRows;
    std::optional<std::int32_t> status;  // of the first row, on Windows
    const char* primary;                 // of the first row, on Windows
  };
  const Case cases[] = {
      {"its status stage", [](Capture& c) {
         data(c, "irp", 100);
         c.complete("irp", 117, 0, UsbTransferType::Control);
       }, 1, 2, 0, "packet-1"},
      {"a failing status stage", [](Capture& c) {
         data(c, "irp", 100);
         c.complete("irp", 117, kWindowsStall, UsbTransferType::Control);
       }, 1, 2, kWindowsStall, "packet-2"},
      {"another request's empty completion", [](Capture& c) {
         data(c, "irp", 100);
         c.complete("other", 117, 0, UsbTransferType::Control);
       }, 2, 2, 0, "packet-1"},
      {"the same request on another device", [](Capture& c) {
         data(c, "irp", 100);
         c.complete("irp", 117, 0, UsbTransferType::Control).transfer.deviceKey = "windows:1:4";
       }, 2, 2, 0, "packet-1"},
      {"a new request under the id in between", [](Capture& c) {
         data(c, "irp", 100);
         c.submit("irp", 110, UsbTransferType::Control);
         c.complete("irp", 117, 0, UsbTransferType::Control);
         c.complete("irp", 130, 0, UsbTransferType::Control);
       }, 3, 3, 0, "packet-1"},
      {"an empty completion before it", [](Capture& c) {
         c.complete("irp", 100, 0, UsbTransferType::Control);
         c.complete("irp", 117, 0, UsbTransferType::Control);
       }, 2, 2, 0, "packet-1"},
      {"a third completion", [](Capture& c) {
         data(c, "irp", 100);
         c.complete("irp", 117, 0, UsbTransferType::Control);
         c.complete("irp", 130, 0, UsbTransferType::Control);
       }, 2, 3, 0, "packet-1"},
  };
  for (const Case& tc : cases) {
    for (const char* device : {"windows:1:3", "linux:1:3"}) {
      SCOPED_TRACE(std::string(tc.name) + " on " + device);
      Capture c;
      tc.build(c);
      const bool windows = device[0] == 'w';
      for (PreviewedTransfer& e : c.events) {
        if (e.transfer.deviceKey.view() == "linux:1:5") e.transfer.deviceKey = device;
        if (e.transfer.deviceKey.view() == "windows:1:4" && !windows) e.transfer.deviceKey = "linux:1:4";
      }
      const auto rows = build_transaction_index(c.events, {});
      // Elsewhere a second completion of a request stays a row of its own.
      ASSERT_EQ(rows.size(), windows ? tc.windowsRows : tc.linuxRows);
      const TransactionRow& row = rows[0];
      EXPECT_FALSE(row.submitPacketId);
      EXPECT_EQ(row.completePacketId, "packet-1");
      EXPECT_FALSE(row.durationUs);  // no submission: no latency
      if (windows) {
        EXPECT_EQ(row.status, tc.status);
        EXPECT_EQ(row.isError, tc.status != 0);
        EXPECT_EQ(row.primaryPacketId, tc.primary);
      }
      // Paired in two calls, split anywhere, the rows are the same; a
      // status stage in the later call reports the row it changed.
      for (std::size_t cut = 1; cut < c.events.size(); ++cut) {
        SCOPED_TRACE(cut);
        PairingState state;
        std::vector<TransactionRow> split;
        pair_urb_events(state, std::span(c.events).first(cut), {}, split);
        const PairingOutcome later = pair_urb_events(state, std::span(c.events).subspan(cut), {}, split);
        EXPECT_EQ(split, rows);
        if (windows && tc.windowsRows == 1) {
          const std::vector<ChangedRow> changed{{0, std::nullopt, 2, false}};
          EXPECT_EQ(later.changedRows, changed);
          EXPECT_EQ(later.sawError, tc.status != 0);
        }
      }
    }
  }
}

TEST(Pairing, InterleavedUrbsPairByUrbId) {
  Capture c;
  c.submit("a", 0);
  c.submit("b", 100, UsbTransferType::Bulk, UsbDirection::Out);
  c.complete("b", 350, 0, UsbTransferType::Bulk, UsbDirection::Out);
  Capture::with_payload(c.complete("a", 1000), {'o', 'k', '!', 0});
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 2u);

  EXPECT_EQ(rows[0].seq, 1u);
  EXPECT_EQ(rows[0].txId, "tx-1");
  EXPECT_EQ(rows[0].urbId, "a");
  EXPECT_EQ(rows[0].submitPacketId, "packet-1");
  EXPECT_EQ(rows[0].completePacketId, "packet-4");
  EXPECT_EQ(rows[0].primaryPacketId, "packet-4");  // the completion brought the payload
  EXPECT_EQ(rows[0].durationUs, 1000u);
  EXPECT_EQ(rows[0].relMs, 0.0);
  EXPECT_EQ(rows[0].timestamp, c.events[0].transfer.timestamp);
  EXPECT_EQ(rows[0].status, 0);
  EXPECT_FALSE(rows[0].isError);
  EXPECT_EQ(rows[0].actualLength, 4u);
  EXPECT_EQ(rows[0].payloadPreview.hex(), "6f 6b 21 00");
  EXPECT_EQ(rows[0].summary, "Bulk IN (4 B) \u00b7 \"ok!.\"");
  EXPECT_EQ(rows[0].badge, "BULK");

  EXPECT_EQ(rows[1].seq, 2u);
  EXPECT_EQ(rows[1].txId, "tx-2");
  EXPECT_EQ(rows[1].submitPacketId, "packet-2");
  EXPECT_EQ(rows[1].completePacketId, "packet-3");
  EXPECT_EQ(rows[1].primaryPacketId, "packet-2");  // successful and no payload: stays on the submission
  EXPECT_EQ(rows[1].durationUs, 250u);
  EXPECT_DOUBLE_EQ(rows[1].relMs, 0.1);
  EXPECT_EQ(rows[1].summary, "Bulk OUT (0/64 B)");
}

TEST(Pairing, RowsHoldTheTextsOfTheEventThatOpenedThem) {
  Capture c;
  c.submit("ffff8f0c2a3b4c00", 0);
  c.complete("ffff8f0c2a3b4c00", 250);
  c.complete("ffff8f0c2a3b4c01", 300);  // no submission: opens its own row
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& [row, event] : {std::pair{&rows[0], &c.events[0]}, std::pair{&rows[1], &c.events[2]}}) {
    // Held inline: no text of their own to share.
    EXPECT_EQ(row->urbId, event->transfer.urbId);
    EXPECT_TRUE(row->urbId.number());
    EXPECT_EQ(row->timestamp, event->transfer.timestamp);
    EXPECT_TRUE(row->timestamp.number());
  }
}

TEST(Pairing, EmptyCallChangesNothing) {
  PairingState state;
  std::vector<TransactionRow> rows(3);
  const PairingOutcome outcome = pair_urb_events(state, {}, {}, rows);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_FALSE(state.origin);
  EXPECT_TRUE(outcome.changedRows.empty());
  EXPECT_EQ(outcome.firstNewRow, 3u);
  EXPECT_FALSE(outcome.sawError);
}

TEST(Pairing, UnpairedAndRepeatedCompletionsOpenTheirOwnRows) {
  Capture c;
  c.complete("lost", 0, -71);
  c.submit("x", 10);
  c.complete("x", 20);
  c.complete("x", 30, -32);
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].submitPacketId);
  EXPECT_EQ(rows[0].completePacketId, "packet-1");
  EXPECT_EQ(rows[0].primaryPacketId, "packet-1");
  EXPECT_FALSE(rows[0].durationUs);
  EXPECT_TRUE(rows[0].isError);
  EXPECT_EQ(rows[0].summary, "Bulk IN (0/64 B) \u00b7 EPROTO");

  EXPECT_EQ(rows[1].completePacketId, "packet-3");
  EXPECT_EQ(rows[2].completePacketId, "packet-4");  // the first completion already closed "x"
  EXPECT_FALSE(rows[2].submitPacketId);
  EXPECT_TRUE(rows[2].isError);
}

TEST(Pairing, DuplicateSubmissionPairsWithTheLatest) {
  Capture c;
  c.submit("dup", 0);
  c.submit("dup", 10);
  c.complete("dup", 50);
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].completePacketId);
  EXPECT_FALSE(rows[0].durationUs);
  EXPECT_EQ(rows[1].completePacketId, "packet-3");
  EXPECT_EQ(rows[1].durationUs, 40u);
}

TEST(Pairing, EmptyUrbIdNeverPairs) {
  Capture c;
  c.submit("", 0);
  c.complete("", 10);
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].submitPacketId, "packet-1");
  EXPECT_FALSE(rows[0].completePacketId);
  EXPECT_FALSE(rows[1].submitPacketId);
  EXPECT_EQ(rows[1].completePacketId, "packet-2");
}

// The wire address and endpoint of one event; nullopt fields stay absent.
void place(PreviewedTransfer& e, std::optional<std::uint16_t> bus, std::optional<std::uint16_t> address,
           std::uint8_t endpoint, std::string key) {
  e.transfer.bus = bus;
  e.transfer.address = address;
  e.transfer.endpoint = endpoint;
  e.transfer.direction = (endpoint & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
  e.transfer.deviceKey = std::move(key);
}

// A completion pairs only with a submission of its URB id on the same bus,
// device and endpoint: URB and IRP addresses are reused, and a URB never
// changes pipe. Only a control completion may carry the other direction bit
// (as Windows captures record them). The wire address counts, not the device
// the record was given.
TEST(Pairing, ACompletionPairsOnlyOnItsOwnPipe) {
  struct Case {
    const char* what;
    UsbTransferType type;
    std::optional<std::uint16_t> bus, address;
    std::uint8_t endpoint;
    const char* key;
    bool pairs;
  };
  constexpr auto kBulk = UsbTransferType::Bulk;
  constexpr auto kControl = UsbTransferType::Control;
  // The submission: bus 1, address 5, endpoint 0x81 (0x80 for control), key "linux:1:5".
  const Case cases[] = {
      {"same pipe", kBulk, 1, 5, 0x81, "linux:1:5", true},
      {"other bus", kBulk, 2, 5, 0x81, "linux:2:5", false},
      {"other device", kBulk, 1, 6, 0x81, "linux:1:6", false},
      {"other endpoint number", kBulk, 1, 5, 0x82, "linux:1:5", false},
      {"bulk OUT of the same number", kBulk, 1, 5, 0x01, "linux:1:5", false},
      {"control, other direction bit", kControl, 1, 5, 0x00, "linux:1:5", true},
      {"control, other device", kControl, 2, 5, 0x80, "linux:2:5", false},
      {"record given to another device, same wire address", kBulk, 1, 5, 0x81, "linux:1:9", true},
      {"same key, other wire address", kBulk, 1, 0, 0x81, "linux:1:5", false},
      {"no wire address: the key's", kBulk, std::nullopt, std::nullopt, 0x81, "linux:1:5", true},
      {"no wire address, key of another device", kBulk, std::nullopt, std::nullopt, 0x81, "linux:1:6", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Capture c;
    const std::uint8_t submitted = k.type == kControl ? 0x80 : 0x81;
    place(c.submit("urb", 0, k.type), 1, 5, submitted, "linux:1:5");
    place(c.complete("urb", 100, 0, k.type), k.bus, k.address, k.endpoint, k.key);
    const auto rows = build_transaction_index(c.events, {});
    ASSERT_EQ(rows.size(), k.pairs ? 1u : 2u);
    EXPECT_EQ(rows[0].completePacketId.has_value(), k.pairs);
    EXPECT_EQ(rows[0].durationUs.has_value(), k.pairs);
    if (!k.pairs) {
      EXPECT_FALSE(rows[1].submitPacketId);
      EXPECT_EQ(rows[1].completePacketId, "packet-2");
    }
  }
}

// A capture filtered to OUT submissions and IN completions: the kernel reused
// the URB addresses, so ids repeat across the two endpoints, and nothing in
// it is one transfer (nor is a mass-storage command with its data phase). Submissions on several pipes under one id (Windows
// captures whose IRP ids are all zero) each wait for their own completion.
TEST(Pairing, ReusedIdsOnOtherPipesStayApart) {
  Capture c;
  place(c.submit("a", 0, UsbTransferType::Bulk, UsbDirection::Out), 1, 5, 0x02, "linux:1:5");
  place(c.complete("a", 96'000'000, 0), 1, 5, 0x82, "linux:1:5");  // the same number, IN
  place(c.submit("0", 96'000'100, UsbTransferType::Interrupt), 3, 4, 0x81, "windows:3:4");
  place(c.submit("0", 96'000'200, UsbTransferType::Interrupt), 3, 4, 0x82, "windows:3:4");
  place(c.submit("0", 96'000'300, UsbTransferType::Interrupt), 3, 7, 0x81, "windows:3:7");
  place(c.complete("0", 96'000'400, 0, UsbTransferType::Interrupt), 3, 4, 0x81, "windows:3:4");
  place(c.complete("0", 96'000'500, 0, UsbTransferType::Interrupt), 3, 7, 0x81, "windows:3:7");
  place(c.complete("0", 96'000'600, 0, UsbTransferType::Interrupt), 3, 4, 0x82, "windows:3:4");
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_FALSE(rows[0].completePacketId);
  EXPECT_FALSE(rows[1].submitPacketId);
  EXPECT_FALSE(rows[1].durationUs);
  EXPECT_EQ(rows[2].completePacketId, "packet-6");
  EXPECT_EQ(rows[2].durationUs, 300u);
  EXPECT_EQ(rows[3].completePacketId, "packet-8");
  EXPECT_EQ(rows[4].completePacketId, "packet-7");
  // Batch by batch, and after a rebuild from the rows of the first part, the
  // same rows come out.
  for (std::size_t cut = 1; cut < c.events.size(); ++cut) {
    SCOPED_TRACE(cut);
    PairingState live;
    std::vector<TransactionRow> split;
    pair_urb_events(live, std::span(c.events).first(cut), {}, split);
    pair_urb_events(live, std::span(c.events).subspan(cut), {}, split);
    EXPECT_EQ(split, rows);
    std::vector<TransactionRow> loaded = build_transaction_index(std::span(c.events).first(cut), {});
    PairingState rebuilt;
    rebuild_pairing_state(rebuilt, std::span(c.events).first(cut), loaded);
    pair_urb_events(rebuilt, std::span(c.events).subspan(cut), {}, loaded);
    EXPECT_EQ(loaded, rows);
  }
}

// A file that records one bus on two capture interfaces (usbmon0 every bus,
// usbmon1 bus 1) holds each event twice under one URB id, the copies a few
// microseconds apart and in either order. Each copy of a completion pairs
// with the copy of the submission its own interface recorded, whatever the
// order; a copy whose interface missed the submission stays a row of its own.
TEST(Pairing, CopiesOnTwoInterfacesEachPairOnTheirOwn) {
  struct Event {
    char kind;  // 'S' submission, 'C' completion
    std::uint32_t interface;
    std::int64_t us;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    // Per row: "submission>completion durationUs", "-" for a half absent.
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"interleaved", {{'S', 0, 0}, {'S', 1, 3}, {'C', 0, 100}, {'C', 1, 119}},
       {"packet-1>packet-3 100", "packet-2>packet-4 116"}},
      {"the second interface first", {{'S', 1, 0}, {'S', 0, 1}, {'C', 1, 100}, {'C', 0, 102}},
       {"packet-1>packet-3 100", "packet-2>packet-4 101"}},
      {"completions in the other order", {{'S', 0, 0}, {'S', 1, 3}, {'C', 1, 100}, {'C', 0, 104}},
       {"packet-1>packet-4 104", "packet-2>packet-3 97"}},
      {"one interface missed the submission", {{'S', 0, 0}, {'C', 0, 100}, {'C', 1, 103}},
       {"packet-1>packet-2 100", "->packet-3 -"}},
      {"one interface missed the completion", {{'S', 0, 0}, {'S', 1, 2}, {'C', 1, 100}},
       {"packet-1>- -", "packet-2>packet-3 98"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Capture c;
    for (const Event& e : k.events) {
      PreviewedTransfer& r = e.kind == 'S' ? c.submit("ffff88810a2b3c00", e.us) : c.complete("ffff88810a2b3c00", e.us);
      place(r, 1, 5, 0x81, "linux:1:5");
      r.usbmonHeader.set_interface(e.interface);
    }
    const auto rows = build_transaction_index(c.events, {});
    std::vector<std::string> got;
    for (const TransactionRow& row : rows) {
      got.push_back(row.submitPacketId.value_or(CompactId("-")).str() + ">" +
                    row.completePacketId.value_or(CompactId("-")).str() + " " +
                    (row.durationUs ? std::to_string(*row.durationUs) : "-"));
    }
    EXPECT_EQ(got, k.rows);
    // Batch by batch, and after a rebuild from the rows of a loaded first
    // part, the same rows come out.
    for (std::size_t cut = 1; cut < c.events.size(); ++cut) {
      SCOPED_TRACE(cut);
      PairingState live;
      std::vector<TransactionRow> split;
      pair_urb_events(live, std::span(c.events).first(cut), {}, split);
      pair_urb_events(live, std::span(c.events).subspan(cut), {}, split);
      EXPECT_EQ(split, rows);
      std::vector<TransactionRow> loaded = build_transaction_index(std::span(c.events).first(cut), {});
      PairingState rebuilt;
      rebuild_pairing_state(rebuilt, std::span(c.events).first(cut), loaded);
      pair_urb_events(rebuilt, std::span(c.events).subspan(cut), {}, loaded);
      EXPECT_EQ(loaded, rows);
    }
  }
}

// A loaded row keeps the device its traffic was given, not its wire address:
// a rebuilt state still waits on the wire address of its submission.
TEST(Pairing, RebuiltStateWaitsOnTheWireAddress) {
  Capture c;
  place(c.submit("s", 0, UsbTransferType::Control, UsbDirection::In), 2, 0, 0x80, "linux:2:0");
  const std::vector<PreviewedTransfer> head = c.events;
  std::vector<TransactionRow> rows = build_transaction_index(head, {});
  rows[0].deviceKey = "linux:2:7";  // the enumeration's device
  place(c.complete("s", 300, 0, UsbTransferType::Control, UsbDirection::In), 2, 0, 0x80, "linux:2:0");
  PairingState state;
  rebuild_pairing_state(state, head, rows);
  pair_urb_events(state, std::span(c.events).subspan(1), {}, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].completePacketId, "packet-2");
  EXPECT_EQ(rows[0].durationUs, 300u);
}

TEST(Pairing, UnparsableFirstTimestampFallsBackToPositions) {
  Capture c;
  c.submit("a", 0).transfer.timestamp = "yesterday";
  c.submit("b", 5000);
  c.complete("b", 6000);
  c.submit("c", 9000);
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].relMs, 0.0);
  EXPECT_EQ(rows[1].relMs, 0.5);
  EXPECT_EQ(rows[2].relMs, 1.0);
  EXPECT_EQ(rows[1].durationUs, 1000u);  // latencies still use the events' own times
}

TEST(Pairing, TimingEdges) {
  Capture c;
  c.submit("early", 2000);
  c.complete("early", 1500);  // stamped before its submission
  c.submit("neg", 500);       // before the origin
  c.submit("untimed", 3000);
  c.complete("untimed", 4000).transfer.timestamp = "??";
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].durationUs, 0u);
  EXPECT_EQ(rows[1].relMs, 0.0);
  EXPECT_FALSE(rows[2].durationUs);
  EXPECT_EQ(rows[2].completePacketId, "packet-5");
}

TEST(Pairing, StatusAndErrorFromTheCompletion) {
  Capture c;
  c.submit("none", 0);
  c.complete("none", 10, std::nullopt);
  c.submit("pending", 20);
  c.complete("pending", 30, -115);
  auto& failed_submit = c.add("submit-error", "", 40, UsbTransferType::Bulk, UsbDirection::Out, -19);
  (void)failed_submit;
  auto& submission_with_status = c.submit("s", 50);
  submission_with_status.transfer.status = -115;
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[0].status);
  EXPECT_FALSE(rows[0].isError);
  EXPECT_EQ(rows[1].status, -115);
  EXPECT_TRUE(rows[1].isError);  // a negative completion status, although the table calls it pending
  EXPECT_EQ(rows[1].primaryPacketId, "packet-4");
  EXPECT_TRUE(rows[2].isError);
  EXPECT_EQ(rows[2].completePacketId, "packet-5");
  EXPECT_EQ(rows[3].status, -115);
  EXPECT_FALSE(rows[3].isError);  // only completions mark errors
  EXPECT_EQ(rows[3].summary, "Bulk IN (64 B requested) \u00b7 PENDING");
}

TEST(Pairing, RoutineUnlinksAndShortReadsKeepTheirStatusButAreNoErrors) {
  Capture c;
  const struct {
    std::int32_t status;
    bool error;
  } cases[] = {{-2, false},
               {-104, false},
               {-121, false},
               {-32, true},
               {-71, true},
               {-108, false},  // the pipes shut at an unplug
               {static_cast<std::int32_t>(0xC0010000u), false},  // USBD_STATUS_CANCELED
               {static_cast<std::int32_t>(0xE00002EBu), false},  // kIOReturnAborted
               {static_cast<std::int32_t>(0xC0000004u), true},
               {static_cast<std::int32_t>(0xC0000011u), true}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    c.submit("u" + std::to_string(i), static_cast<std::int64_t>(i) * 10);
    c.complete("u" + std::to_string(i), static_cast<std::int64_t>(i) * 10 + 5, cases[i].status);
  }
  c.add("submit-error", "", 100, UsbTransferType::Bulk, UsbDirection::In, -2);
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].status, cases[i].status);
    EXPECT_EQ(rows[i].isError, cases[i].error) << cases[i].status;
  }
  EXPECT_TRUE(rows.back().isError);  // refused at submission: no such endpoint
}

TEST(Pairing, PrimaryPacketAndLengthsOnMerge) {
  Capture c;
  Capture::with_payload(c.submit("out", 0, UsbTransferType::Bulk, UsbDirection::Out), {1, 2, 3});
  c.complete("out", 10, -32, UsbTransferType::Bulk, UsbDirection::Out).transfer.actualLength = 1;
  Capture::with_payload(c.submit("keep", 20, UsbTransferType::Bulk, UsbDirection::Out), {9, 9});
  auto& later = c.complete("keep", 30, 0, UsbTransferType::Bulk, UsbDirection::Out);
  Capture::with_payload(later, {7});
  later.transfer.actualLength = 5;
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].primaryPacketId, "packet-2");  // a failing completion takes over even without payload
  EXPECT_EQ(rows[0].payloadPreview.hex(), "01 02 03");
  EXPECT_EQ(rows[0].actualLength, 1u);    // the completion's larger length, the submission's ignored
  EXPECT_EQ(rows[0].capturedLength, 3u);  // raised, never lowered
  EXPECT_EQ(rows[0].summary, "Bulk OUT (1 B) \u00b7 [01 02 03] \u00b7 STALL");
  EXPECT_EQ(rows[1].primaryPacketId, "packet-3");  // the submission already had a preview
  EXPECT_EQ(rows[1].payloadPreview.hex(), "09 09");
  EXPECT_EQ(rows[1].actualLength, 5u);
}

// A Windows capture writes an OUT transfer's bytes with its submission and a
// completion that carries none and no count of them. Such a row reads what its
// submission sent once the transfer succeeded (any status not below zero, as
// Windows reads them), and no length after a failure: some bytes may have
// gone before it. The empty completion gives only its status and time; one
// that carries the bytes sent says so. A usbmon completion keeps the count
// the kernel gave it, and IN transfers read what came back.
TEST(Pairing, WindowsOutRowsReadWhatTheirSubmissionSent) {
  constexpr auto kStall = static_cast<std::int32_t>(0xC0000004u);
  constexpr auto kCanceled = static_cast<std::int32_t>(0xC0000120u);
  const std::vector<std::uint8_t> sent = {0x55, 0xaa, 0x01, 0x02};
  const UsbSetupPacket line_coding{0x21, 0x20, 0, 0, 7};    // OUT with a data stage of 7 bytes
  const UsbSetupPacket configure{0x00, 0x09, 1, 0, 0};      // OUT without a data stage
  struct Case {
    const char* name;
    const char* device;
    UsbTransferType type;
    UsbDirection direction;
    std::optional<UsbSetupPacket> setup;
    std::vector<std::uint8_t> submitted;
    std::optional<std::int32_t> status;
    std::vector<std::uint8_t> completed;  // what the completion carries
    std::uint64_t completionLength;       // the length its header gives
    std::optional<std::uint64_t> shown;   // the actual length the row shows
    std::string summary;                  // empty: a request's, not checked
  };
  const std::vector<Case> cases = {
      {"write", "windows:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, sent, 0, {}, 0, 4,
       "Bulk OUT (4 B) \u00b7 [55 aa 01 02]"},
      {"positive status", "windows:1:3", UsbTransferType::Interrupt, UsbDirection::Out, {}, sent, 1, {}, 0, 4,
       "Interrupt OUT (4 B) \u00b7 [55 aa 01 02]"},
      {"stall", "windows:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, sent, kStall, {}, 0, std::nullopt,
       "Bulk OUT (4 B requested) \u00b7 [55 aa 01 02] \u00b7 STALL"},
      {"cancelled", "windows:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, sent, kCanceled, {}, 0,
       std::nullopt, "Bulk OUT (cancelled, 4 B asked) \u00b7 [55 aa 01 02] \u00b7 CANCEL"},
      {"no status", "windows:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, sent, std::nullopt, {}, 0,
       std::nullopt, "Bulk OUT (4 B requested) \u00b7 [55 aa 01 02]"},
      {"zero-length write", "windows:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, {}, 0, {}, 0, 0,
       "Bulk OUT (ZLP)"},
      {"control data stage", "windows:1:3", UsbTransferType::Control, UsbDirection::Out, line_coding,
       {0x80, 0x25, 0, 0, 0, 0, 8}, 0, {}, 0, 7, ""},
      {"control without data", "windows:1:3", UsbTransferType::Control, UsbDirection::Out, configure, {}, 0, {}, 0,
       0, ""},
      // Older captures write the data stage as a completion of its own that
      // carries the bytes sent.
      {"control data stage recorded apart", "windows:1:3", UsbTransferType::Control, UsbDirection::Out, line_coding,
       {}, 0, {0x80, 0x25, 0, 0, 0, 0, 8}, 7, 7, ""},
      {"control stall without data", "windows:1:3", UsbTransferType::Control, UsbDirection::Out, configure, {},
       kStall, {}, 0, 0, ""},  // nothing was to be sent
      {"control stall", "windows:1:3", UsbTransferType::Control, UsbDirection::Out, line_coding,
       {0x80, 0x25, 0, 0, 0, 0, 8}, kStall, {}, 0, std::nullopt, ""},
      {"read", "windows:1:3", UsbTransferType::Bulk, UsbDirection::In, {}, {}, 0, {1, 2}, 2, 2,
       "Bulk IN (2 B) \u00b7 [01 02]"},
      {"usbmon short write", "linux:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, sent, 0, {}, 3, 3,
       "Bulk OUT (3 B) \u00b7 [55 aa 01 02]"},
      {"usbmon stall", "linux:1:3", UsbTransferType::Bulk, UsbDirection::Out, {}, sent, -32, {}, 0, 0,
       "Bulk OUT (0/4 B) \u00b7 [55 aa 01 02] \u00b7 STALL"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c;
    PreviewedTransfer& submission = c.submit("irp", 0, k.type, k.direction);
    if (!k.submitted.empty()) Capture::with_payload(submission, k.submitted);
    submission.transfer.requestedLength = k.setup ? k.setup->wLength : k.submitted.size();
    submission.transfer.setup = k.setup;
    PreviewedTransfer& completion = c.complete("irp", 300, k.status, k.type, k.direction);
    if (!k.completed.empty()) Capture::with_payload(completion, k.completed);
    completion.transfer.requestedLength = completion.transfer.actualLength = k.completionLength;
    for (PreviewedTransfer& e : c.events) e.transfer.deviceKey = k.device;

    const auto rows = build_transaction_index(c.events, {});
    ASSERT_EQ(rows.size(), 1u);
    const TransactionRow& row = rows[0];
    EXPECT_EQ(row.status, k.status);
    EXPECT_EQ(row.durationUs, 300u);
    EXPECT_EQ(shows_actual_length(row) ? std::optional(row.actualLength) : std::nullopt, k.shown);
    if (!k.summary.empty()) EXPECT_EQ(row.summary, k.summary);

    // Paired in two calls, the row is the same, and the merge tells what the
    // row counted before it.
    PairingState state;
    std::vector<TransactionRow> split;
    pair_urb_events(state, std::span(c.events).first(1), {}, split);
    const PairingOutcome second = pair_urb_events(state, std::span(c.events).subspan(1), {}, split);
    EXPECT_EQ(split, rows);
    ASSERT_EQ(second.changedRows.size(), 1u);
    EXPECT_EQ(second.changedRows[0].bytes, k.submitted.size());
  }
}

// A Windows OUT completion that found no submission, and carries nothing,
// says nothing of what was sent; one that carries bytes (a data stage
// recorded apart) says what it sent, and so does one of usbmon. A status
// stage that fails after a data stage recorded apart keeps what that stage
// sent.
TEST(Pairing, WindowsOutCompletionsAloneOrWithTheirDataStage) {
  constexpr auto kStall = static_cast<std::int32_t>(0xC0000004u);
  for (const char* device : {"windows:1:3", "linux:1:3"}) {
    SCOPED_TRACE(device);
    const bool windows = device[0] == 'w';
    Capture c;
    PreviewedTransfer& alone = c.complete("gone", 0, 0, UsbTransferType::Bulk, UsbDirection::Out);
    alone.transfer.requestedLength = alone.transfer.actualLength = 0;
    Capture::with_payload(c.complete("stage", 50, 0, UsbTransferType::Control, UsbDirection::Out), {1, 2, 3});
    PreviewedTransfer& request = c.submit("ctl", 100, UsbTransferType::Control, UsbDirection::Out);
    request.transfer.setup = UsbSetupPacket{0x40, 0x01, 0, 0, 2};
    request.transfer.requestedLength = 2;
    Capture::with_payload(c.complete("ctl", 200, 0, UsbTransferType::Control, UsbDirection::Out), {0x0a, 0x0b});
    c.complete("ctl", 300, kStall, UsbTransferType::Control, UsbDirection::Out);  // the status stage
    for (PreviewedTransfer& e : c.events) e.transfer.deviceKey = device;

    const auto rows = build_transaction_index(c.events, {});
    ASSERT_EQ(rows.size(), windows ? 3u : 4u);
    EXPECT_EQ(shows_actual_length(rows[0]), !windows);
    EXPECT_EQ(rows[0].summary, windows ? "Bulk OUT (\u2014)" : "Bulk OUT (ZLP)");
    EXPECT_TRUE(shows_actual_length(rows[1]));
    EXPECT_EQ(rows[1].actualLength, 3u);
    EXPECT_TRUE(shows_actual_length(rows[2]));
    EXPECT_EQ(rows[2].actualLength, 2u);
    EXPECT_EQ(rows[2].status, windows ? kStall : 0);
  }
}

TEST(Pairing, SetupComesFromTheSubmission) {
  Capture c;
  UsbSetupPacket s;
  s.bmRequestType = 0x80;
  s.bRequest = 0x06;
  s.wValue = 0x0100;
  s.wLength = 18;
  c.submit("ctl", 0, UsbTransferType::Control).transfer.setup = s;
  c.complete("ctl", 100, -32, UsbTransferType::Control);
  const auto rows = build_transaction_index(c.events, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].setup, s);
  EXPECT_EQ(rows[0].summary, "GET_DESCRIPTOR (Device \u00b7 18 B) \u00b7 STALL");
  EXPECT_EQ(rows[0].badge, "ENUM");
}

TEST(Pairing, OutcomeReportsMergesIntoEarlierRows) {
  Capture first;
  first.submit("a", 0);
  // A write: what it counts before its completion is what it sent.
  Capture::with_payload(first.submit("b", 10, UsbTransferType::Bulk, UsbDirection::Out), {1, 2});
  Capture second;
  second.events = {};
  Capture all = first;
  all.complete("b", 20, -32, UsbTransferType::Bulk, UsbDirection::Out);
  all.submit("c", 30);
  all.complete("c", 40);
  all.complete("a", 50);
  second.events.assign(all.events.begin() + 2, all.events.end());

  PairingState state;
  std::vector<TransactionRow> rows;
  const PairingOutcome o1 = pair_urb_events(state, first.events, {}, rows);
  EXPECT_EQ(o1.firstNewRow, 0u);
  EXPECT_FALSE(o1.sawError);
  EXPECT_EQ(state.pending.size(), 2u);

  const PairingOutcome o2 = pair_urb_events(state, second.events, {}, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(o2.firstNewRow, 2u);
  EXPECT_TRUE(o2.sawError);
  // "c" opened and closed within the call: no entry for it.
  const std::vector<ChangedRow> expected{{1, std::nullopt, 2, false}, {0, std::nullopt, 0, false}};
  EXPECT_EQ(o2.changedRows, expected);
  EXPECT_TRUE(state.pending.empty());
  EXPECT_TRUE(rows[1].isError);
}

TEST(Pairing, DecodedEventsChooseTheSummary) {
  Capture c;
  c.submit("u", 0);
  c.complete("u", 10);
  c.submit("v", 20);
  c.complete("v", 30);
  const std::vector<DecodedEvent> decoded{decoded_for(c.events[0], "cdc", "AT Command: AT"),
                                          decoded_for(c.events[0], "cdc", "ignored: second for the packet"),
                                          decoded_for(c.events[2], "cdc", "from the submission"),
                                          decoded_for(c.events[3], "hid", "from the completion")};
  const auto rows = build_transaction_index(c.events, decoded);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].summary, "AT Command: AT");
  EXPECT_EQ(rows[0].badge, "CDC");
  EXPECT_EQ(rows[1].summary, "from the completion");
  EXPECT_EQ(rows[1].badge, "HID");
}

// What a decoder read of an empty Windows OUT completion is no part of the
// data sent: the row is summarised by its submission's decoded event, also
// when it failed. A usbmon completion's own event still wins, and so does a
// Windows completion's when its submission has none (the mass-storage
// decoder names a write by its outcome, on its completion).
TEST(Pairing, WindowsOutRowsAreSummarisedByWhatWasSent) {
  for (const bool submission_named : {true, false}) {
    for (const char* device : {"windows:1:3", "linux:1:3"}) {
      SCOPED_TRACE(std::string(device) + (submission_named ? ", submission named" : ", completion alone named"));
      Capture c;
      Capture::with_payload(c.submit("w", 0, UsbTransferType::Bulk, UsbDirection::Out), {1, 2, 3, 4});
      c.complete("w", 10, static_cast<std::int32_t>(0xC0000004u), UsbTransferType::Bulk, UsbDirection::Out);
      for (PreviewedTransfer& e : c.events) e.transfer.deviceKey = device;
      std::vector<DecodedEvent> decoded;
      if (submission_named) decoded.push_back(decoded_for(c.events[0], "mass-storage", "data OUT (4 B)"));
      decoded.push_back(decoded_for(c.events[1], "mass-storage", "data OUT (0 B)"));
      const auto rows = build_transaction_index(c.events, decoded);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].summary, device[0] == 'w' && submission_named ? "data OUT (4 B) \u00b7 STALL"
                                                                       : "data OUT (0 B) \u00b7 STALL");
    }
  }
}

TEST(Pairing, SubmissionEventIsRememberedAcrossBatches) {
  Capture c;
  c.submit("u", 0);
  c.complete("u", 10, -32);
  const std::vector<DecodedEvent> decoded{decoded_for(c.events[0], "msc", "SCSI INQUIRY")};
  PairingState state;
  std::vector<TransactionRow> rows;
  pair_urb_events(state, std::span(c.events).first(1), decoded, rows);
  EXPECT_EQ(state.rememberedEvents.size(), 1u);
  pair_urb_events(state, std::span(c.events).subspan(1), {}, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].summary, "SCSI INQUIRY \u00b7 STALL");
  EXPECT_EQ(rows[0].badge, "MSC");
  EXPECT_TRUE(state.rememberedEvents.empty());
}

TEST(Pairing, OriginIsTriedAgainByTheNextCall) {
  Capture c;
  c.submit("a", 0).transfer.timestamp = "bad";
  c.submit("b", 2000);
  c.submit("c", 3000);
  PairingState state;
  std::vector<TransactionRow> rows;
  pair_urb_events(state, std::span(c.events).first(1), {}, rows);
  EXPECT_FALSE(state.origin);
  pair_urb_events(state, std::span(c.events).subspan(1), {}, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].relMs, 0.0);
  EXPECT_EQ(rows[2].relMs, 1.0);
}

// A capture mixing control, bulk and interrupt traffic with overlapping URBs,
// unpaired completions, errors and decoded events.
Capture mixed_capture(std::vector<DecodedEvent>& decoded, int rounds = 300) {
  Capture c;
  std::int64_t t = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::string a = "ffff" + std::to_string(i % 7);
    const std::string b = "eeee" + std::to_string(i);
    auto& s = c.submit(a, t += 13, i % 3 == 0 ? UsbTransferType::Control : UsbTransferType::Bulk);
    if (i % 3 == 0) s.transfer.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
    if (i % 5 == 0) decoded.push_back(decoded_for(s, "cdc", "line\nnext"));
    c.submit(b, t += 7, UsbTransferType::Interrupt, UsbDirection::Out);
    if (i % 4 != 1) {
      auto& done = c.complete(a, t += 40, i % 11 == 0 ? -32 : 0);
      if (i % 2 == 0) Capture::with_payload(done, {static_cast<std::uint8_t>(i), 'a', 'b', 'c'});
      if (i % 9 == 0) decoded.push_back(decoded_for(done, "hid", "Key Press"));
    }
    if (i % 6 == 2) c.complete("orphan" + std::to_string(i), t += 3, -110);
    if (i % 3 != 2) c.complete(b, t += 90, 0, UsbTransferType::Interrupt, UsbDirection::Out);
  }
  return c;
}

TEST(Pairing, BatchByBatchEqualsOneCall) {
  std::vector<DecodedEvent> decoded;
  const Capture c = mixed_capture(decoded);
  const std::vector<TransactionRow> whole = build_transaction_index(c.events, decoded);
  ASSERT_GT(whole.size(), 300u);

  for (std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{128}}) {
    PairingState state;
    std::vector<TransactionRow> rows;
    for (std::size_t start = 0; start < c.events.size(); start += batch) {
      const std::size_t end = std::min(start + batch, c.events.size());
      // Each batch carries the decoded events of its own URB events.
      std::vector<DecodedEvent> batch_decoded;
      for (const DecodedEvent& e : decoded) {
        for (std::size_t i = start; i < end; ++i) {
          if (c.events[i].transfer.id == e.packetId) batch_decoded.push_back(e);
        }
      }
      pair_urb_events(state, std::span(c.events).subspan(start, end - start), batch_decoded, rows);
    }
    ASSERT_EQ(rows.size(), whole.size()) << batch;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], whole[i]) << "batch " << batch << " row " << i;
  }
}

// The whole index makes the rows' summaries after pairing, on several threads
// when the rows are many: the rows are those of pairing in one call.
TEST(Pairing, IndexOnSeveralThreadsEqualsOneCall) {
  std::vector<DecodedEvent> decoded;
  const Capture c = mixed_capture(decoded, 12000);
  PairingState state;
  std::vector<TransactionRow> expected;
  pair_urb_events(state, c.events, decoded, expected);
  ASSERT_GT(expected.size(), 3u * 8192);  // rows enough for three threads
  for (unsigned threads : {1u, 2u, 5u, 0u}) {
    const std::vector<TransactionRow> rows = build_transaction_index(c.events, decoded, threads);
    ASSERT_EQ(rows.size(), expected.size()) << threads << " threads";
    // Row by row, so that a difference names its row rather than printing all.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] != expected[i] && differing++ < 3) ADD_FAILURE() << threads << " threads, row " << i;
    }
    EXPECT_EQ(differing, 0u) << threads << " threads";
  }
}

// The decoded events may come in any order and may include events of packets
// that are not paired in the call; the first event of each packet id names
// its row either way.
TEST(Pairing, DecodedEventsInAnyOrderGiveTheSameRows) {
  std::vector<DecodedEvent> decoded;
  const Capture c = mixed_capture(decoded);
  ASSERT_GT(decoded.size(), 50u);
  const std::vector<TransactionRow> expected = build_transaction_index(c.events, decoded);

  const auto foreign = [](std::string packet) {
    DecodedEvent e;
    e.packetId = std::move(packet);
    e.decoder = "uvc";
    e.summary = "not paired here";
    return e;
  };
  const auto shadowed = [](std::vector<DecodedEvent> list) {  // a later event for each packet, never used
    std::vector<DecodedEvent> out;
    for (DecodedEvent& e : list) {
      DecodedEvent later = e;
      later.decoder = "hid";
      later.summary = "second event of the packet";
      out.push_back(std::move(e));
      out.push_back(std::move(later));
    }
    return out;
  };
  std::vector<DecodedEvent> reversed(decoded.rbegin(), decoded.rend());
  std::vector<DecodedEvent> with_outer = decoded;
  with_outer.insert(with_outer.begin(), foreign("packet-0"));
  with_outer.push_back(foreign("packet-99999"));
  with_outer.push_back(foreign("zz"));
  std::vector<DecodedEvent> with_inner = decoded;
  with_inner.insert(with_inner.begin() + 10, foreign("packet-"));
  with_inner.insert(with_inner.begin() + 20, foreign("packet-99999"));
  std::vector<DecodedEvent> swapped = decoded;
  std::swap(swapped[3], swapped[4]);

  const struct {
    const char* name;
    std::vector<DecodedEvent> decoded;
  } cases[] = {
      {"reversed", reversed},
      {"two neighbours swapped", swapped},
      {"foreign packets before and after", with_outer},
      {"foreign packets in between", with_inner},
      {"second events in order", shadowed(decoded)},
      {"second events, reversed", shadowed(reversed)},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(build_transaction_index(c.events, test.decoded), expected) << test.name;

    // Batch by batch, each call handed the whole list.
    PairingState state;
    std::vector<TransactionRow> rows;
    for (std::size_t start = 0; start < c.events.size(); start += 50) {
      const std::size_t n = std::min<std::size_t>(50, c.events.size() - start);
      pair_urb_events(state, std::span(c.events).subspan(start, n), test.decoded, rows);
    }
    EXPECT_EQ(rows, expected) << test.name << ", batch by batch";
  }
}

// Rows still waiting for their completion at the end of a call, and rows whose
// submission was replaced by a later one, are summarised like every other row.
TEST(Pairing, RowsLeftOpenAreSummarised) {
  Capture c;
  Capture::with_payload(c.submit("a", 0, UsbTransferType::Bulk, UsbDirection::Out), {'a', 'b', 'c', 'd'});
  c.submit("a", 10).transfer.status = -115;
  c.submit("b", 20, UsbTransferType::Interrupt);
  const std::vector<DecodedEvent> decoded{decoded_for(c.events[2], "hid", "Report\nwaiting")};
  for (bool many_pending : {false, true}) {
    PairingState state;
    std::vector<TransactionRow> rows;
    if (many_pending) {  // more entries in the state than rows in the call
      for (int i = 0; i < 10; ++i) state.pending.emplace("old" + std::to_string(i), PendingSubmission{0, 0});
    }
    pair_urb_events(state, c.events, decoded, rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].summary, "Bulk OUT (4 B) \u00b7 \"abcd\"");
    EXPECT_EQ(rows[1].summary, "Bulk IN (64 B requested) \u00b7 PENDING");
    EXPECT_EQ(rows[2].summary, "Report \u00b7 waiting");
    EXPECT_EQ(rows[2].badge, "HID");
  }
}

TEST(Pairing, RebuiltStateContinuesALoadedSession) {
  std::vector<DecodedEvent> none;
  const Capture c = mixed_capture(none);
  const std::vector<TransactionRow> whole = build_transaction_index(c.events, {});
  const std::size_t split = c.events.size() / 2;
  const auto head = std::span(c.events).first(split);

  std::vector<TransactionRow> rows = build_transaction_index(head, {});
  PairingState state;
  const PipeUrb stale{"stale", UrbPipe{1, 5, 1}};
  state.pending.emplace(stale, PendingSubmission{0, 0});
  rebuild_pairing_state(state, head, rows);
  EXPECT_FALSE(state.pending.contains(stale));
  pair_urb_events(state, std::span(c.events).subspan(split), {}, rows);
  EXPECT_EQ(rows, whole);
}

TEST(Pairing, RebuildOnEmptySessionClearsOrigin) {
  PairingState state;
  state.origin = 5;
  rebuild_pairing_state(state, {}, {});
  EXPECT_FALSE(state.origin);
  EXPECT_TRUE(state.pending.empty());
}

TEST(FindTransactionPayload, FirstNonEmptyOfPrimarySubmitComplete) {
  TransactionRow row;
  row.primaryPacketId = "packet-2";
  row.submitPacketId = "packet-1";
  row.completePacketId = "packet-2";
  PayloadMap payloads{{"packet-1", {1, 2}}, {"packet-2", {}}, {"packet-9", {9}}};
  auto bytes = find_transaction_payload(row, payloads);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{1, 2}));

  payloads["packet-2"] = {3};
  bytes = find_transaction_payload(row, payloads);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{3}));

  row.primaryPacketId = "packet-7";
  row.submitPacketId.reset();
  bytes = find_transaction_payload(row, payloads);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{3}));

  row.completePacketId.reset();
  EXPECT_TRUE(find_transaction_payload(row, payloads).empty());
}

}  // namespace
}  // namespace quillon
