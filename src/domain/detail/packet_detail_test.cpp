/*
 * Tests what build_packet_detail() gathers for a packet, using transfers scripted through
 * UrbScript and hand-made events, descriptors and findings that name their packets by id.
 * UrbScript numbers its events packet-1, packet-2 and so on in call order, and the tests rely on
 * that to link the lists. DetailFixture holds a session with one paired and one pending transfer;
 * the tests about writes and payload size build their own. The calls here pass neither a row nor
 * candidates, so they take the paths that search the records and rows.
 */
#include "domain/detail/packet_detail.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/testing/urb_script.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

using testing::UrbScript;

// Leaves decoder and event name unset, so these events are never dropped as repeats; a test of
// that rule has to fill in both.
DecodedEvent event_on(std::string packet_id, std::string summary) {
  DecodedEvent event;
  event.packetId = std::move(packet_id);
  event.summary = std::move(summary);
  return event;
}

Diagnostic finding_on(std::string title, std::vector<EvidenceRef> related) {
  Diagnostic diagnostic;
  diagnostic.title = std::move(title);
  diagnostic.related = std::move(related);
  return diagnostic;
}

UsbDescriptorNode node_on(std::optional<std::string> packet_id, std::string title) {
  UsbDescriptorNode node;
  node.packetId = std::move(packet_id);
  node.title = std::move(title);
  return node;
}

// packet-1/packet-2: a paired control transfer whose submission carries data;
// packet-3: a submission still waiting for its completion.
struct DetailFixture {
  UrbScript script;
  std::vector<TransactionRow> rows;
  std::vector<DecodedEvent> events{event_on("packet-1", "setup"), event_on("packet-2", "answer"),
                                   event_on("packet-3", "pending"), event_on("packet-9", "elsewhere")};
  std::vector<UsbDescriptorNode> descriptors;
  // A reference counts by its second value, the id, so "transaction" and "note" match as well as
  // "packet" does.
  std::vector<Diagnostic> diagnostics{finding_on("on completion", {{"transaction", "packet-2"}}),
                                      finding_on("unrelated", {{"packet", "packet-7"}}),
                                      finding_on("no references", {}),
                                      finding_on("on pending", {{"packet", "packet-9"}, {"note", "packet-3"}})};

  // The script must run before the rows are built from its events. The first two calls share the
  // key "a" and become one transaction, packet-1 with packet-2; "b" is never completed.
  DetailFixture() {
    script.submit("a", 0, UsbTransferType::Control, 0x00, {'c', 'f', 'g', 0x01});
    script.complete("a", 100, UsbTransferType::Control, 0x00, 0);
    script.submit("b", 200, UsbTransferType::Bulk, 0x81);
    rows = build_transaction_index(script.events, {});
    // The parent belongs to the paired transfer while its child names packet-3, which shows
    // whether a search looks below the top level.
    UsbDescriptorNode parent = node_on("packet-2", "Device Descriptor");
    parent.children.push_back(node_on("packet-3", "child naming the pending packet"));
    descriptors = {parent, node_on(std::nullopt, "no packet"), node_on("packet-1", "Setup")};
  }

  PacketDetailSource source() const {
    // The source refers to the fixture's own members, so the fixture has to outlive it.
    return PacketDetailSource{script.events, rows, script.payloads, events, descriptors, diagnostics};
  }
};

std::vector<std::string> summaries(const std::vector<DecodedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.summary.str());
  return out;
}
std::vector<std::string> titles(const std::vector<Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.title);
  return out;
}
std::vector<std::string> titles(const std::vector<UsbDescriptorNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.title);
  return out;
}

TEST(PacketDetail, EitherHalfOfATransactionGathersBoth) {
  const DetailFixture f;
  for (const char* id : {"packet-1", "packet-2"}) {
    const auto detail = build_packet_detail(f.source(), id);
    ASSERT_TRUE(detail) << id;
    // Comparing with a std::string compares the text; two char pointers would be compared by
    // address. packet-1 is the script's event 0 and packet-2 its event 1.
    EXPECT_EQ(detail->transfer, f.script.events[id == std::string("packet-1") ? 0 : 1].transfer);
    EXPECT_EQ(summaries(detail->decodedEvents), (std::vector<std::string>{"setup", "answer"})) << id;
    // The order is that of the session's list, not of the packets: the completion's node stands
    // before the submission's there.
    EXPECT_EQ(titles(detail->descriptors), (std::vector<std::string>{"Device Descriptor", "Setup"})) << id;
    EXPECT_EQ(detail->descriptors.front().children.size(), 1u);  // the subtree comes along
    EXPECT_EQ(titles(detail->diagnostics), (std::vector<std::string>{"on completion"})) << id;
    // The completion has no data; its transaction's submission does.
    EXPECT_EQ(detail->text, "cfg.") << id;
    // Eight offset digits, two spaces and four bytes as "63 66 67 01" make the 21 characters
    // compared.
    EXPECT_EQ(detail->hexDump.substr(0, 21), "00000000  63 66 67 01") << id;
  }
}

TEST(PacketDetail, APendingSubmissionListsOnlyItsOwn) {
  const DetailFixture f;
  const auto detail = build_packet_detail(f.source(), "packet-3");
  ASSERT_TRUE(detail);
  EXPECT_EQ(summaries(detail->decodedEvents), (std::vector<std::string>{"pending"}));
  EXPECT_TRUE(detail->descriptors.empty());  // only reachable as a child
  // The finding names packet-9 first and packet-3 second; one matching reference among several is
  // enough.
  EXPECT_EQ(titles(detail->diagnostics), (std::vector<std::string>{"on pending"}));
  EXPECT_EQ(detail->hexDump, "");
  EXPECT_EQ(detail->text, "");
}

// A transfer decoded alike on both halves (a mass-storage data phase is
// named on its submission and on its completion) is listed once, for the
// completion; events that differ stay, and a lone submission keeps its own.
TEST(PacketDetail, AnEventBothHalvesRepeatIsListedForTheCompletion) {
  DetailFixture f;
  const auto phase = [](std::string packet, std::string summary) {
    DecodedEvent e = event_on(std::move(packet), std::move(summary));
    e.decoder = "mass-storage";
    e.event = "Data In";
    return e;
  };
  // For the pair, packet-1's "Data In" goes because packet-2 has one from the same decoder.
  // "setup" is also on packet-1 but has no event name, so it stays, and packet-3's event lies
  // outside the focus.
  f.events = {phase("packet-1", "SCSI READ(10) data IN (0 B)"), phase("packet-2", "SCSI READ(10) data IN (18 B)"),
              event_on("packet-1", "setup"), phase("packet-3", "SCSI READ(10) data IN (0 B)")};
  const auto both = build_packet_detail(f.source(), "packet-2");
  ASSERT_TRUE(both);
  EXPECT_EQ(summaries(both->decodedEvents), (std::vector<std::string>{"SCSI READ(10) data IN (18 B)", "setup"}));
  // packet-3 has no completion that could repeat its event, so the same decoder and name drop
  // nothing here.
  const auto pending = build_packet_detail(f.source(), "packet-3");
  ASSERT_TRUE(pending);
  EXPECT_EQ(summaries(pending->decodedEvents), (std::vector<std::string>{"SCSI READ(10) data IN (0 B)"}));
}

// A Windows write's completion records nothing of what was sent: what its
// decoder read of it is no evidence of the transfer, whose submission's
// decoding stays, as on its row; a Linux completion still says what went.
TEST(PacketDetail, AWindowsWriteKeepsTheEvidenceOfItsSubmission) {
  const struct {
    const char* device;
    std::vector<std::uint8_t> sent;  // what the completion carries
    std::vector<std::string> evidence;
  } cases[] = {
      {"windows:1:3", {}, {"data OUT (64 B)"}},
      {"linux:1:3", std::vector<std::uint8_t>(64, 1), {"data OUT (64 B) done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    UrbScript script;
    script.submit("w", 0, UsbTransferType::Bulk, 0x02, std::vector<std::uint8_t>(64, 1));
    script.complete("w", 100, UsbTransferType::Bulk, 0x02, static_cast<std::int32_t>(0xC0000004u), c.sent);
    // Set on both halves before the rows are built, so that the rows and the detail see the same
    // device.
    for (PreviewedTransfer& e : script.events) e.transfer.deviceKey = c.device;
    const auto phase = [](std::string packet, std::string summary) {
      DecodedEvent e = event_on(std::move(packet), std::move(summary));
      e.decoder = "mass-storage";
      e.event = "Data Out";
      return e;
    };
    // Both halves carry the same decoder and event name, so either could be taken for the other's
    // repeat. In the Windows case the empty completion's event goes first and "data OUT (64 B)"
    // remains; in the Linux case the completion has its own bytes, so the submission's event goes
    // as the repeat.
    const std::vector<DecodedEvent> events{phase("packet-1", "data OUT (64 B)"),
                                           phase("packet-2", c.sent.empty() ? "data OUT (0 B)" : "data OUT (64 B) done")};
    const std::vector<TransactionRow> rows = build_transaction_index(script.events, events);
    const PacketDetailSource source{script.events, rows, script.payloads, events, {}, {}};
    for (const char* id : {"packet-1", "packet-2"}) {
      const auto detail = build_packet_detail(source, id);
      ASSERT_TRUE(detail) << id;
      EXPECT_EQ(summaries(detail->decodedEvents), c.evidence) << id;
    }
  }
}

TEST(PacketDetail, UnknownPacketGivesNothing) {
  const DetailFixture f;
  // packet-9 has a decoded event and a finding, but no raw record.
  EXPECT_FALSE(build_packet_detail(f.source(), "packet-9"));
  // Ids are compared exactly, case included.
  EXPECT_FALSE(build_packet_detail(f.source(), "PACKET-1"));
}

TEST(PacketDetail, PacketWithoutRowUsesItsOwnPayload) {
  UrbScript script;
  std::vector<std::uint8_t> bytes(200);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  script.submit("a", 0, UsbTransferType::Bulk, 0x02, bytes);
  const std::vector<DecodedEvent> events{event_on("packet-1", "mine")};
  // The empty row list leaves a focus of the one id, and the payload comes from the payload map
  // under that id.
  const auto detail = build_packet_detail(PacketDetailSource{script.events, {}, script.payloads, events, {}, {}},
                                          "packet-1");
  ASSERT_TRUE(detail);
  // 200 bytes at 16 a line fill 12 lines and half of another, so 13. The last line has no newline
  // after it, hence the + 1.
  EXPECT_EQ(std::count(detail->hexDump.begin(), detail->hexDump.end(), '\n') + 1, 13);
  // The thirteenth line starts at byte 12 * 16 = 192, which is c0 in hexadecimal.
  EXPECT_EQ(detail->hexDump.substr(detail->hexDump.rfind('\n') + 1, 10), "000000c0  ");
  EXPECT_EQ(detail->text.size(), 200u);  // the whole payload, not the 96-byte preview
  EXPECT_EQ(summaries(detail->decodedEvents), (std::vector<std::string>{"mine"}));
}

// A payload of many megabytes: the detail renders its first bytes only, so
// that selecting it costs no more than the payload itself.
TEST(PacketDetail, AHugePayloadIsRenderedOnlyAtItsStart) {
  UrbScript script;
  // 4 MiB of 'A', 64 times what the detail renders.
  std::vector<std::uint8_t> bytes(std::size_t{4} << 20, 0x41);
  script.submit("a", 0, UsbTransferType::Bulk, 0x02, bytes);
  const auto detail = build_packet_detail(PacketDetailSource{script.events, {}, script.payloads, {}, {}, {}},
                                          "packet-1");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->text, std::string(kPacketDetailTextBytes, 'A'));
  // 65536 bytes at 16 a line give 4096 lines, all of them full.
  EXPECT_EQ(static_cast<std::size_t>(std::count(detail->hexDump.begin(), detail->hexDump.end(), '\n') + 1),
            kPacketDetailTextBytes / 16);
}

TEST(PacketDetail, FocusPredicates) {
  TransactionRow row;
  row.primaryPacketId = "packet-2";
  row.submitPacketId = "packet-1";
  // Equal to the primary id, as a row may name the same packet twice.
  row.completePacketId = "packet-2";
  const PacketFocus focus = PacketFocus::of_row(row);
  EXPECT_TRUE(focus.contains("packet-1"));
  EXPECT_TRUE(focus.contains("packet-2"));
  // Starts with a focus id but is longer: only a whole id matches.
  EXPECT_FALSE(focus.contains("packet-22"));
  EXPECT_FALSE(descriptor_matches_focus(focus, node_on(std::nullopt, "")));
  EXPECT_TRUE(diagnostic_matches_focus(focus, finding_on("", {{"anything", "packet-1"}})));
  // A finding without references matches no focus.
  EXPECT_FALSE(diagnostic_matches_focus(PacketFocus::of_packet("packet-3"), finding_on("", {})));
  EXPECT_TRUE(decoded_event_matches_focus(PacketFocus::of_packet("packet-3"), event_on("packet-3", "")));
}

}  // namespace
}  // namespace quillon
