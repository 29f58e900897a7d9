#pragma once
// Test support for the background work: a door a worker job waits at, the
// application object as the background work sees it, a frame loop that runs
// until a condition holds, and a machine whose one usbmon bus is ready.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/backend_events.h"
#include "app/notices.h"

namespace quillon::testing {

// A door a worker job waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool reached = false;
  void pass() {
    std::unique_lock lock(mutex);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void wait_reached() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return reached; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// The application object as the background work sees it: a model and the
// counters of what it was asked.
struct FakeBackgroundHost : BackgroundHost {
  SessionModel m = initial_session_state();
  bool show_start_screen = true;
  bool pending = false;
  bool access_dialog = false;
  std::uint64_t next_id = 2;
  int persisted = 0;
  int closes = 0;
  int close_questions = 0;  // closes held for a write that ask about unsaved work instead
  std::optional<std::uint64_t> now;  // the real clock when unset

  SessionModel& model() override { return m; }
  void set_show_start_screen(bool shown) override { show_start_screen = shown; }
  bool live_start_pending() const override { return pending; }
  void set_live_start_pending(bool p) override { pending = p; }
  void open_linux_access_dialog() override { access_dialog = true; }
  void close_linux_access_dialog() override { access_dialog = false; }
  std::uint64_t take_request_id() override { return next_id++; }
  void persist_settings() override { ++persisted; }
  void close_window() override { ++closes; }
  void ask_before_closing() override { ++close_questions; }
  std::uint64_t now_epoch_seconds() const override { return now ? *now : BackgroundHost::now_epoch_seconds(); }

  // Readable usbmon nodes and one available bus, selected.
  void select_ready_bus() {
    m.readiness.anyReadable = true;
    CaptureAdapter bus;
    bus.id = "linux-usbmon1";
    bus.status = AdapterStatus::Available;
    m.adapters = {bus};
    m.selected_adapter = bus.id;
  }
  std::string status() const { return status_line_text(m, 0); }
};

// Applies the worker's and the live capture's events frame by frame until
// `done` holds; false when it does not within the time.
template <class Done>
bool frames_until(Background& bg, BackgroundHost& host, Done done,
                  std::chrono::steady_clock::duration within = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    bg.apply_worker_events(host);
    bg.apply_live_events(host);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A machine with one available usbmon bus, no devices and readable nodes.
inline Background::Options ready_machine() {
  Background::Options o;
  o.backends.list_adapters = [] {
    CaptureAdapter bus;
    bus.id = "linux-usbmon1";
    bus.status = AdapterStatus::Available;
    return std::vector<CaptureAdapter>{bus};
  };
  o.backends.enumerate_devices = [] { return std::vector<UsbDeviceSummary>{}; };
  o.backends.readiness = [] {
    LinuxCaptureReadiness r;
    r.state = "ready";
    r.readableNodes = {"/dev/usbmon1"};
    r.anyReadable = true;
    return r;
  };
  return o;
}

}  // namespace quillon::testing
