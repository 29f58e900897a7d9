/*
 * Checks the builder in three steps: the timestamp text, the pair of events a scripted transfer
 * leaves behind, and the session assembled at the end. Tests get a builder from new_lab_builder
 * with bench_device and push transfers into it, so the order of the pushes fixes the packet,
 * payload and URB numbers they expect; a push inserted in the middle shifts the later numbers. The
 * length and payload rules run as a table of PushCase values through one parameterised test.
 * Builder state is read straight from its public fields, and the assembly test compares that same
 * state with what build_lab_session returns.
 */
#include "backend/capture/lab/lab_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillon {
namespace {

// The key repeats bus and address, 4 and 11, so the tests can check that events take over the
// three fields together.
UsbDeviceSummary bench_device() {
  UsbDeviceSummary device;
  device.key = "linux:4:11";
  device.platform = HostPlatform::Linux;
  device.bus = 4;
  device.address = 11;
  return device;
}

// The last field, 0x0012, asks for 18 bytes, which is exactly the size of kDeviceDescriptor below,
// so requested, actual and captured length agree in the tests that use the pair.
const UsbSetupPacket kGetDeviceDescriptor{0x80, 0x06, 0x0100, 0x0000, 0x0012};
const PayloadBytes kDeviceDescriptor{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09,
                                     0x12, 0x01, 0xb5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};

// The fraction is zero-padded to six digits: 1200 becomes .001200. The last input, 59'999'999, is
// the largest that still fits the fixed minute, since seconds are not carried.
TEST(LabTimestamp, SplitsScriptMicrosecondsIntoSecondsAndFraction) {
  EXPECT_EQ(lab_timestamp(0), "2026-11-28T10:15:00.000000Z");
  EXPECT_EQ(lab_timestamp(1200), "2026-11-28T10:15:00.001200Z");
  EXPECT_EQ(lab_timestamp(36250), "2026-11-28T10:15:00.036250Z");
  EXPECT_EQ(lab_timestamp(1'234'567), "2026-11-28T10:15:01.234567Z");
  EXPECT_EQ(lab_timestamp(59'999'999), "2026-11-28T10:15:59.999999Z");
}

// One control read is followed through both of its events, then two more transfers show which
// counters move on. The callback's time is start plus duration: 1200 + 180 gives .001380.
TEST(LabBuilder, FirstInTransferNumbersEventsAndPutsPayloadOnCallback) {
  LabCaptureBuilder b = new_lab_builder("lab-test", bench_device());
  const std::string callback = push_lab_transfer(b, 1200, 180, 0x00, UsbDirection::In, UsbTransferType::Control,
                                                 kGetDeviceDescriptor, 18, 0, kDeviceDescriptor);
  EXPECT_EQ(callback, "packet-1");
  ASSERT_EQ(b.transfers.size(), 2u);

  const UsbTransfer& submit = b.transfers[0];
  EXPECT_EQ(submit.id, "packet-0");
  EXPECT_EQ(submit.urbId, "88001001");
  EXPECT_EQ(submit.eventType, "submission");
  EXPECT_EQ(submit.timestamp, "2026-11-28T10:15:00.001200Z");
  EXPECT_EQ(submit.setup, kGetDeviceDescriptor);
  EXPECT_EQ(submit.status, std::nullopt);
  // An IN submission has no bytes yet, so it gets neither a dataRef nor an actual length, although
  // the script passed the payload in the same call.
  EXPECT_EQ(submit.dataRef, std::nullopt);
  EXPECT_EQ(submit.actualLength, 0u);
  EXPECT_EQ(submit.deviceKey, "linux:4:11");
  EXPECT_EQ(submit.bus, 4);
  EXPECT_EQ(submit.address, 11);
  EXPECT_EQ(submit.endpointLabel, "0x80 IN");  // the script's 0x00, named by its direction
  EXPECT_EQ(submit.endpoint, 0x80);

  const UsbTransfer& done = b.transfers[1];
  EXPECT_EQ(done.id, "packet-1");
  EXPECT_EQ(done.urbId, "88001001");
  EXPECT_EQ(done.eventType, "callback");
  EXPECT_EQ(done.timestamp, "2026-11-28T10:15:00.001380Z");
  // The setup packet belongs to the submission alone, just as the status belongs to the callback
  // alone.
  EXPECT_EQ(done.setup, std::nullopt);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.dataRef, "payload-2");  // one above the event's own number
  EXPECT_EQ(done.actualLength, 18u);
  EXPECT_EQ(done.capturedLength, 18u);
  EXPECT_EQ(b.payloads.at("payload-2"), kDeviceDescriptor);

  // The descriptor answer is decoded and numbered from the list's length.
  ASSERT_EQ(b.descriptors.size(), 1u);
  EXPECT_EQ(b.descriptors[0].id, "desc-0");
  EXPECT_EQ(b.descriptors[0].packetId, "packet-1");
  EXPECT_EQ(b.descriptors[0].deviceKey, "linux:4:11");

  // The next transfer gets the next URB id.
  push_lab_transfer(b, 5000, 100, 0x81, UsbDirection::In, UsbTransferType::Interrupt, std::nullopt, 8, 0, {});
  // Two events per transfer put the second submission at index 2. Packet numbers go on counting
  // per event while the URB id moves by one per transfer.
  EXPECT_EQ(b.transfers[2].urbId, "88001002");
  EXPECT_EQ(b.transfers[3].id, "packet-3");
  // The control endpoint's OUT half stays 0x00, as the trace names it.
  push_lab_transfer(b, 6000, 100, 0x00, UsbDirection::Out, UsbTransferType::Control, std::nullopt, 0, 0, {});
  EXPECT_EQ(b.transfers[4].endpointLabel, "0x00 OUT");
}

struct PushCase {
  // Used both as the printed value and as the suffix of the test name, so it must be unique and
  // hold only characters that GoogleTest accepts in a name.
  const char* name;
  UsbDirection direction;
  std::uint64_t requested;
  std::int32_t status;
  std::size_t payload_size;
  // submission: actual, captured, dataRef; callback: the same
  std::uint64_t submit_actual, submit_captured;
  std::optional<std::string> submit_ref;
  std::uint64_t callback_actual, callback_captured;
  std::optional<std::string> callback_ref;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PushCase; without it a failure would print the struct as raw bytes.
void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class LabPushTest : public testing::TestWithParam<PushCase> {};

TEST_P(LabPushTest, LengthsAndPayloadFollowDirectionAndStatus) {
  const PushCase& c = GetParam();
  LabCaptureBuilder b = new_lab_builder("lab-test", bench_device());
  // Parentheses give payload_size copies of 0x5A, and a size of 0 gives the empty payload that
  // several cases need.
  const PayloadBytes payload(c.payload_size, 0x5A);
  push_lab_transfer(b, 1000, 50, 0x02, c.direction, UsbTransferType::Bulk, std::nullopt, c.requested, c.status,
                    payload);
  // Fatal on purpose: the two references below would index past the end if the push had not added
  // both events.
  ASSERT_EQ(b.transfers.size(), 2u);
  const UsbTransfer& submit = b.transfers[0];
  const UsbTransfer& done = b.transfers[1];
  EXPECT_EQ(submit.requestedLength, c.requested);
  EXPECT_EQ(done.requestedLength, c.requested);
  EXPECT_EQ(submit.actualLength, c.submit_actual);
  EXPECT_EQ(submit.capturedLength, c.submit_captured);
  EXPECT_EQ(submit.dataRef, c.submit_ref);
  EXPECT_EQ(done.actualLength, c.callback_actual);
  EXPECT_EQ(done.capturedLength, c.callback_captured);
  EXPECT_EQ(done.dataRef, c.callback_ref);
  EXPECT_EQ(done.status, c.status);
  // Counts the stored payloads against the expected references, so bytes that were kept without an
  // event pointing to them would show up here.
  EXPECT_EQ(b.payloads.size(), (c.submit_ref ? 1u : 0u) + (c.callback_ref ? 1u : 0u));
}

// Where the callback has no bytes of its own, a success reports the requested length capped at 64
// (100 gives 64, 8 gives 8) and a failure reports 0. A payload overrides that: 22 bytes for a
// request of 24 give 22. An OUT payload of 7 counts as captured on the submission only, while the
// callback still reports 7 done.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabPushTest,
    testing::Values(
        PushCase{"OutPayloadRidesOnSubmission", UsbDirection::Out, 7, 0, 7, 7, 7, "payload-1", 7, 0, std::nullopt},
        PushCase{"OutWithoutPayloadCapsCallbackAt64", UsbDirection::Out, 100, 0, 0, 0, 0, std::nullopt, 64, 0,
                 std::nullopt},
        PushCase{"OutFailedCallbackReportsNothingDone", UsbDirection::Out, 16, -32, 16, 16, 16, "payload-1", 0, 0,
                 std::nullopt},
        PushCase{"InPayloadRidesOnCallback", UsbDirection::In, 24, 0, 22, 0, 0, std::nullopt, 22, 22, "payload-2"},
        PushCase{"InEmptySuccessCapsAtRequested", UsbDirection::In, 8, 0, 0, 0, 0, std::nullopt, 8, 0,
                 std::nullopt},
        PushCase{"InStallCarriesNothing", UsbDirection::In, 512, -32, 0, 0, 0, std::nullopt, 0, 0, std::nullopt},
        PushCase{"UnknownDirectionDropsPayload", UsbDirection::Unknown, 9, 0, 9, 0, 0, std::nullopt, 9, 0,
                 std::nullopt}),
    [](const testing::TestParamInfo<PushCase>& info) { return std::string(info.param.name); });

// Three transfers make packets 0 to 5, and the callbacks at 1 and 5 fail. Diagnostics are numbered
// by their own count, so the success in between leaves no gap, and -71 shows that the check is not
// limited to the stall status -32.
TEST(LabBuilder, FailedCompletionsGetNumberedDiagnostics) {
  LabCaptureBuilder b = new_lab_builder("lab-test", bench_device());
  push_lab_transfer(b, 1000, 10, 0x81, UsbDirection::In, UsbTransferType::Bulk, std::nullopt, 64, -32, {});
  push_lab_transfer(b, 2000, 10, 0x81, UsbDirection::In, UsbTransferType::Bulk, std::nullopt, 64, 0, {});
  push_lab_transfer(b, 3000, 10, 0x02, UsbDirection::Out, UsbTransferType::Bulk, std::nullopt, 4, -71,
                    PayloadBytes{1, 2, 3, 4});

  ASSERT_EQ(b.diagnostics.size(), 2u);
  EXPECT_EQ(b.diagnostics[0].id, "diag-0");
  EXPECT_EQ(b.diagnostics[0].ruleId, "usb.transfer.failed-completion");
  ASSERT_EQ(b.diagnostics[0].related.size(), 1u);
  EXPECT_EQ(b.diagnostics[0].related[0].id, "packet-1");
  EXPECT_EQ(b.diagnostics[1].id, "diag-1");
  ASSERT_EQ(b.diagnostics[1].related.size(), 1u);
  EXPECT_EQ(b.diagnostics[1].related[0].id, "packet-5");
}

// Without events there is no first timestamp, so the start falls back to the fixed one and the end
// stays unset, while the device and the metadata are still filled in.
TEST(LabSession, EmptyBuilderGivesFixedStartAndNoRows) {
  const CaptureSession session = build_lab_session(new_lab_builder("lab-empty", bench_device()), "Empty Lab");
  EXPECT_EQ(session.snapshot.sessionId, "lab-empty");
  EXPECT_EQ(session.snapshot.state.status, CaptureStatus::Finished);
  EXPECT_EQ(session.snapshot.state.startedAt, "2026-11-28T10:15:00.000000Z");
  EXPECT_EQ(session.snapshot.state.endedAt, std::nullopt);
  EXPECT_EQ(session.snapshot.state.error, std::nullopt);
  EXPECT_TRUE(session.records.empty());
  EXPECT_TRUE(session.rows.empty());
  EXPECT_TRUE(session.payloads.empty());
  EXPECT_EQ(session.snapshot.statistics, TransferStatistics{});
  EXPECT_EQ(session.snapshot.devices, std::vector<UsbDeviceSummary>{bench_device()});
  EXPECT_EQ(session.snapshot.metadata, (TextMap{{"origin", "built-in-lab"}, {"title", "Empty Lab"}}));
  EXPECT_EQ(session.title, "Empty Lab");
}

TEST(LabSession, AssemblesRecordsPayloadsRowsAndSnapshot) {
  LabCaptureBuilder b = new_lab_builder("lab-test", bench_device());
  push_lab_transfer(b, 1200, 180, 0x00, UsbDirection::In, UsbTransferType::Control, kGetDeviceDescriptor, 18, 0,
                    kDeviceDescriptor);
  // 100 bytes are just over the 96 that a preview holds, which makes the second payload the
  // truncated one.
  std::vector<std::uint8_t> long_bytes(100);
  // Cycles through the ASCII digits, so each byte is printable and the text preview has one
  // character per byte.
  for (std::size_t i = 0; i < long_bytes.size(); ++i) long_bytes[i] = static_cast<std::uint8_t>(0x30 + i % 10);
  const PayloadBytes long_payload(std::move(long_bytes));
  // Pushed later but completes earlier: the session's end is the last event in
  // list order, not the latest time.
  push_lab_transfer(b, 9000, 100, 0x02, UsbDirection::Out, UsbTransferType::Bulk, std::nullopt, 100, 0,
                    long_payload);
  push_lab_transfer(b, 3000, 10, 0x81, UsbDirection::In, UsbTransferType::Bulk, std::nullopt, 8, -32, {});
  // Pushing a transfer adds nothing to the timeline, so the test plays the script's part here.
  // packet-5 is the callback of the third push, at 3000 + 10.
  b.timeline.push_back(TimelineEvent{"tl-1", lab_timestamp(3010), DiagnosticSeverity::Error, "stall", std::nullopt,
                                     {EvidenceRef{"packet", "packet-5"}}});
  // Must be taken before the builder is moved into build_lab_session, because the comparisons
  // below need the contents that b gives up.
  const LabCaptureBuilder copy = b;

  const CaptureSession session = build_lab_session(std::move(b), "Test Lab");
  const SessionView& view = session.snapshot;
  EXPECT_EQ(view.state.startedAt, "2026-11-28T10:15:00.001200Z");
  EXPECT_EQ(view.state.endedAt, "2026-11-28T10:15:00.003010Z");

  ASSERT_EQ(session.records.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(session.records[i].transfer, copy.transfers[i]);

  // Payloads are keyed by packet id in the session, by dataRef in the builder.
  EXPECT_EQ(session.payloads.size(), 2u);
  EXPECT_EQ(session.payloads.at("packet-1"), kDeviceDescriptor);
  EXPECT_EQ(session.payloads.at("packet-2"), long_payload);
  EXPECT_EQ(session.records[1].payloadPreviewLength, 18u);
  EXPECT_EQ(session.records[1].payloadPreview.hex().substr(0, 8), "12 01 00");
  EXPECT_FALSE(session.records[1].payloadTruncated);
  EXPECT_EQ(session.records[2].payloadPreviewLength, 96u);
  EXPECT_EQ(session.records[2].payloadPreview.ascii_size(), 96u);
  EXPECT_TRUE(session.records[2].payloadTruncated);
  EXPECT_EQ(session.records[0].payloadPreview.hex(), "");

  ASSERT_EQ(session.rows.size(), 3u);
  EXPECT_EQ(session.rows[0].submitPacketId, "packet-0");
  EXPECT_EQ(session.rows[0].completePacketId, "packet-1");
  EXPECT_EQ(session.rows[0].durationUs, 180u);
  EXPECT_TRUE(session.rows[2].isError);

  EXPECT_EQ(view.descriptors, copy.descriptors);
  EXPECT_EQ(view.decodedEvents, copy.decodedEvents);
  EXPECT_EQ(view.diagnostics, copy.diagnostics);
  EXPECT_EQ(view.timeline, copy.timeline);
  // Statistics count events, not rows: three transfers give 6 packets, and only the stalled
  // callback is an error.
  EXPECT_EQ(view.statistics.totalPackets, 6u);
  EXPECT_EQ(view.statistics.errorCount, 1u);
  EXPECT_EQ(view.request, std::nullopt);
  EXPECT_EQ(view.adapter, std::nullopt);
  EXPECT_EQ(view.filters, PacketFilter{});
  EXPECT_EQ(view.metadata.size(), 2u);
}

}  // namespace
}  // namespace quillon
