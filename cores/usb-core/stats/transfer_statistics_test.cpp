/*
 * Checks the session totals, the failed-transfer finding and the completion verdict against small
 * hand-made captures. Most tests build events with a helper, count them, join the counts with
 * bytes given per endpoint label and compare whole results. The verdict tests run tables of named
 * cases, each giving an event, a status and what is known around it. They also hold the verdict,
 * the error count and the finding to one another, so a status treated differently in one of them
 * shows up here.
 */
#include "usb-core/stats/transfer_statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "usb-core/decoder/test_transfers.h"
#include "usb-core/stats/failed_transfer.h"

namespace quillon {
namespace {

using testing::make_transfer;

// Passed as both start and end where a test wants no elapsed time, and with an absent end where
// the throughput is not what is tested.
constexpr const char* kStart = "2026-03-01T12:00:00.000000Z";

// Sets only what these tests vary on top of make_transfer, which also supplies the endpoint label
// they compare. Leaving out `status` gives an event with no status at all, which is not the same
// as status 0.
UsbTransfer event(UsbTransferType type, std::uint8_t ep, std::string_view kind, std::string urb,
                  std::uint64_t actual, std::uint64_t captured, std::optional<std::int32_t> status = {}) {
  auto t = make_transfer(type, ep, kind);
  t.urbId = std::move(urb);
  t.actualLength = actual;
  t.capturedLength = captured;
  t.status = status;
  return t;
}

// Events are counted here; the bytes are what the session's transactions
// moved, handed over per endpoint label.
TEST(TransferStatistics, EventsAreCountedAndBytesAreTheTransactions) {
  // Six events on four endpoints. The lengths given here differ from the bytes handed over later:
  // the 8 bytes of the OUT submission or the 10 captured ones of the last event must not reach any
  // total by themselves.
  const std::vector<UsbTransfer> events = {
      event(UsbTransferType::Bulk, 0x81, kEventSubmission, "a", 0, 0),
      event(UsbTransferType::Bulk, 0x81, kEventCallback, "a", 64, 64, 0),
      event(UsbTransferType::Bulk, 0x02, kEventSubmission, "b", 8, 8),
      event(UsbTransferType::Interrupt, 0x83, kEventSubmission, "", 4, 4),
      event(UsbTransferType::Interrupt, 0x83, kEventCallback, "", 4, 4, 0),
      event(UsbTransferType::Control, 0x80, kEventOther, "d", 2, 10),
  };
  const TransferEventCounts counts = count_transfer_events(events);
  EXPECT_EQ(counts.packets, 6u);
  EXPECT_EQ(counts.errors, 0u);
  // Each row is label, events, bytes. The order is that of first appearance, not of label or
  // count, and the bytes are still 0 because counting never adds them.
  EXPECT_EQ(counts.endpoints, (std::vector<EndpointStat>{
                                  {"0x81 IN", 2, 0}, {"0x02 OUT", 1, 0}, {"0x83 IN", 2, 0}, {"0x80 IN", 1, 0}}));

  // "0x80 IN" moved nothing; a label no event carries still counts its bytes.
  const EndpointBytes moved[] = {{"0x81 IN", 64}, {"0x02 OUT", 8}, {"0x83 IN", 4}, {"0x84 IN", 3}};
  // The moved bytes name four labels, three of them known from the events. The join therefore has
  // to update rows, add one for "0x84 IN" and leave "0x80 IN" as it was counted.
  const TransferStatistics stats = make_transfer_statistics(counts, moved, kStart, std::string_view(kStart));
  EXPECT_EQ(stats.totalPackets, 6u);
  // 79 bytes, including the 3 of the label that has no events.
  EXPECT_EQ(stats.totalBytes, 64u + 8u + 4u + 3u);
  EXPECT_EQ(stats.throughputBps, 0.0);  // equal start and end
  // Types without events are left out of the map rather than listed with 0, so only three of the
  // five slots appear.
  EXPECT_EQ(stats.transferTypes, (std::map<std::string, std::uint64_t>{{"bulk", 3}, {"control", 1}, {"interrupt", 2}}));
  // Bytes outrank events: "0x02 OUT" with 8 bytes in one event comes before "0x83 IN" with 4 bytes
  // in two. The added label ranks by its 3 bytes with 0 events, ahead of the counted endpoint that
  // moved nothing.
  EXPECT_EQ(stats.topEndpoints, (std::vector<EndpointStat>{
                                    {"0x81 IN", 2, 64}, {"0x02 OUT", 1, 8}, {"0x83 IN", 2, 4}, {"0x84 IN", 0, 3},
                                    {"0x80 IN", 1, 0}}));
}

// The device key is the one thing that changes. The "Linux write" row is the same completion as
// "write that succeeded" but without this call, and the two must read differently.
UsbTransfer on_windows(UsbTransfer t) {
  t.deviceKey = "windows:1:4";
  return t;
}

// The one reading of what a completion says of its transfer's bytes: a
// Windows completion of an OUT transfer that carries nothing says only its
// status.
TEST(TransferStatistics, CompletionBytesReadAWindowsWriteByItsStatus) {
  // Three readings are told apart. Submission means the length is taken from the submission, Own
  // means the completion's own figure holds, and Unknown means neither can be relied on. The
  // direction is a column of its own because a control completion can be recorded on the IN
  // endpoint while its request was OUT, as one row has it.
  const struct {
    const char* name;
    UsbTransfer completion;
    UsbDirection direction;
    CompletionBytes read;
  } cases[] = {
      {"write that succeeded", on_windows(event(UsbTransferType::Bulk, 0x02, kEventCallback, "a", 0, 0, 0)),
       UsbDirection::Out, CompletionBytes::Submission},
      {"PENDING reads as success", on_windows(event(UsbTransferType::Bulk, 0x02, kEventCallback, "a", 0, 0,
                                                    0x40000000)),
       UsbDirection::Out, CompletionBytes::Submission},
      {"write that stalled", on_windows(event(UsbTransferType::Bulk, 0x02, kEventCallback, "a", 0, 0,
                                              static_cast<std::int32_t>(0xC0000004u))),
       UsbDirection::Out, CompletionBytes::Unknown},
      {"write without a status", on_windows(event(UsbTransferType::Bulk, 0x02, kEventCallback, "a", 0, 0)),
       UsbDirection::Out, CompletionBytes::Unknown},
      {"data stage that carries its bytes", on_windows(event(UsbTransferType::Control, 0x00, kEventCallback, "a",
                                                             16, 16, 0)),
       UsbDirection::Out, CompletionBytes::Own},
      {"read", on_windows(event(UsbTransferType::Bulk, 0x81, kEventCallback, "a", 0, 0, 0)), UsbDirection::In,
       CompletionBytes::Own},
      {"control completion of an OUT request read on IN",
       on_windows(event(UsbTransferType::Control, 0x80, kEventCallback, "a", 0, 0, 0)), UsbDirection::Out,
       CompletionBytes::Submission},
      {"Linux write", event(UsbTransferType::Bulk, 0x02, kEventCallback, "a", 0, 0, 0), UsbDirection::Out,
       CompletionBytes::Own},
  };
  for (const auto& c : cases) {
    // The case's name is printed on failure, as the enum values alone would not tell which row
    // broke.
    EXPECT_EQ(completion_bytes(c.completion, c.direction), c.read) << c.name;
  }
}

// Pins which events reach the error count when nothing but the event is known: completions and
// refused submissions with a negative status that is not excused.
TEST(TransferStatistics, ErrorsAreFailedCompletionsOnly) {
  // Four of these are errors: "1", "2", "3" and "11". "4" and "5" carry negative statuses but are
  // no completions, "6" succeeded and "7" has no status. "8" and "11" share the status -2 and
  // differ in their event type alone, which is what makes one routine and the other a fault.
  const std::vector<UsbTransfer> events = {
      event(UsbTransferType::Bulk, 0x02, kEventCallback, "1", 0, 0, -32),
      event(UsbTransferType::Bulk, 0x02, kEventSubmitError, "2", 0, 0, -19),
      event(UsbTransferType::Bulk, 0x02, kEventCallback, "3", 0, 0,
            static_cast<std::int32_t>(0xC0000004u)),  // Windows status code
      event(UsbTransferType::Bulk, 0x02, kEventSubmission, "4", 0, 0, -32),
      event(UsbTransferType::Bulk, 0x02, kEventOther, "5", 0, 0, -1),
      event(UsbTransferType::Bulk, 0x02, kEventCallback, "6", 0, 0, 0),
      event(UsbTransferType::Bulk, 0x02, kEventCallback, "7", 0, 0),
      // Routine: unlinked by the driver itself, or a short read it asked about.
      event(UsbTransferType::Bulk, 0x81, kEventCallback, "8", 0, 0, -2),
      event(UsbTransferType::Bulk, 0x81, kEventCallback, "9", 0, 0, -104),
      event(UsbTransferType::Bulk, 0x81, kEventCallback, "10", 13, 13, -121),
      // Refused at submission with -2 (no such endpoint): a fault.
      event(UsbTransferType::Bulk, 0x81, kEventSubmitError, "11", 0, 0, -2),
  };
  EXPECT_EQ(count_transfer_events(events).errors, 4u);
  std::size_t diagnosed = 0;
  // Each failed completion gives one finding and every other event none, so the sum of the sizes
  // must equal the error count above. It would drift if counting and diagnosing used different
  // tests.
  for (const auto& e : events) diagnosed += diagnose_failed_transfer(e).size();
  EXPECT_EQ(diagnosed, 4u);
}

TEST(TransferStatistics, Throughput) {
  // 1000 bytes are 8000 bits: over 2 s that is 4000, over 500 ms it is 16000. The 900 µs beyond
  // the 500 ms are dropped before dividing; keeping them would give slightly less than 16000. The
  // rows that expect 0 are those with no usable duration.
  const struct {
    const char* start;
    std::optional<std::string_view> end;
    double bps;
  } cases[] = {
      {kStart, "2026-03-01T12:00:02.000000Z", 4000.0},
      {kStart, "2026-03-01T12:00:00.500900Z", 16000.0},  // 500 whole milliseconds
      {kStart, "2026-03-01T11:59:59.000000Z", 0.0},      // end before start
      {kStart, "2026-03-01T12:00:00.000400Z", 0.0},      // under a millisecond
      {"not a time", "2026-03-01T12:00:02.000000Z", 0.0},
  };
  const EndpointBytes moved[] = {{"0x81 IN", 1000}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(throughput_bps(1000, c.start, c.end), c.bps) << c.start;
    // The same figure must come out through the full statistics. The event counts are empty, which
    // shows that throughput depends on the moved bytes and the times alone.
    EXPECT_DOUBLE_EQ(make_transfer_statistics({}, moved, c.start, c.end).throughputBps, c.bps) << c.start;
  }
  // An unreadable end means now, which lies years after this start.
  EXPECT_GT(throughput_bps(1000, "2020-01-01T00:00:00Z", "garbage"), 0.0);
}

// Covers the ranking's three keys in turn, the cut to eight rows and that the order of the input
// has no influence on the result.
TEST(TransferStatistics, TopEndpointsKeepTheEightBusiestWithLabelOrderOnTies) {
  std::vector<UsbTransfer> events;
  std::vector<std::string> labels;
  std::vector<EndpointBytes> moved;
  // Ten endpoints; 0x05 and 0x03 tie on bytes and packets, 0x07 has the same
  // bytes in more packets.
  const struct {
    std::uint8_t ep;
    std::uint64_t bytes;
    int packets;
  } load[] = {{0x01, 10, 1}, {0x02, 20, 1}, {0x05, 30, 1}, {0x03, 30, 1}, {0x07, 30, 2},
              {0x04, 5, 1},  {0x06, 1, 1},  {0x08, 2, 1},  {0x09, 3, 1}, {0x0a, 0, 1}};
  for (const auto& l : load) {
    // All events of one endpoint are pushed next to each other. The loop that collects the labels
    // relies on this.
    for (int i = 0; i < l.packets; ++i) events.push_back(event(UsbTransferType::Bulk, l.ep, kEventCallback, "", 0, 0, 0));
  }
  for (const UsbTransfer& e : events) {
    // Skips a label only when it repeats the one just before it. With each endpoint's events
    // adjacent, that leaves one label per row of `load`, in the same order: "0x07 OUT" has two
    // events and is taken once.
    if (!labels.empty() && labels.back() == e.endpointLabel.view()) continue;
    labels.emplace_back(e.endpointLabel.view());
  }
  // Pairs labels[i] with load[i], which holds only while both lists have the same ten entries in
  // the same order.
  for (std::size_t i = 0; i < std::size(load); ++i) moved.push_back(EndpointBytes{labels[i], load[i].bytes});
  // No end is given, so the throughput runs up to now and varies; only topEndpoints is taken from
  // the result.
  const auto top = make_transfer_statistics(count_transfer_events(events), moved, kStart, {}).topEndpoints;
  std::vector<std::string> order;
  for (const auto& e : top) order.push_back(e.endpoint);
  // Among the three with 30 bytes, 0x07 leads with two events, then 0x03 goes before 0x05 by
  // label. The rest follow by bytes: 20, 10, 5, 3, 2. The two with the fewest, 0x06 with 1 byte
  // and 0x0a with none, fall past the limit.
  EXPECT_EQ(order, (std::vector<std::string>{"0x07 OUT", "0x03 OUT", "0x05 OUT", "0x02 OUT", "0x01 OUT",
                                             "0x04 OUT", "0x09 OUT", "0x08 OUT"}));
  // Ranking the reversed list restores the same order. Since labels are distinct no two rows
  // compare equal, so the unstable std::sort still has a single possible result.
  EXPECT_EQ(busiest_endpoints(std::vector<EndpointStat>(top.rbegin(), top.rend())), top);
}

// Many endpoint labels, past where the label list turns to an index; the
// labels share length and first bytes, so only a full comparison tells them
// apart.
TEST(TransferStatistics, ManyLongSimilarLabelsCountExactly) {
  std::vector<UsbTransfer> events;
  std::vector<std::string> labels;
  for (int k = 0; k < 100; ++k) {
    // The zero padding keeps every label at eleven characters, "endpoint-00" to "endpoint-99".
    // Their first eight bytes are all "endpoint", so packed head and length match for each pair.
    // Without the padding the length would already set the first ten apart from the others.
    labels.push_back("endpoint-" + std::string(k < 10 ? "0" : "") + std::to_string(k));
    // Odd numbers get two events and even ones get one: 50 × 2 + 50 × 1 = 150. An event booked
    // under a neighbouring label would change the packets of a row compared below.
    for (int n = 0; n < 1 + k % 2; ++n) {
      auto e = event(UsbTransferType::Bulk, 0x02, kEventCallback, "", 0, 0, 0);
      e.endpointLabel = labels.back();
      events.push_back(e);
    }
  }
  std::vector<EndpointBytes> moved;
  std::uint64_t expected_total = 0;
  for (int k = 0; k < 100; ++k) {
    // Label k moves k + 1 bytes, so every row has its own byte figure and the ranking has no ties.
    // The total is 1 + 2 + … + 100 = 5050.
    moved.push_back(EndpointBytes{labels[static_cast<std::size_t>(k)], static_cast<std::uint64_t>(k) + 1});
    expected_total += static_cast<std::uint64_t>(k) + 1;
  }
  const auto stats = make_transfer_statistics(count_transfer_events(events), moved, kStart, {});
  EXPECT_EQ(stats.totalPackets, 150u);
  EXPECT_EQ(stats.totalBytes, expected_total);
  // The eight labels met last win. They were added long after the 33rd label, where the table
  // switches from its linear search to the index, so these rows check lookups through the index in
  // both the counting and the joining step.
  EXPECT_EQ(stats.topEndpoints,
            (std::vector<EndpointStat>{{"endpoint-99", 2, 100}, {"endpoint-98", 1, 99}, {"endpoint-97", 2, 98},
                                       {"endpoint-96", 1, 97}, {"endpoint-95", 2, 96}, {"endpoint-94", 1, 95},
                                       {"endpoint-93", 2, 94}, {"endpoint-92", 1, 93}}));
}

TEST(TransferStatistics, EmptyListAndPointerForm) {
  // Zero bytes keep the throughput at 0 however much time has passed since the start, so the
  // result equals default-constructed statistics even with an absent end.
  EXPECT_EQ(make_transfer_statistics(count_transfer_events(std::vector<UsbTransfer>{}), {}, kStart, {}),
            TransferStatistics{});

  // One submission and one stalled completion on the same endpoint: two packets but one error,
  // enough to tell the two counts apart.
  const std::vector<UsbTransfer> events = {event(UsbTransferType::Bulk, 0x81, kEventSubmission, "a", 0, 0),
                                           event(UsbTransferType::Bulk, 0x81, kEventCallback, "a", 64, 64, -32)};
  // The pointers refer to elements of `events`, which must stay alive and unchanged in size while
  // `refs` is used.
  const std::vector<const UsbTransfer*> refs = {&events[0], &events[1]};
  const TransferEventCounts by_value = count_transfer_events(events);
  // The element type picks the overload for pointers, which goes through the same counting loop as
  // the other.
  const TransferEventCounts by_pointer = count_transfer_events(refs);
  EXPECT_EQ(by_pointer.packets, by_value.packets);
  EXPECT_EQ(by_pointer.errors, 1u);
  EXPECT_EQ(by_pointer.perType, by_value.perType);
  EXPECT_EQ(by_pointer.endpoints, (std::vector<EndpointStat>{{"0x81 IN", 2, 0}}));
}

// Pins the full wording of the finding, as well as its rule id and confidence, so a change to any
// of its texts has to be made here too.
TEST(FailedTransferDiagnostic, DescribesTheFailedCompletion) {
  auto t = event(UsbTransferType::Bulk, 0x02, kEventCallback, "ffff9a3c", 0, 0, -32);
  // The id is what the evidence points at, while the URB id appears only in the text. The two are
  // set to different values so that mixing them up would fail.
  t.id = "packet-12";
  const auto found = diagnose_failed_transfer(t);
  ASSERT_EQ(found.size(), 1u);
  const Diagnostic& d = found.front();
  // diagnose_failed_transfer leaves the finding's own id empty.
  EXPECT_EQ(d.id, "");
  EXPECT_EQ(d.severity, DiagnosticSeverity::Error);
  EXPECT_EQ(d.ruleId, "usb.transfer.failed-completion");
  EXPECT_FLOAT_EQ(d.confidence, 0.9f);
  EXPECT_EQ(d.title, "USB transfer failed on 0x02 OUT");
  EXPECT_EQ(d.evidence, "URB ffff9a3c completed with status -32");
  EXPECT_EQ(d.possibleCause,
            "The host controller or class driver rejected the transfer or the device returned an error.");
  EXPECT_EQ(d.suggestedAction,
            "Inspect the setup packet, endpoint state, device firmware logs, and recent disconnect/reset events.");
  // A single reference, to the completion itself; its submission is not listed.
  EXPECT_EQ(d.related, (std::vector<EvidenceRef>{{"packet", "packet-12"}}));

  // The same completion with a code outside the errno range, so the text must switch from decimal
  // to eight hex digits. Read as a signed number it would be -1073741820.
  t.status = static_cast<std::int32_t>(0xC0000004u);
  EXPECT_EQ(diagnose_failed_transfer(t).at(0).evidence, "URB ffff9a3c completed with status 0xC0000004");
}

// The verdict every error count shares: the host's own cancels on every
// platform and an unplug's shut pipes are no errors by their status alone; a
// device that did not answer is one unless it went away; a STALL is one unless
// the request allows it.
TEST(CompletionVerdict, StatusesAndTheirContext) {
  // The codes are written in hex as their platforms document them, but statuses are signed. The
  // cast keeps the bits: 0xC0000004 becomes a negative number, which a failure status has to be.
  constexpr auto u = [](std::uint32_t code) { return static_cast<std::int32_t>(code); };
  UsbDeviceSummary high_speed;
  // The speed is text in Mbit/s; 480 is USB high speed. A device that runs at it has to answer the
  // device qualifier request, so the same stall changes from allowed to a fault.
  high_speed.speed = "480";
  UsbDeviceSummary keyboard;  // interface 0 a boot keyboard, 1 a boot mouse, 2 a report-only HID, 3 a CDC interface
  // The four bytes are interface number, class, subclass and protocol. Class 3 is HID, where
  // subclass 1 marks a boot interface with protocol 1 for a keyboard and 2 for a mouse. Class 2 is
  // CDC.
  for (auto [number, cls, sub, proto] : {std::array<std::uint8_t, 4>{0, 3, 1, 1}, {1, 3, 1, 2}, {2, 3, 0, 0},
                                         {3, 2, 2, 1}}) {
    UsbInterfaceSummary i;
    i.number = number;
    i.classCode = cls;
    i.subclassCode = sub;
    i.protocolCode = proto;
    keyboard.interfaces.push_back(i);
  }
  // The fields are request type, request, value, index and length. 0x80 with 0x06 is
  // GET_DESCRIPTOR, and the high byte of the value is the descriptor type: 0x0600 asks for type 6,
  // the device qualifier.
  const UsbSetupPacket qualifier{0x80, 0x06, 0x0600, 0, 10};
  const UsbSetupPacket other_speed{0x80, 0x06, 0x0700, 0, 9};
  // Type 3, string number 2, in language 0x0409 (US English). This stall is expected to be allowed
  // even at high speed, unlike that of the device qualifier.
  const UsbSetupPacket string{0x80, 0x06, 0x0302, 0x0409, 255};
  const UsbSetupPacket configuration{0x80, 0x06, 0x0200, 0, 9};
  // Type 0x0F, the binary device object store. Like the configuration descriptor, it is here as a
  // request whose stall must remain a fault.
  const UsbSetupPacket bos{0x80, 0x06, 0x0F00, 0, 5};
  // 0x21 is a class request from the host to an interface, and the index says which interface. On
  // interface 3 the same code must not pass as the HID request, because that interface is not HID.
  const auto set_idle = [](std::uint16_t interface) { return UsbSetupPacket{0x21, 0x0A, 0, interface, 0}; };
  const auto set_protocol = [](std::uint16_t interface) { return UsbSetupPacket{0x21, 0x0B, 0, interface, 0}; };
  // The 1 in the index field selects the boot mouse, and the length of 1 asks for the single byte
  // of the answer.
  const UsbSetupPacket get_idle_1{0xA1, 0x02, 0, 1, 1};
  using V = CompletionVerdict;
  // One row per verdict to check. The last two fields have defaults, so rows that need neither a
  // wait nor a passed command leave them out. Rows often come in pairs that differ in one input:
  // -71 with the device staying or gone, or a control cancel after 999'999 µs against one after
  // 1'000'000.
  const struct Case {
    const char* name;
    std::string_view event;
    std::optional<std::int32_t> status;
    UsbTransferType type;
    std::optional<UsbSetupPacket> setup;
    const UsbDeviceSummary* device;
    bool gone;
    CompletionVerdict want;
    std::optional<std::uint64_t> waited = std::nullopt;  // from the submission
    bool passed = false;                                 // the mass-storage command's status
  } cases[] = {
      {"success", kEventCallback, 0, UsbTransferType::Bulk, {}, nullptr, false, V::NoFailure},
      {"no status", kEventCallback, {}, UsbTransferType::Bulk, {}, nullptr, false, V::NoFailure},
      {"failed submission", kEventSubmission, -32, UsbTransferType::Bulk, {}, nullptr, false, V::NoFailure},
      {"unlink", kEventCallback, -2, UsbTransferType::Bulk, {}, nullptr, false, V::Routine},
      {"refused: no such endpoint", kEventSubmitError, -2, UsbTransferType::Bulk, {}, nullptr, false, V::Fault},
      {"USBD_STATUS_CANCELED", kEventCallback, u(0xC0010000), UsbTransferType::Interrupt, {}, nullptr, false,
       V::Routine},
      {"kIOReturnAborted", kEventCallback, u(0xE00002EB), UsbTransferType::Bulk, {}, nullptr, false, V::Routine},
      {"USBD_STATUS_XACT_ERROR", kEventCallback, u(0xC0000011), UsbTransferType::Interrupt, {}, nullptr, false,
       V::Fault},
      {"shut pipe", kEventCallback, -108, UsbTransferType::Interrupt, {}, nullptr, false, V::Teardown},
      {"EPROTO, device stays", kEventCallback, -71, UsbTransferType::Interrupt, {}, nullptr, false, V::Fault},
      {"EPROTO, device gone", kEventCallback, -71, UsbTransferType::Interrupt, {}, nullptr, true, V::Teardown},
      {"EILSEQ, device gone", kEventCallback, -84, UsbTransferType::Control, {}, nullptr, true, V::Teardown},
      {"ETIME, device gone", kEventCallback, -62, UsbTransferType::Bulk, {}, nullptr, true, V::Teardown},
      {"timeout, device gone", kEventCallback, -110, UsbTransferType::Bulk, {}, nullptr, true, V::Fault},
      {"device qualifier", kEventCallback, -32, UsbTransferType::Control, qualifier, nullptr, false,
       V::AllowedStall},
      {"device qualifier at high speed", kEventCallback, -32, UsbTransferType::Control, qualifier, &high_speed,
       false, V::Fault},
      {"other speed on Windows", kEventCallback, u(0xC0000004), UsbTransferType::Control, other_speed, nullptr,
       false, V::AllowedStall},
      {"string on macOS", kEventCallback, u(0xE0005000), UsbTransferType::Control, string, &high_speed, false,
       V::AllowedStall},
      {"configuration", kEventCallback, -32, UsbTransferType::Control, configuration, nullptr, false, V::Fault},
      {"BOS", kEventCallback, -32, UsbTransferType::Control, bos, nullptr, false, V::Fault},
      {"request unknown", kEventCallback, -32, UsbTransferType::Control, {}, nullptr, false, V::Fault},
      {"bulk stall", kEventCallback, -32, UsbTransferType::Bulk, qualifier, nullptr, false, V::Fault},
      {"SET_IDLE, boot keyboard", kEventCallback, -32, UsbTransferType::Control, set_idle(0), &keyboard, false,
       V::Fault},
      {"SET_IDLE, boot mouse", kEventCallback, -32, UsbTransferType::Control, set_idle(1), &keyboard, false,
       V::AllowedStall},
      {"GET_IDLE, boot mouse", kEventCallback, -32, UsbTransferType::Control, get_idle_1, &keyboard, false,
       V::AllowedStall},
      {"SET_IDLE, report-only HID", kEventCallback, -32, UsbTransferType::Control, set_idle(2), &keyboard, false,
       V::AllowedStall},
      {"SET_IDLE code on a CDC interface", kEventCallback, -32, UsbTransferType::Control, set_idle(3), &keyboard,
       false, V::Fault},
      {"SET_IDLE, interface unknown", kEventCallback, -32, UsbTransferType::Control, set_idle(9), &keyboard, false,
       V::AllowedStall},
      {"SET_PROTOCOL, boot mouse", kEventCallback, -32, UsbTransferType::Control, set_protocol(1), &keyboard, false,
       V::Fault},
      {"SET_PROTOCOL, report-only HID", kEventCallback, -32, UsbTransferType::Control, set_protocol(2), &keyboard,
       false, V::AllowedStall},
      // A control request cancelled after waiting a second or more timed out, on every platform.
      {"control unlinked after 5 s", kEventCallback, -2, UsbTransferType::Control, {}, nullptr, false, V::TimedOut,
       5'000'000},
      {"control reset after 1 s", kEventCallback, -104, UsbTransferType::Control, {}, nullptr, false, V::TimedOut,
       1'000'000},
      {"USBD_STATUS_CANCELED control after 5.1 s", kEventCallback, u(0xC0010000), UsbTransferType::Control, {},
       nullptr, false, V::TimedOut, 5'100'000},
      {"kIOReturnAborted control after 2 s", kEventCallback, u(0xE00002EB), UsbTransferType::Control, {}, nullptr,
       false, V::TimedOut, 2'000'000},
      {"control unlinked sooner", kEventCallback, -2, UsbTransferType::Control, {}, nullptr, false, V::Routine,
       999'999},
      {"control short read after 5 s", kEventCallback, -121, UsbTransferType::Control, {}, nullptr, false,
       V::Routine, 5'000'000},
      {"bulk read unlinked after 30 s", kEventCallback, -2, UsbTransferType::Bulk, {}, nullptr, false, V::Routine,
       30'000'000},
      {"control refused after 5 s", kEventSubmitError, -2, UsbTransferType::Control, {}, nullptr, false, V::Fault,
       5'000'000},
      // Windows and macOS say a device did not answer, or is gone, in their own words.
      {"USBD_STATUS_XACT_ERROR, device gone", kEventCallback, u(0xC0000011), UsbTransferType::Interrupt, {}, nullptr,
       true, V::Teardown},
      {"USBD_STATUS_DEV_NOT_RESPONDING, device gone", kEventCallback, u(0xC0000005), UsbTransferType::Bulk, {},
       nullptr, true, V::Teardown},
      {"USBD_STATUS_INVALID_PARAMETER, device gone", kEventCallback, u(0x80000300), UsbTransferType::Unknown, {},
       nullptr, true, V::Teardown},
      {"USBD_STATUS_DEVICE_GONE, device stays", kEventCallback, u(0xC0007000), UsbTransferType::Bulk, {}, nullptr,
       false, V::Fault},
      {"kIOReturnNotResponding, device gone", kEventCallback, u(0xE00002ED), UsbTransferType::Control, {}, nullptr,
       true, V::Teardown},
      // A bulk STALL of a mass-storage command whose status passed.
      {"bulk stall, command passed", kEventCallback, -32, UsbTransferType::Bulk, {}, nullptr, false, V::AllowedStall,
       {}, true},
      {"bulk stall on Windows, command passed", kEventCallback, u(0xC0000004), UsbTransferType::Bulk, {}, nullptr,
       false, V::AllowedStall, {}, true},
      {"control stall, a command passed", kEventCallback, -32, UsbTransferType::Control, configuration, nullptr,
       false, V::Fault, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row uses the same endpoint byte, including the bulk and interrupt ones, so what sets
    // rows apart is the columns of the table.
    UsbTransfer t = make_transfer(c.type, 0x80, c.event);
    t.status = c.status;
    // The setup pointer refers to the packet inside the row's own optional, which outlives the
    // call. A row without a request passes null, and its STALL on a control transfer must then
    // stay a fault.
    const VerdictContext context{c.setup ? &*c.setup : nullptr, c.device, c.gone, c.waited, c.passed};
    EXPECT_EQ(completion_verdict(t, context), c.want);
    // Without context only the status speaks: what needs more stays a fault.
    const bool needs_context = c.want == V::AllowedStall || (c.want == V::Teardown && c.gone);
    // A timed-out request is a fault too, though its status is one that reads as routine.
    EXPECT_EQ(is_fault(c.want), c.want == V::Fault || c.want == V::TimedOut);
    // TimedOut is left out on purpose: without the wait, a control request cancelled after 5 s is
    // an ordinary cancel and does not count as failed. The reverse holds for -71 with the device
    // gone, which counts as failed here although its full verdict is Teardown. A shut pipe, -108,
    // is excused by its status alone, so it needs no context.
    EXPECT_EQ(is_failed_completion(t), c.want == V::Fault || needs_context);
    // The finding follows the status alone as well, not the verdict with context, so it appears
    // for exactly the rows counted as failed.
    EXPECT_EQ(diagnose_failed_transfer(t).size(), is_failed_completion(t) ? 1u : 0u);
  }
}

// What shows a device still there while its failures wait to be judged: an
// answer of its own, not the host's cancels, the completions of a record
// that carries no transfer (the stack's abort of a pipe), or a status that
// says it did not answer. Its device descriptor answered anew begins its
// next enumeration.
TEST(CompletionVerdict, WhatShowsADeviceStillThere) {
  constexpr auto u = [](std::uint32_t code) { return static_cast<std::int32_t>(code); };
  // Each row that expects false fails for a reason of its own kind: the event type, the transfer
  // type or the status. A STALL counts as presence, because the device itself sent it.
  const struct Case {
    const char* name;
    std::string_view event;
    UsbTransferType type;
    std::optional<std::int32_t> status;
    bool present;
  } cases[] = {
      {"an answer", kEventCallback, UsbTransferType::Bulk, 0, true},
      {"a STALL", kEventCallback, UsbTransferType::Bulk, -32, true},
      {"a submission", kEventSubmission, UsbTransferType::Bulk, -115, false},
      {"no answer", kEventCallback, UsbTransferType::Interrupt, -71, false},
      {"XACT_ERROR", kEventCallback, UsbTransferType::Interrupt, u(0xC0000011), false},
      {"the host's cancel", kEventCallback, UsbTransferType::Interrupt, u(0xC0010000), false},
      {"an aborted pipe's record", kEventCallback, UsbTransferType::Unknown, 0, false},
      {"an aborted pipe's failure", kEventCallback, UsbTransferType::Unknown, u(0x80000300), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbTransfer t = make_transfer(c.type, 0x81, c.event);
    t.status = c.status;
    // The submission is turned away before its status is read. The record of unknown type is
    // refused even with status 0, which on a bulk transfer would have proved the device present.
    EXPECT_EQ(completion_shows_device_present(t), c.present);
  }

  // The first byte is the length, 18, and the second the type, 1 for a device descriptor. Only ten
  // of the eighteen bytes are given, as the check looks at the first two and at the size.
  const std::vector<std::uint8_t> descriptor{18, 1, 0, 2, 0, 0, 0, 64, 0x09, 0x12};
  UsbTransfer answer = make_transfer(UsbTransferType::Control, 0x80, kEventCallback);
  // Set explicitly because the check reads the direction field itself and not the endpoint byte.
  answer.direction = UsbDirection::In;
  answer.status = 0;
  EXPECT_TRUE(is_device_descriptor_answer(answer, descriptor));
  EXPECT_TRUE(is_device_descriptor_answer(answer, std::span(descriptor).first(8)));  // the first read of eight bytes
  // One byte short of the minimum. The eighth byte, 64 in this descriptor, is the packet size of
  // endpoint 0, for which a host makes its short first read.
  EXPECT_FALSE(is_device_descriptor_answer(answer, std::span(descriptor).first(7)));
  // Eight bytes long, so it passes the size test and is refused by its content: length 9 and type
  // 2 begin a configuration descriptor.
  EXPECT_FALSE(is_device_descriptor_answer(answer, std::vector<std::uint8_t>{9, 2, 0x22, 0, 1, 1, 0, 0x80}));
  // Each copy changes one field of the accepted answer, so a refusal can come from that field
  // alone.
  UsbTransfer bulk = answer;
  bulk.transferType = UsbTransferType::Bulk;
  EXPECT_FALSE(is_device_descriptor_answer(bulk, descriptor));
  UsbTransfer submission = answer;
  // The same bytes on a submission are no answer from the device, whatever they contain.
  submission.eventType = kEventSubmission;
  EXPECT_FALSE(is_device_descriptor_answer(submission, descriptor));
}

}  // namespace
}  // namespace quillon
