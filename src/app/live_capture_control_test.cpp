/*
 * Drives the real background and its capture thread against fake usbmon devices, with the test
 * thread in the GUI's role. A test starts or stops a capture on a fake host, then runs frames
 * through frames_until, which is where queued events reach the host's model, until the state it
 * waits for appears. Scripts and feeds are shared with the capture thread, so locks, atomics and
 * the order of the steps decide what each side may see.
 */
#include "app/live_capture_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "app/backend_events.h"
#include "app/notices.h"
#include "app/testing/background_fakes.h"
#include "backend/capture/import/capture_import.h"
#include "backend/capture/live/usbmon_test_support.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test_support::make_usbmon_header;
using test_support::UsbmonEventSpec;

// A usbmon device the test feeds from its own thread while the capture
// thread reads it. The first read can be held at a gate, like a read that
// hangs in the kernel.
struct UsbmonFeed {
  // Guards all the fields below once a capture thread is running; hold_first_read is set before
  // the start.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<UsbmonHeader, std::vector<std::uint8_t>>> events;
  bool hold_first_read = false;
  // Stays true once set, so after the release later reads pass the gate without waiting.
  bool released = false;
  // Also stays true, so wait_reading returns at once when the read began before the test came to
  // wait for it.
  bool reading = false;

  void push(const UsbmonEventSpec& spec) {
    std::lock_guard lock(mutex);
    events.emplace_back(make_usbmon_header(spec), spec.data);
  }
  std::size_t left() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
  void wait_reading() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return reading; });
  }
};

class FeedDevice final : public UsbmonDevice {
 public:
  explicit FeedDevice(std::shared_ptr<UsbmonFeed> feed) : feed_(std::move(feed)) {}
  // Returns 0 with one event, or EAGAIN when none is queued, which lets the capture loop come
  // round again. A payload longer than the caller's buffer is cut to fit.
  int read_event(UsbmonHeader& header, std::span<std::uint8_t> data) override {
    std::unique_lock lock(feed_->mutex);
    feed_->reading = true;
    feed_->cv.notify_all();
    // Waiting gives up the mutex, so the test can push events while this read hangs.
    if (feed_->hold_first_read) feed_->cv.wait(lock, [&] { return feed_->released; });
    if (feed_->events.empty()) return EAGAIN;
    auto [h, bytes] = std::move(feed_->events.front());
    feed_->events.pop_front();
    header = h;
    const std::size_t n = std::min(data.size(), bytes.size());
    std::copy_n(bytes.begin(), n, data.begin());
    return 0;
  }

 private:
  std::shared_ptr<UsbmonFeed> feed_;
};

// The machine of the capture threads: every open gets the next feed.
struct FakeUsbmon {
  // Guards the count of opens, as two capture threads may open at about the same time when one run
  // replaces another.
  std::mutex mutex;
  std::vector<std::shared_ptr<UsbmonFeed>> feeds;
  std::size_t opened = 0;
  UsbmonSystem system;

  explicit FakeUsbmon(std::size_t runs = 1) {
    for (std::size_t i = 0; i < runs; ++i) feeds.push_back(std::make_shared<UsbmonFeed>());
    // Holds a pointer to this object, which must therefore stay where it is and outlive the
    // capture threads. An open beyond the number of runs asked for throws from at() instead of
    // sharing a feed.
    system.open = [this](const std::string&) {
      std::lock_guard lock(mutex);
      return UsbmonOpenResult{std::make_unique<FeedDevice>(feeds.at(opened++)), 0};
    };
    system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
    system.repair = [] { return HelperOutput{}; };
    system.clock = &system_live_clock();
  }
};

struct FakeHost : testing::FakeBackgroundHost {
  FakeHost() { select_ready_bus(); }
};

// Keeps a pointer to the fake's system, so the fake must live longer than the background started
// with these options.
Background::Options options_with(const FakeUsbmon& usbmon) {
  Background::Options o;
  o.usbmon = &usbmon.system;
  return o;
}

using testing::frames_until;

// 10,000 usbmon events: a GET_DESCRIPTOR(device) and 4,999 bulk OUT URBs,
// each a submission and a completion, one of them stalled.
std::vector<UsbmonEventSpec> ten_thousand_events() {
  std::vector<UsbmonEventSpec> specs;
  for (const UsbmonEventSpec& s : test_support::device_descriptor_exchange(0xffff8881aa00)) specs.push_back(s);
  for (const UsbmonEventSpec& s : test_support::bulk_out_exchanges(4999, 32, 777, 400)) specs.push_back(s);
  return specs;
}

TEST(LiveCapture, TenThousandEventsWithPauseAndResumeEqualTheirImport) {
  // The scripted usbmon device of the capture loop's tests: the first half of
  // the events is there from the start, the second half arrives (on the
  // capture thread, at its next read) once the capture has been resumed.
  const std::vector<UsbmonEventSpec> specs = ten_thousand_events();
  // The capture thread reads and extends the script without a lock. The test thread touches it
  // only before the start and after the run has gone idle.
  test_support::FakeUsbmonScript script;
  for (std::size_t i = 0; i < 5000; ++i) script.event(specs[i]);
  // These three pass between the threads and are atomic; the two plain flags after them are used
  // on the capture thread alone.
  std::atomic<bool> resumed{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> paused_events_read{false};
  bool paused_events_fed = false;
  bool second_half = false;
  script.on_each_read = [&] {
    // Events that arrive while paused are read and not recorded.
    if (paused && !paused_events_fed) {
      // Ten events, 0xdead00 to 0xdead09, that must not show up in any later count.
      for (std::uint64_t urb = 0xdead00; urb < 0xdead0a; ++urb) {
        UsbmonEventSpec e;
        e.urb = urb;
        script.event(e);
      }
      paused_events_fed = true;
    }
    // Not true at the read that adds the ten events, since the script then holds them, but at a
    // later read that finds all of them taken. Without this the test could resume while some were
    // still unread, and they would be recorded.
    if (paused_events_fed && script.steps.empty()) paused_events_read = true;
    if (!resumed || second_half) return;
    for (std::size_t i = 5000; i < specs.size(); ++i) script.event(specs[i]);
    second_half = true;
  };
  UsbmonSystem system;
  system.open = [&](const std::string&) {
    return UsbmonOpenResult{std::make_unique<test_support::FakeUsbmonDevice>(script), 0};
  };
  system.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  system.repair = [] { return HelperOutput{}; };
  system.clock = &system_live_clock();
  Background::Options options;
  options.usbmon = &system;
  auto bg = Background::start(nullptr, options);
  ASSERT_TRUE(bg.ok());
  FakeHost host;

  (*bg)->start_live_capture(host);
  EXPECT_FALSE(host.show_start_screen);
  EXPECT_EQ(host.m.title, "Live USB Capture");
  EXPECT_EQ(host.m.source, SessionSource::live());
  EXPECT_EQ(host.status(), "Starting live USB capture\u2026");
  ASSERT_FALSE((*bg)->live().idle());
  ASSERT_TRUE(frames_until(**bg, host, [&] { return host.m.records.size() == 5000; }));
  EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Running);

  // Paused: the reducer shows it; the thread keeps the bus drained.
  (*bg)->set_live_paused(true);
  host.m.snapshot.state.status = CaptureStatus::Paused;
  // Set after the capture's own pause flag, so the script adds its ten events only when the
  // capture has already been told to pause.
  paused = true;
  ASSERT_TRUE(frames_until(**bg, host, [&] { return paused_events_read.load(); }));
  // Leaves time for a batch recorded by mistake to reach the queue; the single frame that follows
  // would then bring it into the model and raise the count above 5000.
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(frames_until(**bg, host, [&] { return true; }));
  EXPECT_EQ(host.m.records.size(), 5000u);
  (*bg)->set_live_paused(false);
  host.m.snapshot.state.status = CaptureStatus::Running;
  // Set after the pause flag is cleared, so that the second half cannot arrive during the pause
  // and be thrown away.
  resumed = true;

  // 5000 from before the pause and 5000 from after it; the ten paused events would make it 10010.
  ASSERT_TRUE(frames_until(**bg, host, [&] { return host.m.records.size() == 10000; }));
  (*bg)->stop_live_capture();
  ASSERT_TRUE(frames_until(**bg, host, [&] { return (*bg)->live().idle(); }));
  EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Stopped);
  EXPECT_EQ(host.m.dropped_batch_total, 0u);
  EXPECT_TRUE(script.steps.empty());

  // Rebuilds the same events as capture file records, the usbmon header followed by the payload,
  // with the times of the event. The import of these is what the live model is measured against.
  std::vector<CaptureRecord> records;
  for (const UsbmonEventSpec& s : specs) {
    CaptureRecord r;
    const UsbmonHeader h = make_usbmon_header(s);
    r.data.resize(h.size() + s.data.size());
    std::copy(h.begin(), h.end(), r.data.begin());
    std::copy(s.data.begin(), s.data.end(), r.data.begin() + static_cast<std::ptrdiff_t>(h.size()));
    r.ts_sec = static_cast<std::uint32_t>(s.sec);
    r.ts_usec = static_cast<std::uint32_t>(s.usec);
    r.link_type = 220;
    records.push_back(std::move(r));
  }
  auto imported = import_capture_records(std::move(records), "replay.pcap");
  ASSERT_TRUE(imported.ok()) << imported.error();
  SessionModel expected = initial_session_state();
  load_capture_session(expected, std::move(*imported), SessionSource::from_file("replay.pcap"));

  // The sizes are compared first, so a lost or doubled row shows as a count before the long
  // comparison of contents.
  ASSERT_EQ(host.m.rows.size(), expected.rows.size());
  EXPECT_EQ(test_support::rows_without_packet_ids(host.m.rows),
            test_support::rows_without_packet_ids(expected.rows));
  EXPECT_EQ(host.m.trace.visibleRows.to_vector(), expected.trace.visibleRows.to_vector());
  EXPECT_EQ(host.m.trace.visibleRecords.to_vector(), expected.trace.visibleRecords.to_vector());
  EXPECT_EQ(host.m.snapshot.descriptors.size(), expected.snapshot.descriptors.size());
  EXPECT_EQ(host.m.snapshot.statistics.errorCount, expected.snapshot.statistics.errorCount);
  EXPECT_EQ(host.m.lint_findings.size(), expected.lint_findings.size());
}

TEST(LiveCapture, StopThenStartNeverWaitsAndTheOldRunNeverReachesTheModel) {
  static FakeUsbmon usbmon(2);  // outlives the detached first thread
  usbmon.feeds[0]->hold_first_read = true;
  auto bg = Background::start(nullptr, options_with(usbmon));
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  (*bg)->start_live_capture(host);
  usbmon.feeds[0]->wait_reading();  // the first run hangs in a read
  // These belong to the first run, which is still held at the gate and has read none of them.
  for (int i = 0; i < 3; ++i) {
    UsbmonEventSpec e;
    e.urb = static_cast<std::uint64_t>(i + 1);
    usbmon.feeds[0]->push(e);
  }

  // Runs on another thread so that the wait can be bounded. The first read is still held, so a
  // stop or start that joined the old thread could not be done within the 5 seconds.
  auto restart = std::async(std::launch::async, [&] {
    (*bg)->stop_live_capture();
    (*bg)->start_live_capture(host);
  });
  ASSERT_EQ(restart.wait_for(5s), std::future_status::ready);
  usbmon.feeds[0]->release();  // the old run reads its events and ends
  // Fewer than 3 left shows that the old thread woke and read at least one event, so there was
  // something that could have leaked.
  ASSERT_TRUE(frames_until(**bg, host, [&] { return usbmon.feeds[0]->left() < 3; }));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(frames_until(**bg, host, [&] { return host.m.snapshot.state.status == CaptureStatus::Running; }));
  // The second run's feed is empty, so a record here could only have come from the first run.
  EXPECT_TRUE(host.m.records.empty());

  (*bg)->stop_live_capture();
  ASSERT_TRUE(frames_until(**bg, host, [&] { return (*bg)->live().idle(); }));
  EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Stopped);
}

TEST(LiveCapture, StaleEventsAfterClearAreIgnored) {
  FakeUsbmon usbmon;
  auto bg = Background::start(nullptr, options_with(usbmon));
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  (*bg)->start_live_capture(host);
  ASSERT_TRUE(frames_until(**bg, host, [&] { return host.m.snapshot.state.status == CaptureStatus::Running; }));
  // Clear the trace as the reducer does: stop, idle, clear.
  (*bg)->stop_live_capture();
  host.m.snapshot.state.status = CaptureStatus::Idle;
  clear_session(host.m);
  // The handle goes idle only once its closed queue has been read to the end, so by then the run's
  // last state event has been delivered and the check below sees its effect.
  ASSERT_TRUE(frames_until(**bg, host, [&] { return (*bg)->live().idle(); }));
  EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Idle);  // the run's "stopped" was stale
}

TEST(LiveCapture, StartBeforeTheFirstReadinessAnswerWaitsThenStartsByItself) {
  FakeUsbmon usbmon;
  Background::Options options = testing::ready_machine();
  options.usbmon = &usbmon.system;
  auto bg = Background::start(nullptr, options);
  ASSERT_TRUE(bg.ok());

  // The user closes the access dialog before the answer: nothing starts.
  FakeHost closed;
  closed.m.readiness = LinuxCaptureReadiness{};
  closed.m.adapters.clear();
  (*bg)->start_live_capture(closed);
  EXPECT_TRUE(closed.pending);
  EXPECT_TRUE(closed.access_dialog);
  // Closing the dialog also drops the pending start, which is what the arriving answer would
  // otherwise act on.
  closed.pending = false;
  closed.access_dialog = false;
  ASSERT_TRUE(frames_until(**bg, closed, [&] { return closed.m.readiness.anyReadable; }));
  // The answer has arrived and says the nodes are readable, yet no capture has begun.
  EXPECT_TRUE((*bg)->live().idle());

  FakeHost host;
  host.m.readiness = LinuxCaptureReadiness{};
  // A state that would rule capture out, together with no adapters, so the start can only come
  // from the answer that replaces both.
  host.m.readiness.state = "unsupported";
  host.m.adapters.clear();
  const std::uint64_t id = host.next_id;
  (*bg)->start_live_capture(host);
  EXPECT_TRUE(host.pending);
  EXPECT_TRUE(host.access_dialog);
  EXPECT_EQ(host.next_id, id + 1);  // the readiness request
  EXPECT_TRUE((*bg)->live().idle());
  ASSERT_TRUE(frames_until(**bg, host, [&] { return host.m.snapshot.state.status == CaptureStatus::Running; }));
  EXPECT_FALSE(host.pending);
  EXPECT_FALSE(host.access_dialog);
  EXPECT_EQ(host.m.selected_adapter, "linux-usbmon1");
  (*bg)->stop_live_capture();
  ASSERT_TRUE(frames_until(**bg, host, [&] { return (*bg)->live().idle(); }));

  // Readable nodes but no adapter available: wait with the dialog, ask nothing.
  FakeHost blocked;
  // The readiness still says readable here; only the adapter is refused, so asking again would
  // bring nothing new.
  blocked.m.adapters[0].status = AdapterStatus::PermissionDenied;
  (*bg)->start_live_capture(blocked);
  EXPECT_TRUE(blocked.pending);
  EXPECT_TRUE(blocked.access_dialog);
  EXPECT_EQ(blocked.next_id, 2u);
}

TEST(LiveCapture, FailedSpawnShowsFailedWithTheError) {
  FakeUsbmon usbmon;
  Background::Options options = options_with(usbmon);
  // Fails as the system does when it has no room for another thread.
  options.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The worker gets the real thread starter, so the background itself starts and only the capture
  // thread fails.
  options.spawn_worker = [](std::function<void()> repaint, WorkerBackends backends, const ThreadStarter&) {
    return spawn_worker(std::move(repaint), std::move(backends), system_thread_starter());
  };
  auto bg = Background::start(nullptr, options);
  ASSERT_TRUE(bg.ok());
  FakeHost host;
  (*bg)->start_live_capture(host);
  // Taken from the same error code, because the wording of the message differs between systems.
  const std::string error = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Failed);
  EXPECT_EQ(host.m.snapshot.state.error, error);
  EXPECT_EQ(host.m.notice, make_error_notice_with_text("Capture failed to start", error));
  EXPECT_TRUE((*bg)->live().idle());
}

// A trigger kept from before whose hex, endpoint or limit no longer reads is
// never armed in silence: the capture does not start, the notice says why,
// and the session on screen stays as it was. Mended, the capture starts.
TEST(LiveCapture, ATriggerThatCannotBeArmedKeepsTheCaptureFromStarting) {
  FakeUsbmon usbmon;
  auto bg = Background::start(nullptr, options_with(usbmon));
  ASSERT_TRUE(bg.ok());
  // One fault in each case: a last hex byte with a single digit, an endpoint written "81" without
  // 0x, where 0x81 or its decimal 129 would read, and a packet limit of 0.
  const struct {
    const char* what;
    CaptureTrigger trigger;
    const char* body;
  } cases[] = {
      {"hex", CaptureTrigger{.enabled = true, .statusError = true, .hex = "0x55 0x5"},
       "The stop trigger cannot be armed: payload hex '0x55 0x5' does not read as bytes: use 55 53 42 43 or 0x55, "
       "0x53."},
      {"endpoint", CaptureTrigger{.enabled = true, .endpoint = "81"},
       "The stop trigger cannot be armed: endpoint '81' is not an endpoint: use 0x81, 0x81 IN or 129."},
      {"limit", CaptureTrigger{.enabled = true, .packetLimit = 0},
       "The stop trigger cannot be armed: a packet limit of 0 stops nothing: use 1 or more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.m.title = "kept.qtrace";
    host.m.stop_trigger = c.trigger;
    (*bg)->start_live_capture(host);
    EXPECT_EQ(host.m.notice, make_error_notice_with_text("Capture failed to start", c.body));
    EXPECT_EQ(host.m.title, "kept.qtrace");
    EXPECT_EQ(host.m.snapshot.state.status, CaptureStatus::Idle);
    EXPECT_FALSE(host.pending);
    EXPECT_TRUE((*bg)->live().idle());
  }
  // No device was opened in any of the cases, so the trigger is checked before the capture thread
  // gets to work.
  EXPECT_EQ(usbmon.opened, 0u);

  FakeHost host;
  host.m.stop_trigger = CaptureTrigger{.enabled = true, .hex = "xyz"};
  (*bg)->start_live_capture(host);
  // The same notice in the language with index 1, with the trigger's text quoted inside the
  // translated sentence.
  EXPECT_EQ(status_line_text(host.m, 1),
            "抓包启动失败 — 无法启用停止触发器：载荷 Hex“xyz”不是字节：请用 55 53 42 43 或 0x55, 0x53。");
  // The host that was just refused is used again, which shows that a refusal leaves nothing behind
  // to block the next start.
  host.m.stop_trigger.hex = "0x55 0x53 0x42 0x43";
  (*bg)->start_live_capture(host);
  ASSERT_TRUE(frames_until(**bg, host, [&] { return host.m.snapshot.state.status == CaptureStatus::Running; }));
  (*bg)->stop_live_capture();
  ASSERT_TRUE(frames_until(**bg, host, [&] { return (*bg)->live().idle(); }));
}

// A capture started after the last one was saved is named and described as
// the first capture of the window is: nothing of the saved file carries over.
TEST(LiveCapture, ANewCaptureAfterASavedOneStartsAsTheFirstDid) {
  // Two feeds, one for each of the two captures started below.
  FakeUsbmon usbmon(2);
  auto bg = Background::start(nullptr, options_with(usbmon));
  ASSERT_TRUE(bg.ok());
  FakeHost first;
  (*bg)->start_live_capture(first);
  // Copied right after the start and before any frame has run, so it holds what the start itself
  // wrote and nothing from the capture.
  const SessionModel started = first.m;
  ASSERT_TRUE(frames_until(**bg, first, [&] { return first.m.snapshot.state.status == CaptureStatus::Running; }));
  (*bg)->stop_live_capture();
  ASSERT_TRUE(frames_until(**bg, first, [&] { return (*bg)->live().idle(); }));

  // Made by hand in place of a real save, so no file is written. It carries the model's current
  // load generation, so it counts as belonging to the session on screen.
  BackendEvent saved{BackendEvent::SaveOrExportDone{"/captures/cap1-live.qtrace", ExportKind::SessionFile}, 0,
                     first.m.load_generation};
  (*bg)->apply_backend_event(first, std::move(saved));
  // The save names the session after the file, without its folder, in both the title and the
  // metadata; these are the values the next start has to replace.
  ASSERT_EQ(first.m.title, "cap1-live.qtrace");
  ASSERT_EQ(first.m.snapshot.metadata.at("title"), "cap1-live.qtrace");

  (*bg)->start_live_capture(first);
  EXPECT_EQ(first.m.title, "Live USB Capture");
  EXPECT_EQ(first.m.snapshot.metadata, started.snapshot.metadata);
  EXPECT_FALSE(first.m.snapshot.metadata.contains("title"));
  EXPECT_FALSE(first.m.session_file_path);
  // The session built from the model must agree as well, so the old title cannot come back through
  // a later save.
  EXPECT_EQ(build_capture_session(first.m).snapshot.metadata, build_capture_session(started).snapshot.metadata);
  (*bg)->stop_live_capture();
  ASSERT_TRUE(frames_until(**bg, first, [&] { return (*bg)->live().idle(); }));
}

}  // namespace
}  // namespace quillon
