#include "backend/capture/live/usbmon_capture_loop.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <fstream>
#include <thread>
#include <tuple>

#include "backend/capture/import/capture_import.h"
#include "backend/capture/linux/usbmon_event.h"
#include "backend/capture/live/live_capture_sink.h"
#include "backend/capture/live/live_capture_thread.h"
#include "backend/capture/live/usbmon_test_support.h"
#include "domain/devices/device_attribution.h"
#include "domain/devices/device_descriptions.h"
#include "domain/session/session_model.h"
#include "domain/transaction/pairing.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::FakeUsbmonDevice;
using test_support::FakeUsbmonScript;
using test_support::RecordingEventSink;
using test_support::UsbmonEventSpec;

// The session a live capture of `specs` builds, a batch sent before each
// event whose cut is set.
SessionModel live_session_of(const std::vector<UsbmonEventSpec>& specs, const std::vector<bool>& cuts,
                             const LiveClock& clock) {
  RecordingEventSink out;
  LiveCaptureSink sink = new_live_capture_sink({}, {}, std::make_shared<std::atomic<bool>>(false), clock);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (cuts[i]) flush_live_batch(sink, out);
    DecodedUsbmonEvent decoded = decode_usbmon_event(test_support::make_usbmon_header(specs[i]), specs[i].data);
    ingest_live_transfer(sink, std::move(decoded.transfer), std::move(decoded.payload));
  }
  flush_live_batch(sink, out);
  SessionModel model = initial_session_state();
  clear_session(model);
  model.source = SessionSource::live();
  for (auto& b : out.batches) ingest_live_batch(model, std::move(b));
  return model;
}

// A control request at `address` and its completion with `answer`, 100 us
// apart, each event under the next URB address and 100 us after the last.
void append_control_pair(std::vector<UsbmonEventSpec>& specs, std::uint64_t& urb, std::int32_t& usec,
                         std::uint8_t address, std::array<std::uint8_t, 8> setup,
                         const std::vector<std::uint8_t>& answer, std::int32_t status = 0) {
  UsbmonEventSpec s;
  s.urb = urb += 0x100;
  s.xfer = 2;
  s.epnum = (setup[0] & 0x80) ? 0x80 : 0x00;
  s.devnum = address;
  s.setup_flag = 0;
  s.setup = setup;
  s.length = static_cast<std::uint32_t>(setup[6] | (setup[7] << 8));
  s.usec = usec += 100;
  specs.push_back(s);
  UsbmonEventSpec c = s;
  c.type = 'C';
  c.status = status;
  c.setup_flag = '-';
  c.setup = {};
  c.length = static_cast<std::uint32_t>(answer.size());
  c.data = answer;
  c.usec = usec += 100;
  specs.push_back(c);
}

struct LoopFixture : ::testing::Test {
  FakeClock fake;
  LiveClock clock = fake.clock();
  FakeUsbmonScript script;
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  PauseFlag pause = std::make_shared<std::atomic<bool>>(false);
  RecordingEventSink events;
  std::vector<int> open_errors;  // consumed one per open; empty: opens
  std::vector<std::string> opened_paths;
  HelperOutput repair_reply;
  int repairs = 0;
  UsbmonSystem system;

  LoopFixture() {
    script.clock = &fake;
    script.stop_when_done = stop;
    system.open = [this](const std::string& path) {
      opened_paths.push_back(path);
      UsbmonOpenResult r;
      if (!open_errors.empty()) {
        r.error = open_errors.front();
        open_errors.erase(open_errors.begin());
      } else {
        r.device = std::make_unique<FakeUsbmonDevice>(script);
      }
      return r;
    };
    system.enumerate_devices = [] {
      UsbDeviceSummary d;
      d.key = "linux:1:5";
      return std::vector<UsbDeviceSummary>{d};
    };
    system.repair = [this] {
      ++repairs;
      return repair_reply;
    };
    system.clock = &clock;
  }

  void run(CaptureRequest request = {}) {
    if (request.adapterId.empty()) request.adapterId = "linux-usbmon1";
    usbmon_capture_loop(request, stop, pause, events, system);
  }
  std::vector<CaptureStatus> statuses() const {
    std::vector<CaptureStatus> out;
    for (const auto& s : events.states) out.push_back(s.status);
    return out;
  }
  static UsbmonEventSpec bulk(std::uint64_t urb, char type = 'C', std::size_t bytes = 8) {
    UsbmonEventSpec e;
    e.urb = urb;
    e.type = type;
    e.status = type == 'S' ? -115 : 0;
    e.length = static_cast<std::uint32_t>(bytes);
    if (type != 'S') e.data.assign(bytes, static_cast<std::uint8_t>(urb));
    return e;
  }
};

TEST(UsbmonLoopPaths, DevicePathFromAdapterId) {
  EXPECT_EQ(usbmon_device_path("linux-usbmon3"), "/dev/usbmon3");
  EXPECT_EQ(usbmon_device_path("linux-usbmon0"), "/dev/usbmon0");
  EXPECT_EQ(usbmon_device_path("linux-usbmonX"), "/dev/usbmon0");
  EXPECT_EQ(usbmon_device_path("usbmon3"), "/dev/usbmon0");
  EXPECT_EQ(usbmon_device_path("linux-usbmon"), "/dev/usbmon");
  EXPECT_EQ(os_error_text(16), "Device or resource busy (os error 16)");
}

TEST_F(LoopFixture, BurstIsBatchedAt128ThenAfter45ms) {
  for (int i = 0; i < 200; ++i) script.event(bulk(static_cast<std::uint64_t>(i + 1)), 25us);
  script.stop_when_done = nullptr;
  // Once the burst is read, wait on an idle device for 60 ms, then stop.
  script.on_each_read = [this] {
    if (script.steps.empty() && script.reads > 260) stop->store(true);
  };
  run();
  ASSERT_GE(events.batches.size(), 2u);
  EXPECT_EQ(events.batches[0].transfers.size(), 128u);
  ASSERT_TRUE(events.batches[0].devices.has_value());
  EXPECT_EQ(events.batches[1].transfers.size(), 72u);
  EXPECT_FALSE(events.batches[1].devices.has_value());
  EXPECT_EQ(events.batches[1].statistics.totalPackets, 200u);
  EXPECT_EQ(events.batches.size(), 2u);  // the final flush had nothing left
  EXPECT_EQ(statuses(), (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                                    CaptureStatus::Stopped}));
  EXPECT_TRUE(events.states.back().endedAt.has_value());
  EXPECT_EQ(opened_paths, std::vector<std::string>{"/dev/usbmon1"});
}

TEST_F(LoopFixture, QuietBusFlushesAfter45msOfIdling) {
  script.event(bulk(1));
  script.stop_when_done = nullptr;
  int reads_after_flush = -1;
  script.on_each_read = [&] {
    if (!events.batches.empty() && reads_after_flush < 0) reads_after_flush = script.reads;
    if (script.reads > 20) stop->store(true);
  };
  run();
  ASSERT_EQ(events.batches.size(), 1u);
  EXPECT_EQ(events.batches[0].transfers.size(), 1u);
  // 8 ms sleeps: the idle read at 48 ms (the 8th read) flushes, so the 9th
  // read is the first to see the batch.
  EXPECT_EQ(reads_after_flush, 9);
}

TEST_F(LoopFixture, KernelDropsTravelWithTheBatchesWithWhereTheyWere) {
  // 3 drops told with the second event (they are missing before it), 2 more
  // while the bus is idle with nothing pending, 4 found by the last look
  // before the end.
  for (int i = 0; i < 4; ++i) script.event(bulk(static_cast<std::uint64_t>(i + 1)), 1ms);
  script.stop_when_done = nullptr;
  script.on_each_read = [this] {
    if (script.reads == 2) script.kernel_dropped += 3;
    if (script.reads == 30) script.kernel_dropped += 2;
    if (script.reads == 60) {
      script.kernel_dropped += 4;
      stop->store(true);
    }
  };
  run();
  ASSERT_GE(events.batches.size(), 3u);
  std::vector<std::uint64_t> totals;
  for (const LiveCaptureBatch& b : events.batches) totals.push_back(b.statistics.droppedEvents);
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
  EXPECT_EQ(events.batches[0].statistics.droppedEvents, 3u);
  EXPECT_EQ(events.batches[0].transfers.size(), 4u);
  EXPECT_EQ(events.batches[0].kernelDropPoints, std::vector<std::uint64_t>{1});  // between its transfers 1 and 2
  // A batch that carries nothing but the new count and where it was.
  EXPECT_EQ(events.batches[1].statistics.droppedEvents, 5u);
  EXPECT_TRUE(events.batches[1].transfers.empty());
  EXPECT_EQ(events.batches[1].kernelDropPoints, std::vector<std::uint64_t>{0});  // after the transfers before
  EXPECT_EQ(events.batches.back().statistics.droppedEvents, 9u);
  EXPECT_TRUE(events.batches.back().transfers.empty());
  EXPECT_EQ(events.batches.back().kernelDropPoints, std::vector<std::uint64_t>{0});
  EXPECT_EQ(statuses().back(), CaptureStatus::Stopped);
}

TEST(LiveSinkDrops, AGrownCountIsSentOnceEvenWithNothingPending) {
  FakeClock fake;
  const LiveClock clock = fake.clock();
  LiveCaptureSink sink = new_live_capture_sink(CaptureRequest{}, {}, nullptr, clock);
  RecordingEventSink events;
  flush_live_batch(sink, events);  // the device list
  note_kernel_dropped_events(sink, 0);
  flush_live_batch(sink, events);
  EXPECT_EQ(events.batches.size(), 1u);
  note_kernel_dropped_events(sink, 12);
  note_kernel_dropped_events(sink, 3);  // the same gap
  flush_live_batch(sink, events);
  flush_live_batch(sink, events);
  ASSERT_EQ(events.batches.size(), 2u);
  EXPECT_EQ(events.batches[1].statistics.droppedEvents, 15u);
  EXPECT_EQ(events.batches[1].kernelDropPoints, std::vector<std::uint64_t>{0});  // before the first transfer
  note_kernel_dropped_events(sink, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(sink.statistics.droppedEvents, std::numeric_limits<std::uint64_t>::max());  // saturates

  // Batches the GUI was too slow to take are merged: the newer total holds
  // and every gap is kept, between the same transfers, with its count.
  LiveCaptureBatch a;
  a.statistics.droppedEvents = 12;
  a.transfers.resize(2);
  a.kernelDropPoints = {1};  // no total of its own: the batch's
  LiveCaptureBatch b;
  b.statistics.droppedEvents = 20;
  b.transfers.resize(1);
  b.kernelDropPoints = {0, 1};
  b.kernelDropTotals = {15, 20};
  merge_live_batches(a, std::move(b));
  EXPECT_EQ(a.statistics.droppedEvents, 20u);
  EXPECT_EQ(a.kernelDropPoints, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(a.kernelDropTotals, (std::vector<std::uint64_t>{12, 15, 20}));
}

// A device plugged in less than a second before the capture stops is
// described by sysfs before the end, as one present at the start is.
TEST_F(LoopFixture, ADevicePluggedInJustBeforeTheStopIsDescribedBeforeTheEnd) {
  int looks = 0;
  system.enumerate_devices = [&looks] {
    UsbDeviceSummary hub;
    hub.key = "linux:1:1";
    hub.speed = "480";
    std::vector<UsbDeviceSummary> present{hub};
    if (++looks > 1) {
      UsbDeviceSummary gadget;
      gadget.key = "linux:1:5";
      gadget.speed = "480";
      present.push_back(gadget);
    }
    return present;
  };
  script.event(bulk(1));
  run();
  EXPECT_EQ(looks, 2);  // at the start and at the end
  const auto last = std::find_if(events.batches.rbegin(), events.batches.rend(),
                                 [](const LiveCaptureBatch& b) { return b.devices.has_value(); });
  ASSERT_NE(last, events.batches.rend());
  ASSERT_EQ(last->devices->size(), 2u);
  EXPECT_EQ(last->devices->at(1).key, "linux:1:5");
  EXPECT_EQ(last->devices->at(1).speed, "480");
}

TEST_F(LoopFixture, PauseDrainsWithoutRecording) {
  script.event(bulk(1));
  script.event(bulk(2));
  script.event(bulk(3));
  script.on_each_read = [this] { pause->store(script.reads == 2 || script.reads == 3); };
  run();
  std::size_t total = 0;
  for (const auto& b : events.batches) total += b.transfers.size();
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(events.batches.back().statistics.totalPackets, 1u);
  EXPECT_TRUE(script.steps.empty());  // the kernel's buffer was still drained
}

TEST_F(LoopFixture, ReadErrorSendsPendingWithDiagnosticAndFails) {
  script.event(bulk(1));
  script.event(bulk(2));
  script.error(EIO);
  run();
  ASSERT_EQ(events.batches.size(), 1u);
  const auto& b = events.batches[0];
  EXPECT_EQ(b.transfers.size(), 2u);
  ASSERT_EQ(b.diagnostics.size(), 1u);
  EXPECT_EQ(b.diagnostics[0].ruleId, "capture.linux.usbmon-read-failed");
  EXPECT_EQ(b.diagnostics[0].title, "usbmon read failed");
  EXPECT_FLOAT_EQ(b.diagnostics[0].confidence, 0.95f);
  EXPECT_EQ(b.diagnostics[0].evidence, "Input/output error (os error 5)");
  EXPECT_EQ(statuses().back(), CaptureStatus::Failed);
  EXPECT_EQ(events.states.back().error, "Input/output error (os error 5)");
}

TEST_F(LoopFixture, DataBufferSizeCutsPayloads) {
  UsbmonEventSpec big = bulk(1, 'C', 300);
  big.captured = 100000;
  script.event(big);
  CaptureRequest r;
  r.captureDataBytes = 0;
  run(r);
  ASSERT_FALSE(events.batches.empty());
  EXPECT_EQ(events.batches[0].transfers[0].transfer.capturedLength, 0u);
  EXPECT_TRUE(events.batches[0].payloads.empty());

  events.batches.clear();
  stop->store(false);
  script.event(big);
  r.captureDataBytes = 100;
  run(r);
  EXPECT_EQ(events.batches[0].transfers[0].transfer.capturedLength, 100u);
}

TEST_F(LoopFixture, PacketLimitTriggerStopsAfterTheTenthTransfer) {
  for (int i = 0; i < 15; ++i) script.event(bulk(static_cast<std::uint64_t>(i + 1)));
  script.stop_when_done = nullptr;
  CaptureRequest r;
  CaptureTrigger t;
  t.enabled = true;
  t.packetLimit = 10;
  r.trigger = t;
  run(r);
  std::size_t total = 0;
  for (const auto& b : events.batches) total += b.transfers.size();
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(events.batches.back().diagnostics.back().evidence, "packet limit 10 reached");
  EXPECT_EQ(statuses().back(), CaptureStatus::Stopped);
  EXPECT_EQ(events.states.back().error, std::nullopt);
}

TEST_F(LoopFixture, OpenFailures) {
  struct Case {
    std::vector<int> errors;
    HelperOutput repair;
    CaptureStatus final_status;
    std::string message;
    std::string rule;  // empty: no batch
    int repairs;
  };
  HelperOutput cancelled;
  cancelled.cancelled = true;
  HelperOutput no_pkexec;
  no_pkexec.message = "pkexec is not installed; copy and run the terminal command below instead.";
  HelperOutput done;
  done.success = true;
  done.message = "USB capture enabled (/dev/usbmon ready). Persisted across reboots.";
  const std::vector<Case> cases = {
      {{ENOENT}, cancelled, CaptureStatus::Stopped, "USB capture authorization was cancelled.", "", 1},
      {{ENOENT, ENOENT}, no_pkexec, CaptureStatus::Failed, no_pkexec.message,
       "capture.linux.usbmon-adapter-unavailable", 1},
      {{ENOENT, ENOENT}, done, CaptureStatus::Failed,
       "/dev/usbmon1 is not loaded yet. Grant permission or run: sudo modprobe usbmon.",
       "capture.linux.usbmon-adapter-unavailable", 1},
      {{EACCES, EACCES}, done, CaptureStatus::Failed,
       "Permission denied reading /dev/usbmon1. Authorize USB capture to grant read access.",
       "capture.linux.usbmon-permission-denied", 1},
      {{EBUSY}, done, CaptureStatus::Failed, "/dev/usbmon1: Device or resource busy (os error 16)",
       "capture.linux.usbmon-adapter-unavailable", 0},
  };
  for (const auto& c : cases) {
    events.states.clear();
    events.batches.clear();
    repairs = 0;
    open_errors = c.errors;
    repair_reply = c.repair;
    run();
    EXPECT_EQ(repairs, c.repairs) << c.message;
    EXPECT_EQ(statuses().front(), CaptureStatus::Starting);
    EXPECT_EQ(statuses().back(), c.final_status) << c.message;
    EXPECT_EQ(events.states.back().error, c.message);
    if (c.rule.empty()) {
      EXPECT_TRUE(events.batches.empty());
    } else {
      ASSERT_EQ(events.batches.size(), 1u) << c.message;
      ASSERT_EQ(events.batches[0].diagnostics.size(), 1u);
      EXPECT_EQ(events.batches[0].diagnostics[0].ruleId, c.rule);
      EXPECT_TRUE(events.batches[0].devices.has_value());
      EXPECT_EQ(events.batches[0].diagnostics[0].evidence.rfind("/dev/usbmon1: ", 0), 0u);
    }
  }
  // A repair that works lets the reopen continue as running.
  events.states.clear();
  open_errors = {EACCES};
  repair_reply = done;
  script.event(bulk(1));
  run();
  EXPECT_EQ(statuses(), (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                                    CaptureStatus::Stopped}));
}

// Replaying a usbmon capture through the live path gives the same URB events
// and transaction rows as importing the same records from a file.
TEST_F(LoopFixture, LiveReplayMatchesImport) {
  std::vector<UsbmonEventSpec> specs;
  for (const UsbmonEventSpec& s : test_support::device_descriptor_exchange(0xffff8881aa00)) specs.push_back(s);
  for (int i = 0; i < 40; ++i) {
    UsbmonEventSpec s = bulk(static_cast<std::uint64_t>(100 + i), 'S', 64);
    s.epnum = 0x02;
    s.data.assign(64, static_cast<std::uint8_t>(i));
    s.usec = 1000 + i * 10;
    specs.push_back(s);
    UsbmonEventSpec c = bulk(static_cast<std::uint64_t>(100 + i), 'C', 0);
    c.epnum = 0x02;
    c.status = i == 7 ? -32 : 0;
    c.length = 64;
    c.usec = 1005 + i * 10;
    specs.push_back(c);
  }

  std::vector<CaptureRecord> records;
  for (const auto& s : specs) {
    script.event(s);
    CaptureRecord r;
    UsbmonHeader h = test_support::make_usbmon_header(s);
    r.data.resize(h.size() + s.data.size());
    std::copy(h.begin(), h.end(), r.data.begin());
    std::copy(s.data.begin(), s.data.end(), r.data.begin() + static_cast<std::ptrdiff_t>(h.size()));
    r.ts_sec = static_cast<std::uint32_t>(s.sec);
    r.ts_usec = static_cast<std::uint32_t>(s.usec);
    r.link_type = 220;
    records.push_back(std::move(r));
  }
  auto imported = import_capture_records(records, "replay.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();

  run();
  std::vector<PreviewedTransfer> live;
  std::vector<DecodedEvent> live_events;
  std::size_t live_descriptors = 0;
  for (auto& b : events.batches) {
    for (auto& t : b.transfers) live.push_back(t);
    for (auto& e : b.decodedEvents) live_events.push_back(e);
    live_descriptors += b.descriptors.size();
  }
  ASSERT_EQ(live.size(), imported->records.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    // The importer numbers by record position from 0; the live sink counts from 1.
    UsbTransfer a = live[i].transfer;
    UsbTransfer b = imported->records[i].transfer;
    a.id.clear();
    b.id.clear();
    a.dataRef.reset();
    b.dataRef.reset();
    EXPECT_EQ(a, b) << i;
    EXPECT_EQ(live[i].payloadPreview.hex(), imported->records[i].payloadPreview.hex()) << i;
  }
  EXPECT_EQ(live_descriptors, imported->snapshot.descriptors.size());
  auto live_rows = build_transaction_index(live, live_events);
  ASSERT_EQ(live_rows.size(), imported->rows.size());
  for (std::size_t i = 0; i < live_rows.size(); ++i) {
    EXPECT_EQ(live_rows[i].summary, imported->rows[i].summary) << i;
    EXPECT_EQ(live_rows[i].status, imported->rows[i].status) << i;
    EXPECT_EQ(live_rows[i].durationUs, imported->rows[i].durationUs) << i;
    EXPECT_EQ(live_rows[i].isError, imported->rows[i].isError) << i;
  }

  // Fed batch by batch into the session model, the capture gives the rows and
  // visible lists of the imported capture loaded whole.
  SessionModel live_model = initial_session_state();
  clear_session(live_model);
  live_model.source = SessionSource::live();
  for (auto& b : events.batches) ingest_live_batch(live_model, std::move(b));
  SessionModel imported_model = initial_session_state();
  load_capture_session(imported_model, std::move(*imported), SessionSource::from_file("replay.pcap"));
  EXPECT_EQ(test_support::rows_without_packet_ids(live_model.rows),
            test_support::rows_without_packet_ids(imported_model.rows));
  EXPECT_EQ(live_model.trace.visibleRows.to_vector(), imported_model.trace.visibleRows.to_vector());
  EXPECT_EQ(live_model.trace.visibleRecords.to_vector(), imported_model.trace.visibleRecords.to_vector());
  EXPECT_EQ(live_model.snapshot.descriptors.size(), imported_model.snapshot.descriptors.size());
}

// A device enumerated during a live capture, its descriptors spread over
// several batches, ends up named and described as the import of the same
// events names it; its enumeration at address 0 lists no device of its own.
TEST_F(LoopFixture, LiveDevicesAreDescribedAsImported) {
  using Bytes = std::vector<std::uint8_t>;
  const auto utf16 = [](std::string_view text) {
    Bytes out{static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
    for (char c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    return out;
  };
  const Bytes device{0x12, 0x01, 0x10, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x6b, 0x1d,
                     0x04, 0x01, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
  // HID keyboard and mass storage, the storage interface with an alternate setting.
  const Bytes configuration{0x09, 0x02, 55, 0, 2, 1, 0, 0x80, 50,
                            0x09, 0x04, 0, 0, 1, 0x03, 0x01, 0x01, 0,
                            0x07, 0x05, 0x81, 0x03, 8, 0, 10,
                            0x09, 0x04, 1, 0, 2, 0x08, 0x06, 0x50, 0,
                            0x07, 0x05, 0x02, 0x02, 64, 0, 0,
                            0x07, 0x05, 0x82, 0x02, 64, 0, 0,
                            0x09, 0x04, 1, 1, 0, 0xFF, 0, 0, 0};
  std::vector<UsbmonEventSpec> specs;
  std::uint64_t urb = 0xffff888100000000ull;
  std::int32_t usec = 0;
  const auto get_descriptor = [&](std::uint8_t address, std::uint8_t type, std::uint8_t index,
                                  std::uint16_t language, const Bytes& answer) {
    UsbmonEventSpec get;
    get.urb = urb += 0x100;
    get.xfer = 2;
    get.epnum = 0x80;
    get.devnum = address;
    get.setup_flag = 0;
    get.length = static_cast<std::uint32_t>(answer.size());
    get.setup = {0x80, 0x06, index, type, static_cast<std::uint8_t>(language), static_cast<std::uint8_t>(language >> 8),
                 static_cast<std::uint8_t>(answer.size()), 0};
    get.usec = usec += 100;
    UsbmonEventSpec answered = get;
    answered.type = 'C';
    answered.status = 0;
    answered.setup_flag = '-';
    answered.setup = {};
    answered.usec = usec += 100;
    answered.data = answer;
    specs.push_back(get);
    specs.push_back(answered);
  };
  get_descriptor(0, 1, 0, 0, device);
  get_descriptor(5, 1, 0, 0, device);
  get_descriptor(5, 2, 0, 0, configuration);
  get_descriptor(5, 3, 0, 0, {0x06, 0x03, 0x09, 0x04, 0x07, 0x04});
  get_descriptor(5, 3, 1, 0x0409, utf16("Linux Foundation"));
  get_descriptor(5, 3, 2, 0x0407, utf16("Verbundgeraet"));
  get_descriptor(5, 3, 2, 0x0409, utf16("Composite gadget"));
  get_descriptor(5, 3, 3, 0x0409, utf16("0123456789"));

  std::vector<CaptureRecord> records;
  for (const UsbmonEventSpec& s : specs) {
    // 50 ms apart: every event lands in a batch of its own, a string's
    // request in one batch and its answer in the next.
    script.event(s, 50ms);
    CaptureRecord r;
    UsbmonHeader h = test_support::make_usbmon_header(s);
    r.data.assign(h.begin(), h.end());
    r.data.insert(r.data.end(), s.data.begin(), s.data.end());
    r.ts_sec = static_cast<std::uint32_t>(s.sec);
    r.ts_usec = static_cast<std::uint32_t>(s.usec);
    r.link_type = 220;
    records.push_back(std::move(r));
  }
  auto imported = import_capture_records(records, "enumeration.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();

  run();
  std::size_t batches_with_descriptors = 0;
  for (const LiveCaptureBatch& b : events.batches) batches_with_descriptors += b.descriptors.empty() ? 0 : 1;
  ASSERT_GE(batches_with_descriptors, 4u);
  SessionModel live_model = initial_session_state();
  clear_session(live_model);
  live_model.source = SessionSource::live();
  for (auto& b : events.batches) ingest_live_batch(live_model, std::move(b));

  const auto described = [](const std::vector<UsbDeviceSummary>& devices) {
    std::vector<std::string> out;
    for (const UsbDeviceSummary& d : devices) {
      std::string line = d.key + " | " + device_display_name(d).value_or("-") + " | " +
                         d.manufacturer.value_or("-") + " | " + d.product.value_or("-") + " | " +
                         d.serial.value_or("-") + " | " + d.usbVersion.value_or("-") + " | " +
                         d.deviceClass.value_or("-") + " | " + d.speed.value_or("-") + " |";
      for (const UsbInterfaceSummary& i : d.interfaces) {
        const auto n = [](std::optional<std::uint8_t> v) { return v ? std::to_string(*v) : std::string("?"); };
        line += " " + n(i.number) + ":" + i.className + "/" + n(i.classCode) + "." + n(i.subclassCode) + "." +
                n(i.protocolCode);
      }
      out.push_back(std::move(line));
    }
    return out;
  };
  const std::vector<std::string> expected{
      "linux:1:5 | Composite gadget (1d6b:0104) | Linux Foundation | Composite gadget | 0123456789 | 2.10 | "
      "Miscellaneous | - | 0:HID/3.1.1 1:Mass Storage/8.6.80"};
  EXPECT_EQ(described(imported->snapshot.devices), expected);
  EXPECT_EQ(described(live_model.snapshot.devices), expected);
  // The sidebar shows the same.
  ASSERT_EQ(live_model.device_entries.size(), 1u);
  EXPECT_EQ(device_display_name(live_model.device_entries[0]), "Composite gadget (1d6b:0104)");
}

// A capture whose meaning becomes known only in later batches: a hub's
// status change before anything says it is a hub, devices enumerated at
// address 0 (with SET_ADDRESS, its completion a batch later, and without, the
// device showing up two batches later), a device's interrupt and bulk traffic
// before its configuration is read and a mass-storage data phase before its
// CSW. Fed to the live path batch by batch, the session ends row for row as
// the import of the same events.
TEST_F(LoopFixture, LiveSessionEqualsImportRowForRow) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<UsbmonEventSpec> specs;
  std::vector<bool> starts_batch;
  std::uint64_t urb = 0xffff888200000000ull;
  std::int32_t usec = 0;
  bool cut = false;  // the next event starts a batch
  const auto put = [&](UsbmonEventSpec s) {
    s.usec = usec += 100;
    specs.push_back(s);
    starts_batch.push_back(std::exchange(cut, false));
  };
  const auto control = [&](std::uint8_t address, std::array<std::uint8_t, 8> setup, const Bytes& answer,
                           bool cut_between = false) {
    append_control_pair(specs, urb, usec, address, setup, answer);
    starts_batch.push_back(std::exchange(cut, false));
    starts_batch.push_back(cut_between);
  };
  const auto get_descriptor = [&](std::uint8_t address, std::uint8_t type, const Bytes& answer) {
    control(address, {0x80, 0x06, 0, type, 0, 0, static_cast<std::uint8_t>(answer.size()), 0}, answer);
  };
  const auto transfer = [&](std::uint8_t address, std::uint8_t xfer, std::uint8_t endpoint, const Bytes& data,
                            bool cut_between = false) {
    const bool in = (endpoint & 0x80) != 0;
    UsbmonEventSpec s;
    s.urb = urb += 0x100;
    s.xfer = xfer;
    s.epnum = endpoint;
    s.devnum = address;
    s.length = static_cast<std::uint32_t>(std::max<std::size_t>(data.size(), 8));
    if (!in) s.data = data;
    // What the kernel says beside the event: URB_SHORT_NOT_OK with URB_DIR_IN,
    // an interrupt endpoint's interval and why no data follows.
    s.transfer_flags = in ? 0x201 : 0x004;
    s.interval = xfer == 1 ? 10 : 0;
    s.data_flag = in ? '<' : 0;
    put(s);
    cut = cut || cut_between;
    UsbmonEventSpec c = s;
    c.type = 'C';
    c.status = 0;
    c.length = static_cast<std::uint32_t>(data.size());
    c.data = in ? data : Bytes{};
    c.data_flag = in ? 0 : '>';
    put(c);
  };
  const auto device_descriptor = [](std::uint8_t vid_low, std::uint8_t device_class) {
    return Bytes{0x12, 0x01, 0x00, 0x02, device_class, 0, 0, 0x40, vid_low, 0x12, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 1};
  };
  const auto cbw = [](std::uint32_t tag, std::uint8_t opcode, std::uint32_t length) {
    Bytes b{'U', 'S', 'B', 'C', static_cast<std::uint8_t>(tag), 0, 0, 0, static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8), 0, 0, 0x80, 0, 10, opcode};
    b.resize(31, 0);
    return b;
  };
  const auto csw = [](std::uint32_t tag) {
    Bytes b{'U', 'S', 'B', 'S', static_cast<std::uint8_t>(tag)};
    b.resize(13, 0);
    return b;
  };
  // Vendor interrupt on 0x81, mass storage on 0x02/0x82, HID on 0x83.
  const Bytes configuration{0x09, 0x02, 64, 0, 3, 1, 0, 0x80, 50,
                            0x09, 0x04, 0, 0, 1, 0xFF, 0, 0, 0,
                            0x07, 0x05, 0x81, 0x03, 8, 0, 10,
                            0x09, 0x04, 1, 0, 2, 0x08, 0x06, 0x50, 0,
                            0x07, 0x05, 0x02, 0x02, 64, 0, 0,
                            0x07, 0x05, 0x82, 0x02, 64, 0, 0,
                            0x09, 0x04, 2, 0, 1, 0x03, 0x01, 0x01, 0,
                            0x07, 0x05, 0x83, 0x03, 8, 0, 10};
  const Bytes keys{0x02, 0, 0x04, 0, 0, 0, 0, 0};

  transfer(1, 1, 0x81, {0x02});  // the root hub's status change, read as a report for now
  get_descriptor(0, 1, device_descriptor(0x05, 0));
  cut = true;
  control(0, {0x00, 0x05, 5, 0, 0, 0, 0, 0}, {}, true);  // SET_ADDRESS(5), completed a batch later
  get_descriptor(5, 1, device_descriptor(0x05, 0));
  transfer(5, 1, 0x81, keys);
  transfer(5, 3, 0x02, cbw(1, 0x28, 512));
  transfer(5, 1, 0x83, keys, true);  // completed a batch later
  transfer(5, 3, 0x82, Bytes(512, 0xAA));  // a data phase, before the CSW names its endpoint
  cut = true;
  transfer(5, 3, 0x82, csw(1));
  get_descriptor(5, 2, configuration);
  transfer(5, 1, 0x81, keys);
  cut = true;
  control(1, {0xA3, 0x00, 0, 0, 1, 0, 4, 0}, {0x01, 0x01, 0x01, 0x00});  // GET_STATUS(port 1): a hub after all
  get_descriptor(0, 1, device_descriptor(0x07, 0));  // under xHCI: no SET_ADDRESS
  cut = true;
  transfer(1, 1, 0x81, {0x04});
  cut = true;
  get_descriptor(7, 1, device_descriptor(0x07, 0));

  for (std::size_t i = 0; i < specs.size(); ++i) script.event(specs[i], starts_batch[i] ? 50ms : 0ms);
  const std::vector<CaptureRecord> records = test_support::usbmon_file_records(specs);
  auto imported = import_capture_records(records, "awkward.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();

  // The system lists nothing more than the capture shows.
  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  run();
  ASSERT_GE(events.batches.size(), 7u);
  SessionModel live = initial_session_state();
  clear_session(live);
  live.source = SessionSource::live();
  live.filter.deviceKey = "linux:1:7";  // the device the last batch makes known
  for (auto& b : events.batches) {
    ingest_live_batch(live, std::move(b));
    // The sidebar's counts follow rows completed or badged again by later batches.
    ASSERT_EQ(live.preset_counts, count_preset_rows(live.rows)) << "after " << live.rows.size() << " rows";
    // Selecting a packet reads the session index: after a batch that decoded
    // earlier records again, it still finds their new events.
    const PacketDetailSource source = packet_detail_source(live);
    for (const PreviewedTransfer& r : live.records) {
      ASSERT_EQ(build_packet_detail(live, r.transfer.id.str()), build_packet_detail(source, r.transfer.id.str()))
          << r.transfer.id << " after " << live.rows.size() << " rows";
    }
  }
  EXPECT_EQ(live.preset_counts, count_preset_rows(imported->rows));

  const auto row_text = [](ChunkedSpan<TransactionRow> rows) {
    std::vector<std::string> out;
    for (const TransactionRow& r : rows) {
      out.push_back(r.deviceKey.str() + " " + r.endpointLabel.str() + " " + r.badge.str() + " " + r.summary.str() + " " +
                    std::to_string(r.status.value_or(1)) + (r.isError ? " error" : ""));
    }
    return out;
  };
  EXPECT_EQ(row_text(live.rows), row_text(imported->rows));
  EXPECT_EQ(test_support::rows_without_packet_ids(live.rows),
            test_support::rows_without_packet_ids(imported->rows));
  // What the import settles, spelled out.
  const std::vector<std::string> rows = row_text(live.rows);
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0], "linux:1:1 0x81 IN HUB Hub port change: port 1 0");
  EXPECT_EQ(rows[1].substr(0, 10), "linux:1:5 ");  // GET_DESCRIPTOR at address 0
  EXPECT_EQ(rows[2].substr(0, 10), "linux:1:5 ");  // SET_ADDRESS
  EXPECT_EQ(rows[4], "linux:1:5 0x81 IN INTR Interrupt IN (8 B) · [02 00 04 00 00 00 00 00] 0");
  EXPECT_EQ(rows[7].substr(0, 42), "linux:1:5 0x82 IN MSC SCSI READ(10) data I");
  EXPECT_EQ(rows[6], "linux:1:5 0x83 IN HID Left Shift + A 0");
  EXPECT_EQ(rows[11], "linux:1:1 0x80 IN HUB HUB GET_STATUS (port 1) 0");
  EXPECT_EQ(rows[12].substr(0, 10), "linux:1:7 ");  // GET_DESCRIPTOR at address 0, under xHCI

  // The decoded events too, in order.
  const auto event_text = [](const ChunkedList<DecodedEvent>& list, int packet_offset) {
    std::vector<std::string> out;
    for (const DecodedEvent& e : list) {
      out.push_back(std::to_string(packet_number(e.packetId) + packet_offset) + " " + e.deviceKey.str() + " " +
                    e.decoder.str() + " " + e.event.str() + " " + e.summary.str());
    }
    return out;
  };
  EXPECT_EQ(event_text(live.snapshot.decodedEvents, 0), event_text(imported->snapshot.decodedEvents, 1));

  // The header fields the rows do not show, record for record as imported.
  const auto header_fields = [](const auto& records) {
    std::vector<UsbmonHeaderFields> out;
    for (const PreviewedTransfer& r : records) out.push_back(r.usbmonHeader);
    return out;
  };
  EXPECT_EQ(header_fields(live.records), header_fields(imported->records));
  ASSERT_GE(live.records.size(), 2u);
  // The root hub's status change: its submission and completion.
  EXPECT_EQ(live.records[0].usbmonHeader, (UsbmonHeaderFields{0x201, 10, '<', UsbmonHeaderFields::kFromUsbmon}));
  EXPECT_EQ(live.records[1].usbmonHeader, (UsbmonHeaderFields{0x201, 10, 0, UsbmonHeaderFields::kFromUsbmon}));
  std::set<std::string> event_ids;
  for (const DecodedEvent& e : live.snapshot.decodedEvents) EXPECT_TRUE(event_ids.insert(e.id).second) << e.id;

  // The devices, and no device at address 0.
  const auto named = [](const std::vector<UsbDeviceSummary>& devices) {
    std::map<std::string, std::string> out;
    for (const UsbDeviceSummary& d : devices) out[d.key] = device_display_name(d).value_or(d.key);
    return out;
  };
  EXPECT_EQ(named(live.device_entries), named(imported->snapshot.devices));
  EXPECT_EQ(named(live.device_entries).count("linux:1:0"), 0u);
  std::map<std::string, int> descriptors_per_device, imported_per_device;
  for (const UsbDescriptorNode& node : live.snapshot.descriptors) ++descriptors_per_device[node.deviceKey];
  for (const UsbDescriptorNode& node : imported->snapshot.descriptors) ++imported_per_device[node.deviceKey];
  EXPECT_EQ(descriptors_per_device, imported_per_device);

  // The lists filtered on the device made known last equal a fresh pass.
  TraceView fresh;
  refresh_trace_view(fresh, trace_source(live), trace_query(live));
  EXPECT_EQ(live.trace.visibleRows.to_vector(), fresh.visibleRows.to_vector());
  EXPECT_EQ(live.trace.visibleRecords.to_vector(), fresh.visibleRecords.to_vector());
  EXPECT_EQ(fresh.visibleRows.size(), 2u);

  // Cut anywhere else, or every event a batch of its own, the same rows.
  const auto live_rows = [&](const std::vector<bool>& cuts) { return live_session_of(specs, cuts, clock).rows; };
  for (std::size_t cut = 1; cut <= specs.size(); ++cut) {
    std::vector<bool> cuts(specs.size(), false);
    if (cut < specs.size()) {
      cuts[cut] = true;
    } else {
      cuts.assign(specs.size(), true);
    }
    EXPECT_EQ(row_text(live_rows(cuts)), row_text(imported->rows)) << "cut before event " << cut;
  }
}

// Each row's device and summary.
std::vector<std::string> row_keys(ChunkedSpan<TransactionRow> rows) {
  std::vector<std::string> out;
  for (const TransactionRow& r : rows) out.push_back(r.deviceKey.str() + " " + r.summary.str());
  return out;
}

template <class Descriptors>
std::map<std::string, int> descriptors_per_device(const Descriptors& descriptors) {
  std::map<std::string, int> out;
  for (const UsbDescriptorNode& node : descriptors) ++out[node.deviceKey];
  return out;
}

// The live session of `specs`, cut into batches before any one event or
// every event a batch of its own, gives each row and descriptor the device
// the import gave it, and lists no device at address 0.
void expect_attributed_alike_live(const std::vector<UsbmonEventSpec>& specs, ChunkedSpan<TransactionRow> imported,
                                  const std::map<std::string, int>& imported_descriptors, const LiveClock& clock) {
  for (std::size_t cut = 1; cut <= specs.size(); ++cut) {
    std::vector<bool> cuts(specs.size(), false);
    if (cut < specs.size()) {
      cuts[cut] = true;
    } else {
      cuts.assign(specs.size(), true);
    }
    const SessionModel live = live_session_of(specs, cuts, clock);
    EXPECT_EQ(row_keys(live.rows), row_keys(imported)) << "cut before event " << cut;
    EXPECT_EQ(descriptors_per_device(live.snapshot.descriptors), imported_descriptors) << "cut before event " << cut;
    for (const UsbDeviceSummary& d : live.device_entries) EXPECT_NE(d.key, "linux:1:0") << "cut before event " << cut;
  }
}

// Reads at address 0 go to the device that answers next as they were
// answered, a device back at its address after a reset among them, however
// the events fall into batches: the answer that settles a run may come
// batches after it, and may take records from the device new to the bus that
// held them meanwhile.
TEST_F(LoopFixture, AddressZeroGoesToTheDeviceThatAnswersAlikeLive) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<UsbmonEventSpec> specs;
  std::uint64_t urb = 0xffff888400000000ull;
  std::int32_t usec = 0;
  const auto control = [&](std::uint8_t address, std::array<std::uint8_t, 8> setup, const Bytes& answer) {
    append_control_pair(specs, urb, usec, address, setup, answer);
  };
  const auto device = [](std::uint8_t product) {
    return Bytes{0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x28, 0x53, product, 0x20, 0x00, 0x01, 0, 0, 0, 1};
  };
  const auto read_device = [&](std::uint8_t address, const Bytes& answer) {
    control(address, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, answer);
  };
  const auto port_status = [&] { control(1, {0xA3, 0x00, 0, 0, 1, 0, 4, 0}, {0x03, 0x01, 0x00, 0x00}); };
  read_device(0, device(0x09));
  read_device(116, device(0x09));
  port_status();
  read_device(0, device(0x09));  // reset: back at 116
  port_status();
  read_device(116, device(0x09));
  read_device(0, device(0x09));  // reset again; a new device answers otherwise first
  read_device(9, device(0x30));
  read_device(116, device(0x09));
  read_device(0, device(0x31));  // a new device that answers alike
  read_device(10, device(0x31));

  const std::vector<CaptureRecord> records = test_support::usbmon_file_records(specs);
  auto imported = import_capture_records(records, "resets.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  std::vector<std::string> keys;
  for (const std::string& row : row_keys(imported->rows)) keys.push_back(row.substr(0, row.find(' ')));
  EXPECT_EQ(keys, (std::vector<std::string>{"linux:1:116", "linux:1:116", "linux:1:1", "linux:1:116", "linux:1:1",
                                            "linux:1:116", "linux:1:116", "linux:1:9", "linux:1:116", "linux:1:10",
                                            "linux:1:10"}));
  const std::map<std::string, int> imported_descriptors = descriptors_per_device(imported->snapshot.descriptors);

  expect_attributed_alike_live(specs, imported->rows, imported_descriptors, clock);
}

// A Bluetooth adapter sent its HCI commands as class requests to the device,
// and a hub (asked about its ports) with a child behind it, each reset back
// at its address as under xHCI, keep what they said at address 0, and a
// device new to the bus afterwards takes none of it, live as in an import,
// however the events fall into batches.
TEST_F(LoopFixture, AResetAdapterOrHubKeepsWhatItSaidAtAddressZeroLive) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<UsbmonEventSpec> specs;
  std::uint64_t urb = 0xffff888500000000ull;
  std::int32_t usec = 0;
  const auto control = [&](std::uint8_t address, std::array<std::uint8_t, 8> setup, const Bytes& answer = {}) {
    append_control_pair(specs, urb, usec, address, setup, answer);
  };
  const auto device = [](std::uint16_t vid, std::uint8_t device_class) {
    return Bytes{0x12, 0x01, 0x00, 0x02, device_class, 0, 0, 0x40, static_cast<std::uint8_t>(vid),
                 static_cast<std::uint8_t>(vid >> 8), 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 1};
  };
  const Bytes adapter = device(0x0a12, 0xE0);
  const Bytes hub = device(0x05e3, 0x09);
  const Bytes child = device(0x046d, 0x00);
  const auto read_device = [&](std::uint8_t address, const Bytes& answer) {
    control(address, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, answer);
  };
  const auto hci_command = [&] { control(3, {0x20, 0x00, 0, 0, 0, 0, 3, 0}); };
  // Its hub resets the port; the device answers at address 0, then at its own.
  const auto reset_back_at = [&](std::uint8_t parent, std::uint8_t port, const Bytes& answer, std::uint8_t address) {
    control(parent, {0x23, 0x03, 4, 0, port, 0, 0, 0});
    control(parent, {0xA3, 0x00, 0, 0, port, 0, 4, 0}, {0x03, 0x01, 0x10, 0x00});
    control(0, {0x80, 0x06, 0, 1, 0, 0, 64, 0}, answer);
    read_device(address, answer);
  };
  read_device(3, adapter);
  hci_command();
  reset_back_at(1, 2, adapter, 3);
  hci_command();
  read_device(2, hub);
  control(2, {0xA3, 0x00, 0, 0, 1, 0, 4, 0}, {0x03, 0x01, 0x00, 0x00});
  read_device(4, child);
  reset_back_at(1, 1, hub, 2);
  reset_back_at(2, 1, child, 4);
  read_device(5, device(0x1209, 0x00));  // new to the bus

  const std::vector<CaptureRecord> records = test_support::usbmon_file_records(specs);
  auto imported = import_capture_records(records, "resets.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  std::vector<std::string> at_zero;
  for (const TransactionRow& r : imported->rows) {
    if (r.setup && r.setup->wLength == 64) at_zero.push_back(r.deviceKey.str());
  }
  EXPECT_EQ(at_zero, (std::vector<std::string>{"linux:1:3", "linux:1:2", "linux:1:4"}));
  const std::map<std::string, int> imported_descriptors = descriptors_per_device(imported->snapshot.descriptors);
  EXPECT_EQ(imported_descriptors,
            (std::map<std::string, int>{{"linux:1:2", 3}, {"linux:1:3", 3}, {"linux:1:4", 3}, {"linux:1:5", 1}}));

  expect_attributed_alike_live(specs, imported->rows, imported_descriptors, clock);
}

// An enumeration whose SET_ADDRESS fails stays at address 0, live as in an
// import, each completion coming a batch after its request; the one that
// succeeds moves the enumeration to its address then.
TEST_F(LoopFixture, AFailedSetAddressMovesNothingLive) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<UsbmonEventSpec> specs;
  std::vector<bool> starts_batch;
  std::uint64_t urb = 0xffff888300000000ull;
  std::int32_t usec = 0;
  const auto control = [&](std::uint8_t address, std::array<std::uint8_t, 8> setup, const Bytes& answer,
                           std::int32_t status) {
    append_control_pair(specs, urb, usec, address, setup, answer, status);
    starts_batch.push_back(false);
    starts_batch.push_back(true);  // every completion in a batch of its own
  };
  const Bytes device{0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 1};
  control(0, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, device, 0);
  control(0, {0x00, 0x05, 94, 0, 0, 0, 0, 0}, {}, -71);
  control(0, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, device, 0);
  control(0, {0x00, 0x05, 95, 0, 0, 0, 0, 0}, {}, -32);
  control(0, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, device, 0);
  control(0, {0x00, 0x05, 96, 0, 0, 0, 0, 0}, {}, 0);
  control(96, {0x80, 0x06, 0, 1, 0, 0, 18, 0}, device, 0);

  for (std::size_t i = 0; i < specs.size(); ++i) script.event(specs[i], starts_batch[i] ? 50ms : 0ms);
  const std::vector<CaptureRecord> records = test_support::usbmon_file_records(specs);
  auto imported = import_capture_records(records, "failing.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();

  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  run();
  SessionModel live = initial_session_state();
  clear_session(live);
  live.source = SessionSource::live();
  for (auto& b : events.batches) ingest_live_batch(live, std::move(b));

  const auto keys = [](ChunkedSpan<TransactionRow> rows) {
    std::vector<std::string> out;
    for (const TransactionRow& r : rows) out.push_back(r.deviceKey.str() + " " + std::to_string(r.status.value_or(1)));
    return out;
  };
  const std::vector<std::string> expected{"linux:1:0 0",  "linux:1:0 -71",  "linux:1:0 0",  "linux:1:0 -32",
                                          "linux:1:96 0", "linux:1:96 0", "linux:1:96 0"};
  EXPECT_EQ(keys(imported->rows), expected);
  EXPECT_EQ(keys(live.rows), expected);
  for (const UsbDeviceSummary& d : imported->snapshot.devices) {
    EXPECT_TRUE(d.key == "linux:1:0" || d.key == "linux:1:96") << d.key;
  }
}

// A configuration and HID report descriptors read after the first reports: a
// live capture reads those again once they arrive, and ends as the import of
// the same events, however the events fall into batches.
TEST_F(LoopFixture, LateHidReportDescriptorReadsEarlierReportsAgain) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<UsbmonEventSpec> specs;
  std::uint64_t urb = 0xffff888300000000ull;
  std::int32_t usec = 0;
  const auto put = [&](UsbmonEventSpec s) {
    s.usec = usec += 100;
    specs.push_back(std::move(s));
  };
  const auto control = [&](std::array<std::uint8_t, 8> setup, const Bytes& answer) {
    UsbmonEventSpec s;
    s.urb = urb += 0x100;
    s.xfer = 2;
    s.epnum = 0x80;
    s.devnum = 6;
    s.setup_flag = 0;
    s.setup = setup;
    s.length = static_cast<std::uint32_t>(setup[6]);
    put(s);
    s.type = 'C';
    s.status = 0;
    s.setup_flag = '-';
    s.setup = {};
    s.length = static_cast<std::uint32_t>(answer.size());
    s.data = answer;
    put(s);
  };
  const auto report = [&](std::uint8_t endpoint, const Bytes& data) {
    UsbmonEventSpec s;
    s.urb = urb += 0x100;
    s.xfer = 1;
    s.epnum = endpoint;
    s.devnum = 6;
    s.length = 8;
    put(s);
    s.type = 'C';
    s.status = 0;
    s.length = static_cast<std::uint32_t>(data.size());
    s.data = data;
    put(s);
  };
  // A composite keyboard: interface 0 a boot keyboard (0x81), interface 1 no
  // boot device, whose report descriptor alone tells that its reports are a
  // mouse's (report ID 2, 16-bit X and Y). Both report descriptors are asked
  // for naming interface 0, as USBPcap records such requests: the lengths
  // the HID descriptors announce tell whose each is.
  const Bytes mouse{0x05, 0x01, 0x09, 0x02, 0xa1, 0x01, 0x85, 0x02, 0x09, 0x01, 0xa1, 0x00, 0x05, 0x09,
                    0x19, 0x01, 0x29, 0x08, 0x15, 0x00, 0x25, 0x01, 0x95, 0x08, 0x75, 0x01, 0x81, 0x02,
                    0x05, 0x01, 0x16, 0x01, 0x80, 0x26, 0xff, 0x7f, 0x75, 0x10, 0x95, 0x02, 0x09, 0x30,
                    0x09, 0x31, 0x81, 0x06, 0xc0, 0xc0};
  const Bytes keyboard{0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7, 0x15, 0x00,
                       0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
                       0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xff, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2a,
                       0xff, 0x00, 0x81, 0x00, 0xc0};
  Bytes configuration{0x09, 0x02, 59, 0, 2, 1, 0, 0x80, 50};
  for (const auto& [number, protocol, endpoint, report_descriptor] :
       {std::tuple{0, 1, 0x81, &keyboard}, std::tuple{1, 0, 0x82, &mouse}}) {
    const auto length = static_cast<std::uint8_t>(report_descriptor->size());
    const Bytes interface{0x09, 0x04, static_cast<std::uint8_t>(number), 0, 1, 0x03, 0, static_cast<std::uint8_t>(protocol), 0,
                          0x09, 0x21, 0x11, 0x01, 0, 1, 0x22, length, 0,
                          0x07, 0x05, static_cast<std::uint8_t>(endpoint), 0x03, 8, 0, 10};
    configuration.insert(configuration.end(), interface.begin(), interface.end());
  }
  const auto report_descriptor = [&](const Bytes& answer) {
    control({0x81, 0x06, 0, 0x22, 0, 0, static_cast<std::uint8_t>(answer.size()), 0}, answer);
  };
  // The first reports come before the configuration is read.
  report(0x82, {0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00});  // what a keyboard's "A" would look like
  report(0x81, {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
  control({0x80, 0x06, 0, 2, 0, 0, static_cast<std::uint8_t>(configuration.size()), 0}, configuration);
  report(0x82, {0x02, 0x01, 0xfe, 0xff, 0x03, 0x00, 0x00});
  report_descriptor(mouse);
  report(0x81, {0x01, 0x00, 0x0e, 0x0e, 0x00, 0x00, 0x00, 0x00});
  const std::size_t keyboard_request = specs.size();
  report_descriptor(keyboard);
  report(0x82, {0x02, 0x00, 0x10, 0x00, 0xf0, 0xff, 0x00});
  report(0x81, {0x02, 0x00, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x00});

  const std::vector<CaptureRecord> records = test_support::usbmon_file_records(specs);
  auto imported = import_capture_records(records, "late-report-descriptor.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  const auto summaries = [](ChunkedSpan<TransactionRow> rows) {
    std::vector<std::string> out;
    for (const TransactionRow& r : rows) {
      if (r.endpoint == 0x82) out.push_back(r.badge.str() + " " + r.summary.str());
    }
    for (const TransactionRow& r : rows) {
      if (r.endpoint == 0x81) out.push_back(r.badge.str() + " " + r.summary.str());
    }
    return out;
  };
  EXPECT_EQ(summaries(imported->rows),
            (std::vector<std::string>{"HID buttons=0x00 x=4 y=0 wheel=0", "HID buttons=0x01 x=-2 y=3 wheel=0",
                                      "HID buttons=0x00 x=16 y=-16 wheel=0", "HID E", "HID Left Ctrl + K",
                                      "HID Left Shift + K"}));

  // Every event a batch of its own, all in one batch, and cut before the
  // keyboard descriptor's answer.
  const auto live_model = [&](const std::vector<bool>& cuts) { return live_session_of(specs, cuts, clock); };
  std::vector<bool> before_answer(specs.size(), false);
  before_answer[keyboard_request] = true;
  for (const std::vector<bool>& cuts :
       {std::vector<bool>(specs.size(), true), std::vector<bool>(specs.size(), false), before_answer}) {
    const SessionModel live = live_model(cuts);
    EXPECT_EQ(summaries(live.rows), summaries(imported->rows));
    EXPECT_EQ(live.preset_counts, count_preset_rows(imported->rows));
  }
}

// What tells how a HID interface's reports read comes after its first
// reports: a report descriptor the capture holds only in part (not used) and
// the host selecting the boot protocol, which counts only for the reports
// after it. A live capture reads them as the import does, however the events
// fall into batches.
TEST_F(LoopFixture, LateHidInterfaceRequestsReadAsImported) {
  using Bytes = std::vector<std::uint8_t>;
  std::vector<UsbmonEventSpec> specs;
  std::uint64_t urb = 0xffff888400000000ull;
  std::int32_t usec = 0;
  const auto put = [&](UsbmonEventSpec s) {
    s.usec = usec += 100;
    specs.push_back(std::move(s));
  };
  // A control request answered with `answer`, of which the capture keeps `kept` bytes.
  const auto control = [&](std::array<std::uint8_t, 8> setup, const Bytes& answer, std::size_t kept) {
    UsbmonEventSpec s;
    s.urb = urb += 0x100;
    s.xfer = 2;
    s.epnum = setup[0] & 0x80;
    s.devnum = 6;
    s.setup_flag = 0;
    s.setup = setup;
    s.length = static_cast<std::uint32_t>(setup[6]);
    put(s);
    s.type = 'C';
    s.status = 0;
    s.setup_flag = '-';
    s.setup = {};
    s.length = static_cast<std::uint32_t>(answer.size());
    s.data = Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(kept));
    put(s);
  };
  const auto report = [&](std::uint8_t endpoint, const Bytes& data) {
    UsbmonEventSpec s;
    s.urb = urb += 0x100;
    s.xfer = 1;
    s.epnum = endpoint;
    s.devnum = 6;
    s.length = 8;
    put(s);
    s.type = 'C';
    s.status = 0;
    s.length = static_cast<std::uint32_t>(data.size());
    s.data = data;
    put(s);
  };
  const Bytes keyboard{0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7, 0x15, 0x00,
                       0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
                       0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xff, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2a,
                       0xff, 0x00, 0x81, 0x00, 0xc0};
  // Interface 0 a boot keyboard (0x81), interface 1 a boot mouse (0x82).
  Bytes configuration{0x09, 0x02, 59, 0, 2, 1, 0, 0x80, 50};
  for (const auto& [number, protocol, endpoint] : {std::tuple{0, 1, 0x81}, std::tuple{1, 2, 0x82}}) {
    const auto length = static_cast<std::uint8_t>(number == 0 ? keyboard.size() : 52);
    const Bytes interface{0x09, 0x04, static_cast<std::uint8_t>(number), 0, 1, 0x03, 1, static_cast<std::uint8_t>(protocol), 0,
                          0x09, 0x21, 0x11, 0x01, 0, 1, 0x22, length, 0,
                          0x07, 0x05, static_cast<std::uint8_t>(endpoint), 0x03, 8, 0, 10};
    configuration.insert(configuration.end(), interface.begin(), interface.end());
  }
  control({0x80, 0x06, 0, 2, 0, 0, static_cast<std::uint8_t>(configuration.size()), 0}, configuration,
          configuration.size());
  report(0x82, {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  report(0x81, {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00});
  // The keyboard's report descriptor, cut to half by the capture.
  control({0x81, 0x06, 0, 0x22, 0, 0, static_cast<std::uint8_t>(keyboard.size()), 0}, keyboard, keyboard.size() / 2);
  report(0x81, {0x00, 0x00, 0x0e, 0x16, 0x00, 0x00, 0x00, 0x00});
  control({0x21, 0x0B, 0, 0, 1, 0, 0, 0}, {}, 0);  // SET_PROTOCOL(boot) on interface 1
  report(0x82, {0x01, 0xff, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});

  const std::vector<CaptureRecord> records = test_support::usbmon_file_records(specs);
  auto imported = import_capture_records(records, "late-interface-requests.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  const auto summaries = [](ChunkedSpan<TransactionRow> rows) {
    std::vector<std::string> out;
    for (const TransactionRow& r : rows) {
      if (r.transferType == UsbTransferType::Interrupt) out.push_back(r.badge.str() + " " + r.summary.str());
    }
    return out;
  };
  EXPECT_EQ(summaries(imported->rows),
            (std::vector<std::string>{"HID 8 bytes (report 0x02)", "HID E", "HID K + S",
                                      "HID buttons=0x01 x=-1 y=2 wheel=0"}));

  std::vector<bool> before_cut_answer(specs.size(), false);
  before_cut_answer[7] = true;
  for (const std::vector<bool>& cuts :
       {std::vector<bool>(specs.size(), true), std::vector<bool>(specs.size(), false), before_cut_answer}) {
    const SessionModel live = live_session_of(specs, cuts, clock);
    EXPECT_EQ(summaries(live.rows), summaries(imported->rows));
    EXPECT_EQ(live.preset_counts, count_preset_rows(imported->rows));
  }
}

int open_descriptor_count() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(LiveCaptureThread, StopFromAnotherThreadEndsPromptly) {
  FakeUsbmonScript script;  // always EAGAIN: an idle bus
  UsbmonSystem system;
  system.open = [&](const std::string&) {
    return UsbmonOpenResult{std::make_unique<FakeUsbmonDevice>(script), 0};
  };
  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  system.repair = [] { return HelperOutput{}; };
  system.clock = &system_live_clock();
  auto queue = std::make_shared<LiveEventQueue>(kLiveQueueCapacity);
  {
    LiveCaptureThread thread({}, std::make_unique<QueueLiveEventSink>(queue, nullptr), system);
    std::this_thread::sleep_for(30ms);
    const auto t0 = std::chrono::steady_clock::now();
    thread.stop();
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  }
  // starting, running, (the device batch), stopped; then the queue is closed.
  std::vector<CaptureStatus> states;
  while (auto e = queue->try_pop()) {
    if (auto* s = std::get_if<LiveStateEvent>(&*e)) states.push_back(s->state.status);
  }
  EXPECT_EQ(states, (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                                CaptureStatus::Stopped}));
  EXPECT_TRUE(queue->senders_closed());
}

TEST(LiveCaptureThread, RealDeviceOpenLeaksNoDescriptor) {
  // A regular file stands in for the device: the first usbmon request fails
  // with "not a tty", so the run fails after opening and closing it.
  const auto path = std::filesystem::temp_directory_path() / "quillon-fake-usbmon";
  std::ofstream(path) << "x";
  const int before = open_descriptor_count();
  UsbmonSystem system = system_usbmon();
  system.open = [&](const std::string&) { return system_usbmon().open(path.string()); };
  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  PauseFlag pause = std::make_shared<std::atomic<bool>>(false);
  RecordingEventSink events;
  usbmon_capture_loop({}, stop, pause, events, system);
  EXPECT_EQ(events.states.back().status, CaptureStatus::Failed);
  EXPECT_EQ(open_descriptor_count(), before);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quillon
