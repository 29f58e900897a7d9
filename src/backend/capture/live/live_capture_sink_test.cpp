/*
 * Drives a live capture sink by hand, with no thread and no usbmon behind it. Built transfers go
 * in through ingest_live_transfer, looks at sysfs through note_present_devices, and the results
 * are read from the sink's pending fields or from the batches that flush_live_batch sends to a
 * recording event sink. The fixture shares a fake clock and a stop flag with the sink, so time
 * passes only when a test adds to it, and a fired trigger shows as the flag turning true. Order
 * matters: ids follow the order of ingestion, and a completion is judged by the events ingested
 * before it.
 */
#include "backend/capture/live/live_capture_sink.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend/capture/live/usbmon_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::RecordingEventSink;

// Gives each transfer the same timestamp and urbId "1", so repeated calls look like one URB at one
// instant. A test that needs separate URBs, or time between two events, overwrites those fields.
// The label is only text: passing "0x02 OUT" changes neither the direction nor the endpoint.
UsbTransfer transfer(std::string device, std::string event_type, std::uint64_t actual = 0,
                     std::optional<std::int32_t> status = std::nullopt, std::string label = "0x81 IN") {
  UsbTransfer t;
  t.timestamp = "2026-11-28T10:15:00.000000Z";
  t.urbId = "1";
  t.eventType = std::move(event_type);
  t.deviceKey = std::move(device);
  t.direction = UsbDirection::In;
  t.endpoint = 0x81;
  t.endpointLabel = std::move(label);
  t.transferType = UsbTransferType::Bulk;
  t.status = status;
  t.requestedLength = 512;
  t.actualLength = actual;
  return t;
}

// Members are initialised in the order they are declared, so fake has to stand before clock, which
// is made from it. The stop flag is shared with the sinks made here, so a loop whose cases can
// fire a trigger has to clear it before each case.
struct SinkFixture : ::testing::Test {
  FakeClock fake;
  LiveClock clock = fake.clock();
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  RecordingEventSink events;
  LiveCaptureSink make(CaptureRequest request = {}) { return new_live_capture_sink(request, {}, stop, clock); }
};

// A transfer the device filter rejects uses up no packet number: the one from linux:1:4 is
// dropped, and the next one, from linux:1:5, is still packet-1. A transfer without bytes gets
// neither a dataRef nor a payload entry.
TEST_F(SinkFixture, DeviceFilterAndNumbering) {
  CaptureRequest r;
  r.scope = CaptureScope::Device;
  r.deviceKey = "linux:1:5";
  LiveCaptureSink sink = make(r);
  ingest_live_transfer(sink, transfer("linux:1:4", "submission"), {});
  ingest_live_transfer(sink, transfer("linux:1:5", "submission"), {});
  ASSERT_EQ(sink.pendingTransfers.size(), 1u);
  EXPECT_EQ(sink.pendingTransfers[0].transfer.id, "packet-1");
  EXPECT_FALSE(sink.pendingTransfers[0].transfer.dataRef.has_value());
  EXPECT_TRUE(sink.pendingPayloads.empty());

  // A key with a middle part that is no number, with two parts or with four gives no filter at
  // all, the same answer as for a capture of all devices.
  for (std::string key : {"linux:x:5", "linux:1", "linux:1:5:7"}) {
    r.deviceKey = key;
    EXPECT_EQ(live_device_filter(r), std::nullopt) << key;
  }
  r.deviceKey = "usb::9";  // empty second part passes
  EXPECT_EQ(live_device_filter(r), "usb::9");
  r.scope = CaptureScope::All;
  EXPECT_EQ(live_device_filter(r), std::nullopt);
}

// Pins the preview limit from both sides: 97 bytes give a 96-byte preview marked as truncated,
// while exactly 96 bytes are not truncated. The 97-byte payload itself is still kept whole.
TEST_F(SinkFixture, PreviewsAndPayloads) {
  LiveCaptureSink sink = make();
  ingest_live_transfer(sink, transfer("linux:1:5", "callback", 97, 0), std::vector<std::uint8_t>(97, 0x41));
  ingest_live_transfer(sink, transfer("linux:1:5", "callback", 96, 0), std::vector<std::uint8_t>(96, 0x41));
  // Taken only after both ingests, since a reference into the pending list need not survive the
  // list growing.
  const auto& a = sink.pendingTransfers[0];
  EXPECT_EQ(a.transfer.id, "packet-1");
  EXPECT_EQ(a.transfer.dataRef, "payload-1");
  EXPECT_EQ(a.transfer.capturedLength, 97u);
  EXPECT_EQ(a.payloadPreviewLength, 96u);
  EXPECT_TRUE(a.payloadTruncated);
  EXPECT_EQ(a.payloadPreview.ascii(), std::string(96, 'A'));
  EXPECT_FALSE(sink.pendingTransfers[1].payloadTruncated);
  // Payloads are keyed by the packet id and not by the dataRef the transfer shows, so a lookup by
  // payload-1 finds nothing.
  EXPECT_EQ(sink.pendingPayloads.at("packet-1").size(), 97u);
  EXPECT_EQ(sink.pendingPayloads.count("payload-1"), 0u);
}

// Submissions and failed submissions count as packets too, which makes four. The errors are the
// -32 completion and the submit-error, which makes two.
TEST_F(SinkFixture, RunningStatistics) {
  LiveCaptureSink sink = make();
  ingest_live_transfer(sink, transfer("d", "submission", 0), {});
  UsbTransfer c = transfer("d", "callback", 8, 0);
  // The transfer reports 8 bytes and brings 64, and neither number may turn up in totalBytes
  // below, which stays 0 in the batch.
  ingest_live_transfer(sink, c, std::vector<std::uint8_t>(64, 1));
  ingest_live_transfer(sink, transfer("d", "callback", 0, -32), {});
  ingest_live_transfer(sink, transfer("d", "submit-error", 0, -19), {});
  const TransferStatistics& s = sink.statistics;
  EXPECT_EQ(s.totalPackets, 4u);
  EXPECT_EQ(s.errorCount, 2u);
  EXPECT_EQ(s.transferTypes.at("bulk"), 4u);
  // What the events moved is counted by their session, from its rows.
  fake.t += 10ms;
  flush_live_batch(sink, events);
  ASSERT_EQ(events.batches.size(), 1u);
  EXPECT_EQ(events.batches[0].statistics.totalBytes, 0u);
  EXPECT_TRUE(events.batches[0].statistics.topEndpoints.empty());
  // A failed completion is diagnosed with numbered ids.
  ASSERT_EQ(events.batches[0].diagnostics.size(), 2u);
  // Diagnostic ids count from 0, unlike packet ids, which count from 1.
  EXPECT_EQ(events.batches[0].diagnostics[0].id, "diag-0");
  EXPECT_EQ(events.batches[0].diagnostics[1].id, "diag-1");
}

// The first flush goes out for the initial device list alone, though no transfer is pending. The
// second has nothing new and sends no batch, and the third carries a transfer but no list.
TEST_F(SinkFixture, FlushSkipRuleAndDevices) {
  UsbDeviceSummary device;
  device.key = "linux:1:1";
  LiveCaptureSink sink = new_live_capture_sink({}, {device}, stop, clock);
  flush_live_batch(sink, events);
  ASSERT_EQ(events.batches.size(), 1u);
  ASSERT_TRUE(events.batches[0].devices.has_value());
  EXPECT_EQ(events.batches[0].devices->size(), 1u);
  EXPECT_TRUE(events.batches[0].transfers.empty());
  flush_live_batch(sink, events);
  EXPECT_EQ(events.batches.size(), 1u);
  ingest_live_transfer(sink, transfer("linux:1:1", "submission"), {});
  flush_live_batch(sink, events);
  ASSERT_EQ(events.batches.size(), 2u);
  EXPECT_FALSE(events.batches[1].devices.has_value());  // the list has not changed
  // The id belongs to the sink and not to the batch: five characters of prefix, then 36 more, the
  // same in both batches.
  EXPECT_EQ(events.batches[1].sessionId, events.batches[0].sessionId);
  EXPECT_EQ(events.batches[1].sessionId.rfind("live-", 0), 0u);
  EXPECT_EQ(events.batches[1].sessionId.size(), 5u + 36u);
  EXPECT_TRUE(sink.pendingTransfers.empty());
}

// The failure's own diagnostic is queued before the trigger's, so the trigger's gets diag-1. The
// matching transfer still reaches the pending list, so the evidence the trigger refers to is there
// to be flushed after the stop.
TEST_F(SinkFixture, TriggerMatchQueuesDiagnosticAfterFailureAndStops) {
  CaptureRequest r;
  CaptureTrigger trigger;
  trigger.enabled = true;
  trigger.statusError = true;
  r.trigger = trigger;
  LiveCaptureSink sink = make(r);
  ingest_live_transfer(sink, transfer("d", "callback", 0, -32), {});
  ASSERT_EQ(sink.pendingDiagnostics.size(), 2u);
  EXPECT_EQ(sink.pendingDiagnostics[0].ruleId, "usb.transfer.failed-completion");
  const Diagnostic& d = sink.pendingDiagnostics[1];
  EXPECT_EQ(d.ruleId, "capture.trigger.matched");
  EXPECT_EQ(d.id, "diag-1");
  EXPECT_EQ(d.title, "Capture trigger matched");
  EXPECT_FLOAT_EQ(d.confidence, 1.0f);
  EXPECT_EQ(d.related, (std::vector<EvidenceRef>{{"packet", "packet-1"}}));
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(sink.pendingTransfers.size(), 1u);
}

// A failed status stamps endedAt from the wall clock, which is moved on by a minute first so that
// it can be told from startedAt.
TEST_F(SinkFixture, StatusChanges) {
  LiveCaptureSink sink = make();
  fake.wall = "2026-11-28T10:16:00.000Z";
  set_capture_status(sink, CaptureStatus::Failed, "boom", events);
  EXPECT_EQ(events.states.back().endedAt, "2026-11-28T10:16:00.000Z");
  EXPECT_EQ(events.states.back().error, "boom");
  EXPECT_EQ(events.states.back().startedAt, "2026-11-28T10:15:00.000Z");
  // Each status change replaces the error, so passing none clears "boom", while the endedAt
  // stamped before is left alone.
  set_capture_status(sink, CaptureStatus::Running, std::nullopt, events);
  EXPECT_EQ(events.states.back().error, std::nullopt);
  EXPECT_EQ(events.states.back().endedAt, "2026-11-28T10:16:00.000Z");
}

// Builds a successful completion of 18 bytes, the length of a USB device descriptor, on the
// control endpoint. It keeps urbId "1", so a submission made from it by changing eventType pairs
// with a completion made from it. The bus and address given here are what a device entry added
// from traffic is filled with.
UsbTransfer control_in(std::string device, std::uint16_t bus, std::uint16_t address) {
  UsbTransfer t = transfer(std::move(device), "callback", 18, 0, "0x80 IN");
  t.endpoint = 0x80;
  t.transferType = UsbTransferType::Control;
  t.bus = bus;
  t.address = address;
  return t;
}

// The device descriptor of a composite gadget, 1d6b:0104.
const std::vector<std::uint8_t> kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x6B,
                                                     0x1D, 0x04, 0x01, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};

// Traffic at address 0 leaves the list alone, and traffic at address 2 appends an entry after the
// one given at the start. The first flush gets the initial list out of the way, so a list sent
// later can only come from the traffic.
TEST_F(SinkFixture, DevicesPluggedInDuringTheCaptureJoinTheList) {
  UsbDeviceSummary root;
  root.key = "linux:1:1";
  root.product = "Dummy host controller";
  LiveCaptureSink sink = new_live_capture_sink({}, {root}, stop, clock);
  flush_live_batch(sink, events);

  // The descriptor read at the default address names no device of its own.
  ingest_live_transfer(sink, control_in("linux:1:0", 1, 0), kDeviceDescriptor);
  EXPECT_FALSE(sink.devicesChanged);
  // The first event of the new address adds it; its descriptor identifies it.
  ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), kDeviceDescriptor);
  flush_live_batch(sink, events);
  ASSERT_EQ(events.batches.size(), 2u);
  ASSERT_TRUE(events.batches[1].devices.has_value());
  const std::vector<UsbDeviceSummary>& listed = *events.batches[1].devices;
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], root);  // what sysfs said is kept as it was
  EXPECT_EQ(listed[1].key, "linux:1:2");
  EXPECT_EQ(listed[1].platform, HostPlatform::Linux);
  EXPECT_EQ(listed[1].bus, 1);
  EXPECT_EQ(listed[1].address, 2);
  // The descriptor holds its ids low byte first: 0x6B 0x1D reads as 1d6b, and 0x04 0x01 as 0104.
  EXPECT_EQ(listed[1].vid, "1d6b");
  EXPECT_EQ(listed[1].pid, "0104");
  // Only the device descriptor was ingested and no product string, yet the entry has a name to
  // show.
  EXPECT_FALSE(listed[1].product->empty());

  // More traffic that changes nothing sends no list.
  ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), kDeviceDescriptor);
  flush_live_batch(sink, events);
  // The batch itself still goes out, because a transfer was pending; only the list is left out of
  // it.
  EXPECT_FALSE(events.batches.back().devices.has_value());
}

// A device plugged in during the capture is described by sysfs as one
// present at the start is, once sysfs lists it: its speed among the rest.
// What its own descriptor said is kept, and a device sysfs showed from the
// start is left as it was.
// As in an import, the bytes of a completion are a descriptor only when its
// request asked for one; an answer whose request was not seen is read.
TEST_F(SinkFixture, AnAnswerIsADescriptorOnlyWhenItsRequestAskedForOne) {
  // The top bit of the first setup byte means data towards the host, and the two bits below it
  // give the type, so 0x80 is a standard read and 0xC0 a vendor read. Request 0x06 with value
  // 0x0100 asks for the device descriptor. The answer has the same bytes in all four cases, so
  // only the request can make the difference.
  const struct {
    const char* what;
    std::optional<UsbSetupPacket> request;
    bool descriptor;
  } cases[] = {
      {"GET_DESCRIPTOR", UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18}, true},
      {"a vendor request", UsbSetupPacket{0xC0, 0xA0, 0x1000, 0, 18}, false},
      {"a request the host sends data with", UsbSetupPacket{0x00, 0x06, 0x0100, 0, 18}, false},
      {"a request before the capture", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LiveCaptureSink sink = make();
    // Both events carry urbId "1", so the completion below is the answer to this submission.
    // Without a request the completion comes alone, as for one submitted before the capture began.
    if (c.request) {
      UsbTransfer request = control_in("linux:1:2", 1, 2);
      request.eventType = "submission";
      request.setup = c.request;
      ingest_live_transfer(sink, request, {});
    }
    ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), kDeviceDescriptor);
    EXPECT_EQ(sink.pendingDescriptors.size(), c.descriptor ? 1u : 0u);
  }
}

// Traffic and sysfs fill one entry together: the ids read from the descriptor stand, and sysfs
// adds what the entry lacks, here speed, serial and interfaces. It does so once, so a different
// speed in a later look is ignored.
TEST_F(SinkFixture, DevicesPluggedInDuringTheCaptureTakeWhatSysfsSaysOfThem) {
  UsbDeviceSummary root;
  root.key = "linux:1:1";
  root.speed = "480";
  UsbDeviceSummary gadget;  // as sysfs lists the gadget once it is set up
  gadget.key = "linux:1:2";
  gadget.platform = HostPlatform::Linux;
  gadget.bus = 1;
  gadget.address = 2;
  gadget.vid = "ffff";  // never over what the traffic said
  gadget.serial = "0123";
  gadget.speed = "480";
  gadget.interfaces = {UsbInterfaceSummary{0, "CDC Control", 0x02, 0x02, 0x01, "cdc_acm"}};
  UsbDeviceSummary root_now = root;
  root_now.speed = "12";  // a device listed from the start is not looked at again

  LiveCaptureSink sink = new_live_capture_sink({}, {root}, stop, clock);
  ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), kDeviceDescriptor);
  flush_live_batch(sink, events);
  ASSERT_TRUE(events.batches.back().devices);
  // A device descriptor does not say at which speed the device runs, so the entry has no speed
  // until sysfs lists the device.
  EXPECT_FALSE(events.batches.back().devices->at(1).speed);

  // Not in sysfs yet while it enumerates.
  note_present_devices(sink, {root_now});
  EXPECT_FALSE(sink.devicesChanged);
  note_present_devices(sink, {root_now, gadget});
  flush_live_batch(sink, events);
  ASSERT_TRUE(events.batches.back().devices);
  const std::vector<UsbDeviceSummary>& listed = *events.batches.back().devices;
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], root);
  EXPECT_EQ(listed[1].speed, "480");
  EXPECT_EQ(listed[1].serial, "0123");
  EXPECT_EQ(listed[1].interfaces, gadget.interfaces);
  EXPECT_EQ(listed[1].vid, "1d6b");
  EXPECT_EQ(listed[1].pid, "0104");

  // Once described, later looks change nothing and send no list.
  gadget.speed = "5000";
  note_present_devices(sink, {root_now, gadget});
  EXPECT_FALSE(sink.devicesChanged);
}

// A device is gone only when sysfs has listed it and then stops doing so; before that, its absence
// may mean it is still being set up. The look that includes the gadget is therefore needed for the
// later one without it to mark the device.
TEST_F(SinkFixture, UnpluggedDevicesStayListedAndMarked) {
  UsbDeviceSummary root;
  root.key = "linux:1:1";
  UsbDeviceSummary gadget;
  gadget.key = "linux:1:2";
  LiveCaptureSink sink = new_live_capture_sink({}, {root}, stop, clock);
  // The event alone adds the entry, without any descriptor bytes.
  ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), {});
  flush_live_batch(sink, events);

  // Not yet in sysfs while it enumerates: not gone.
  note_present_devices(sink, {root});
  EXPECT_TRUE(sink.disconnectedDevices.empty());
  note_present_devices(sink, {root, gadget});
  EXPECT_TRUE(sink.disconnectedDevices.empty());
  // Here sysfs has nothing to add to the entry beyond its key, so the list counts as unchanged.
  EXPECT_FALSE(sink.devicesChanged);

  note_present_devices(sink, {root});
  flush_live_batch(sink, events);
  ASSERT_TRUE(events.batches.back().devices.has_value());
  EXPECT_EQ(events.batches.back().devices->size(), 2u);
  EXPECT_EQ(events.batches.back().disconnectedDevices, std::vector<std::string>{"linux:1:2"});

  // An empty answer is a failed look, not every device gone.
  note_present_devices(sink, {});
  EXPECT_FALSE(sink.devicesChanged);
  // Back again.
  note_present_devices(sink, {root, gadget});
  flush_live_batch(sink, events);
  ASSERT_TRUE(events.batches.back().devices.has_value());
  // Losing the mark is a change in its own right, so the list is sent again although its entries
  // are the same.
  EXPECT_TRUE(events.batches.back().disconnectedDevices.empty());
}

TEST_F(SinkFixture, RoutineCompletionsAreNotDiagnosedOrCounted) {
  LiveCaptureSink sink = make();
  // These are Linux error numbers: -2 and -104 report an unlinked URB, -121 a short read and -108
  // a device that was shut down. They come up in normal use, so only the -32 below, a STALL, is
  // counted and diagnosed.
  for (std::int32_t status : {-2, -104, -121, -108}) {
    ingest_live_transfer(sink, transfer("d", "callback", 0, status), {});
  }
  ingest_live_transfer(sink, transfer("d", "callback", 0, -32), {});
  EXPECT_EQ(sink.statistics.errorCount, 1u);
  ASSERT_EQ(sink.pendingDiagnostics.size(), 1u);
  EXPECT_EQ(sink.pendingDiagnostics[0].evidence, "URB 1 completed with status -32");
}

// A completion the device did not answer waits a second to see whether the
// device goes away: an unplug counts nowhere and stops nothing; a device that
// stays, or answers, makes it a fault that fires the trigger on errors.
TEST_F(SinkFixture, TriggerOnErrorsWaitsToSeeWhetherTheDeviceWentAway) {
  UsbDeviceSummary root;
  root.key = "linux:1:1";
  UsbDeviceSummary gadget;
  gadget.key = "linux:1:2";
  // The ways a held failure gets settled: sysfs stops listing the device, the second runs out, the
  // device is heard from again, or the capture ends.
  enum class Then {
    Unplugged,
    Stays,
    Answers,
    StaysThenStopped,
    EnumeratedAgain,
    DescriptorReadAtOnce,
    ResetWhereItsPortReadConnected,
    ResetAfterItsPortReadEmpty
  };
  const struct Case {
    const char* name;
    std::int32_t status;
    Then then;
    bool fault;
  } cases[] = {
      {"EPROTO, then unplugged", -71, Then::Unplugged, false},
      {"EILSEQ, then unplugged", -84, Then::Unplugged, false},
      {"ETIME, device stays", -62, Then::Stays, true},
      {"EPROTO, device answers", -71, Then::Answers, true},
      {"EPROTO, device enumerated again", -71, Then::EnumeratedAgain, false},
      {"EPROTO, device descriptor read at once", -71, Then::DescriptorReadAtOnce, true},
      {"EPROTO, device reset where its port read connected", -71, Then::ResetWhereItsPortReadConnected, true},
      {"EPROTO, device reset after its port read empty", -71, Then::ResetAfterItsPortReadEmpty, false},
      {"EPROTO, capture stopped before the second is up", -71, Then::StaysThenStopped, true},
      {"ESHUTDOWN, never waits", -108, Then::Stays, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is shared by the cases, so one that fired would make the next look stopped from the
    // outset.
    stop->store(false);
    CaptureRequest r;
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.statusError = true;
    r.trigger = trigger;
    LiveCaptureSink sink = new_live_capture_sink(r, {root, gadget}, stop, clock);
    // This good answer takes packet-1, so the failing completion is packet-2, the id the trigger
    // has to name at the end.
    ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), {});
    ingest_live_transfer(sink, transfer("linux:1:2", "callback", 0, c.status), {});
    // Nothing is counted at this point in any case: the other failures are held, and ESHUTDOWN is
    // routine.
    EXPECT_FALSE(stop->load());
    EXPECT_EQ(sink.statistics.errorCount, 0u);
    switch (c.then) {
      case Then::Unplugged:
        // Still inside the second: a look that no longer lists the gadget settles the failure as
        // an unplug before the wait is up.
        fake.t += 400ms;
        note_present_devices(sink, {root});
        settle_held_failures(sink);
        break;
      case Then::Stays:
        // One millisecond short of the wait, nothing is due, and settling leaves the failure held.
        // At exactly 1000 ms it is due, and with the gadget still listed it becomes a fault.
        fake.t += 999ms;
        EXPECT_FALSE(held_failure_due(sink));
        settle_held_failures(sink);
        EXPECT_FALSE(stop->load());
        fake.t += 1ms;
        // In the ESHUTDOWN case nothing was ever held, so nothing falls due, which agrees with its
        // fault being false.
        EXPECT_EQ(held_failure_due(sink), c.fault);
        note_present_devices(sink, {root, gadget});
        settle_held_failures(sink);
        break;
      case Then::Answers:
        // A good answer without descriptor bytes shows the device is still there, so the failure
        // is settled at once, with no time passed and no call to settle it.
        ingest_live_transfer(sink, control_in("linux:1:2", 1, 2), {});
        break;
      case Then::StaysThenStopped:
        // The second argument settles what is held without waiting for the second. Nothing has
        // shown the device to be gone, so the failure counts as a fault.
        settle_held_failures(sink, true);
        break;
      case Then::ResetWhereItsPortReadConnected:
      case Then::ResetAfterItsPortReadEmpty: {
        // The root hub resets its port and reads it; the device is read again at its address.
        const auto port_request = [&](std::string at, UsbSetupPacket setup, std::vector<std::uint8_t> answer) {
          UsbTransfer request = control_in("linux:1:1", 1, 1);
          request.eventType = "submission";
          request.timestamp = at;
          request.urbId = "port";
          request.setup = setup;
          request.status.reset();
          ingest_live_transfer(sink, request, {});
          UsbTransfer done = control_in("linux:1:1", 1, 1);
          done.timestamp = at;
          done.urbId = "port";
          done.actualLength = answer.size();
          ingest_live_transfer(sink, done, answer);
        };
        // In the low byte of a port's status, bit 0 means connected and bit 1 enabled, so 0x03 is
        // a port with a device in use and 0x00 an empty one.
        const std::uint8_t status = c.then == Then::ResetAfterItsPortReadEmpty ? 0x00 : 0x03;
        // Request 0x00 to the port reads its status, and 0x03 with value 4 resets it; the second
        // read then shows 0x10 among the change bits, a finished reset. The two cases differ only
        // in the read before the reset. A port that read connected means the device never left, so
        // the failure is a fault; an empty one means it was unplugged.
        port_request("2026-11-28T10:15:00.100000Z", UsbSetupPacket{0xA3, 0x00, 0, 1, 4}, {status, 0x01, 0x00, 0x00});
        port_request("2026-11-28T10:15:00.200000Z", UsbSetupPacket{0x23, 0x03, 4, 1, 0}, {});
        port_request("2026-11-28T10:15:00.220000Z", UsbSetupPacket{0xA3, 0x00, 0, 1, 4}, {0x03, 0x01, 0x10, 0x00});
        UsbTransfer read = control_in("linux:1:2", 1, 2);
        read.eventType = "submission";
        read.timestamp = "2026-11-28T10:15:00.300000Z";
        read.urbId = "read";
        read.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
        read.status.reset();
        ingest_live_transfer(sink, read, {});
        UsbTransfer answer = control_in("linux:1:2", 1, 2);
        answer.timestamp = "2026-11-28T10:15:00.300100Z";
        answer.urbId = "read";
        ingest_live_transfer(sink, answer, kDeviceDescriptor);
        break;
      }
      case Then::EnumeratedAgain:  // its first answer, after a reset, is its device descriptor
      case Then::DescriptorReadAtOnce: {
        // The failing completion is stamped 10:15:00.000000. A descriptor 300 ms later is taken as
        // a new enumeration, so the failure was an unplug, while one at the same instant is just
        // an answer and makes it a fault. The fake clock stands still here, so only the timestamps
        // can tell the two apart.
        UsbTransfer answer = control_in("linux:1:2", 1, 2);
        if (c.then == Then::EnumeratedAgain) answer.timestamp = "2026-11-28T10:15:00.300000Z";
        ingest_live_transfer(sink, answer, kDeviceDescriptor);
        break;
      }
    }
    EXPECT_TRUE(sink.heldFailures.empty());
    EXPECT_EQ(sink.statistics.errorCount, c.fault ? 1u : 0u);
    // Counted by rule and not by position, because the trigger's diagnostic may be queued as well.
    const auto failed = std::count_if(sink.pendingDiagnostics.begin(), sink.pendingDiagnostics.end(),
                                      [](const Diagnostic& d) { return d.ruleId == "usb.transfer.failed-completion"; });
    EXPECT_EQ(failed, c.fault ? 1 : 0);
    // The trigger names the failing completion; a capture already stopping is not stopped again.
    const bool fires = c.fault && c.then != Then::StaysThenStopped;
    EXPECT_EQ(stop->load(), fires);
    const auto matched = std::find_if(sink.pendingDiagnostics.begin(), sink.pendingDiagnostics.end(),
                                      [](const Diagnostic& d) { return d.ruleId == "capture.trigger.matched"; });
    // Has to be an assertion that ends the test, since the next line reads through the iterator
    // when the trigger fires.
    ASSERT_EQ(matched != sink.pendingDiagnostics.end(), fires);
    if (fires) EXPECT_EQ(matched->related, (std::vector<EvidenceRef>{{"packet", "packet-2"}}));
  }
}

// A STALL of a request the device may stall (the device qualifier of a device
// not known to run at high speed) is no error and stops nothing; a STALL of a
// request it must answer is.
TEST_F(SinkFixture, AllowedStallsAreNoErrorsAndFireNoTrigger) {
  // The high byte of the value names the descriptor: 0x0600 is the device qualifier, which a
  // device without high speed refuses with a STALL, and 0x0200 the configuration, which a device
  // must supply. A known speed of "480" takes the excuse away, so the same STALL becomes a fault.
  const struct Case {
    const char* name;
    UsbSetupPacket setup;
    std::optional<std::string> speed;
    bool fault;
  } cases[] = {
      {"device qualifier", {0x80, 0x06, 0x0600, 0, 10}, std::nullopt, false},
      {"device qualifier at high speed", {0x80, 0x06, 0x0600, 0, 10}, "480", true},
      {"HID SET_IDLE of an unknown interface", {0x21, 0x0A, 0, 1, 0}, std::nullopt, false},
      {"configuration", {0x80, 0x06, 0x0200, 0, 9}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop->store(false);
    UsbDeviceSummary gadget;
    gadget.key = "linux:1:2";
    gadget.speed = c.speed;
    CaptureRequest r;
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.statusError = true;
    r.trigger = trigger;
    LiveCaptureSink sink = new_live_capture_sink(r, {gadget}, stop, clock);
    UsbTransfer request = control_in("linux:1:2", 1, 2);
    request.eventType = "submission";
    request.setup = c.setup;
    ingest_live_transfer(sink, request, {});
    UsbTransfer stalled = control_in("linux:1:2", 1, 2);
    stalled.status = -32;
    stalled.actualLength = 0;
    ingest_live_transfer(sink, stalled, {});
    EXPECT_EQ(sink.statistics.errorCount, c.fault ? 1u : 0u);
    EXPECT_EQ(stop->load(), c.fault);
    // The completion takes its request out of the map even when it stalled, so no old request is
    // left behind for a later completion.
    EXPECT_EQ(sink.controlRequests.size(), 0u);
  }
}

// A control request the host cancels after waiting a second or more for it
// timed out: a fault with a finding of its own, which fires the trigger on
// errors. A quick cancel and a short read are routine.
TEST_F(SinkFixture, ControlRequestsCancelledAfterASecondTimedOut) {
  // The submission keeps the default time 10:15:00, so the wait is the distance from there to
  // completed. Exactly one second already counts as a timeout and 0.9 s does not. Status -121 is
  // no cancel, so even five seconds do not make it one.
  const struct Case {
    const char* name;
    std::int32_t status;
    const char* completed;
    bool fault;
  } cases[] = {
      {"unlinked after 5 s", -2, "2026-11-28T10:15:05.000000Z", true},
      {"reset after 1 s", -104, "2026-11-28T10:15:01.000000Z", true},
      {"unlinked after 0.9 s", -2, "2026-11-28T10:15:00.900000Z", false},
      {"short read after 5 s", -121, "2026-11-28T10:15:05.000000Z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop->store(false);
    CaptureRequest r;
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.statusError = true;
    r.trigger = trigger;
    LiveCaptureSink sink = make(r);
    UsbTransfer request = control_in("linux:1:2", 1, 2);
    request.eventType = "submission";
    request.urbId = "7";
    request.setup = UsbSetupPacket{0x40, 0xA0, 0xE600, 0, 1};
    ingest_live_transfer(sink, request, {});
    UsbTransfer cancelled = control_in("linux:1:2", 1, 2);
    cancelled.urbId = "7";
    cancelled.status = c.status;
    cancelled.actualLength = 0;
    cancelled.timestamp = c.completed;
    ingest_live_transfer(sink, cancelled, {});
    EXPECT_EQ(sink.statistics.errorCount, c.fault ? 1u : 0u);
    EXPECT_EQ(stop->load(), c.fault);
    const auto timed_out = std::find_if(sink.pendingDiagnostics.begin(), sink.pendingDiagnostics.end(),
                                        [](const Diagnostic& d) { return d.ruleId == "usb.transfer.failed-completion"; });
    ASSERT_EQ(timed_out != sink.pendingDiagnostics.end(), c.fault);
    if (c.fault) {
      EXPECT_EQ(timed_out->title, "Control request timed out on 0x80 IN");
      // Only the fixed start is compared, because the text goes on after it.
      EXPECT_EQ(timed_out->evidence.rfind("Control request timed out after ", 0), 0u) << timed_out->evidence;
    }
  }
}

// A bulk STALL inside a mass-storage command waits for the command's status:
// no error when it passed; a fault that fires the trigger on errors when it
// failed or the next command came without one; a fault when the capture
// ended first.
TEST_F(SinkFixture, MassStorageStallsWaitForTheirCommandsStatus) {
  enum class Then { Passed, Failed, NextCommand, Stopped };
  const struct Case {
    const char* name;
    Then then;
    bool fault;
  } cases[] = {
      {"status passed", Then::Passed, false},
      {"status failed", Then::Failed, true},
      {"next command", Then::NextCommand, true},
      {"capture stopped", Then::Stopped, true},
  };
  // Builds a 31-byte mass-storage command wrapper: the signature USBC, the tag, a data length of
  // 0xC0 or 192 bytes, 0x80 for data towards the host, unit 0, a command length of 6 and the
  // command's first byte. The resize fills the rest with zeros.
  const auto cbw = [](std::uint8_t tag) {
    std::vector<std::uint8_t> b{'U', 'S', 'B', 'C', tag, 0, 0, 0, 0xC0, 0, 0, 0, 0x80, 0, 6, 0x5A};
    b.resize(31);
    return b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop->store(false);
    CaptureRequest r;
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.statusError = true;
    r.trigger = trigger;
    LiveCaptureSink sink = make(r);
    // Commands go out on endpoint 0x02, while data and status come back on 0x81. Direction and
    // endpoint are set by hand because the label does not change them.
    UsbTransfer command = transfer("linux:1:4", "submission", 0, std::nullopt, "0x02 OUT");
    command.direction = UsbDirection::Out;
    command.endpoint = 0x02;
    ingest_live_transfer(sink, command, cbw(5));
    // A short read of 68 of the 192 bytes is routine in itself. The STALL after it may just end
    // the data early, which only the command's status can tell, so neither is counted yet.
    ingest_live_transfer(sink, transfer("linux:1:4", "callback", 68, -121), {});
    ingest_live_transfer(sink, transfer("linux:1:4", "callback", 0, -32), {});
    EXPECT_EQ(sink.statistics.errorCount, 0u);
    EXPECT_FALSE(stop->load());
    switch (c.then) {
      case Then::Passed:
      case Then::Failed: {
        const std::uint8_t status = c.then == Then::Passed ? 0 : 1;
        // The status wrapper is 13 bytes long: the signature USBS, the tag 5 of the command it
        // answers, a residue of 0, and in the last byte 0 for passed or 1 for failed.
        ingest_live_transfer(sink, transfer("linux:1:4", "callback", 13, 0),
                             std::vector<std::uint8_t>{'U', 'S', 'B', 'S', 5, 0, 0, 0, 0, 0, 0, 0, status});
        break;
      }
      case Then::NextCommand:
        // A command with a new tag shows that no status for the one before is coming, so the held
        // STALL becomes a fault.
        ingest_live_transfer(sink, command, cbw(6));
        break;
      case Then::Stopped:
        settle_held_failures(sink, true);
        break;
    }
    EXPECT_TRUE(sink.heldFailures.empty());
    EXPECT_EQ(sink.statistics.errorCount, c.fault ? 1u : 0u);
    // When the capture is already ending the fault is counted, but the trigger does not fire, so
    // the flag stays false.
    EXPECT_EQ(stop->load(), c.fault && c.then != Then::Stopped);
  }
}

}  // namespace
}  // namespace quillon
