#pragma once
// The GUI thread's side of the background work: queuing worker requests
// without ever blocking, starting and stopping live captures, and applying
// every worker answer and live event to the workbench once per frame. Results of an older load generation never
// overwrite newer data: a loaded session, a live state and a live batch are
// dropped when their generation is lower than the model's (the other answers
// concern no particular load and always apply). GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/backend_event.h"
#include "app/live_capture_control.h"
#include "app/worker.h"
#include "app/worker_request.h"
#include "domain/session/session_model.h"
#include "usb-core/result.h"

namespace quillon {

// What the background work needs of the application object.
class BackgroundHost {
 public:
  virtual ~BackgroundHost() = default;
  virtual SessionModel& model() = 0;
  virtual void set_show_start_screen(bool shown) = 0;
  virtual bool live_start_pending() const = 0;
  virtual void set_live_start_pending(bool pending) = 0;
  virtual void open_linux_access_dialog() = 0;
  // Closes the Linux capture access dialog when it is the open dialog.
  virtual void close_linux_access_dialog() = 0;
  // Empties the filter bar's fields (a new capture starts unfiltered).
  virtual void clear_filter_fields() {}
  // The next request id; the counter then grows by one.
  virtual std::uint64_t take_request_id() = 0;
  // Saves the model's settings now (a failure shows its own notice).
  virtual void persist_settings() = 0;
  // Asks the window to close (a close held back for a save has become possible).
  virtual void close_window() = 0;
  // A close held back for a write was let go before the session changed
  // again: asks the unsaved-changes question about it instead.
  virtual void ask_before_closing() {}
  // The worker answered request `request_id`: a session file written
  // (true), or an error (false; a save's failure among them).
  virtual void session_written(std::uint64_t /*request_id*/, bool /*written*/) {}
  // A capture setup answer has been applied to the model.
  virtual void setup_status_applied() {}
  // Seconds since the Unix epoch, 0 when the clock reads earlier.
  virtual std::uint64_t now_epoch_seconds() const;
};

// "Could not start live USB capture.": a failed live state without message.
std::string describe_live_start_failure();

class Background {
 public:
  struct Options {
    WorkerBackends backends = system_worker_backends();
    const UsbmonSystem* usbmon = nullptr;  // the real usbmon when null
    ThreadStarter start_thread = system_thread_starter();
    // How a worker is started (tests hand out one that has already gone).
    std::function<Result<std::unique_ptr<WorkerLink>>(std::function<void()>, WorkerBackends, const ThreadStarter&)>
        spawn_worker = &quillon::spawn_worker;
  };

  // Starts the worker; fails with the system's error text when its thread
  // cannot be created. The live capture starts idle.
  static Result<std::unique_ptr<Background>> start(std::function<void()> request_repaint, Options options);
  static Result<std::unique_ptr<Background>> start(std::function<void()> request_repaint);

  // Queues a request without blocking. A full queue drops it with the notice
  // "Background queue busy"; a vanished worker drops it with "Worker
  // restarted" and is started again. Either way the busy text goes, so the
  // notice is seen.
  void submit_worker_request(BackgroundHost& host, WorkerRequest request);
  // The same with a fresh request id and the model's load generation.
  void submit(BackgroundHost& host, WorkerRequest::Job job);

  // Applies every worker answer that has arrived, in order; a worker found
  // gone is started again without a notice (and its busy text cleared).
  void apply_worker_events(BackgroundHost& host);
  // Applies every live event that has arrived, in order.
  void apply_live_events(BackgroundHost& host);
  void apply_backend_event(BackgroundHost& host, BackendEvent event);

  // Starts a live capture, or waits (with the Linux capture access dialog
  // open) until the capture setup is usable.
  void start_live_capture(BackgroundHost& host);
  void stop_live_capture() { live_.stop_live_capture(); }
  void set_live_paused(bool paused) { live_.set_paused(paused); }

  // A save or export has been queued and not yet answered.
  bool writes_in_flight() const { return worker_ && worker_->writes_in_flight(); }

  // The user asks to close the window. True when it may close now; false
  // while a save or export is still being written: the status line then says
  // the window closes once it is done, and it does (unless the write fails,
  // which leaves the window open with the error shown, or the session was
  // changed meanwhile, which asks whether to save it).
  bool request_close(BackgroundHost& host);
  bool close_pending() const { return close_pending_; }
  const LiveCaptureHandle& live() const { return live_; }

 private:
  Background(std::function<void()> request_repaint, Options options, std::unique_ptr<WorkerLink> worker);
  void respawn_worker();
  void start_live_capture(BackgroundHost& host, bool answering_readiness);
  void finish_close(BackgroundHost& host);

  std::function<void()> request_repaint_;
  WorkerBackends backends_;
  ThreadStarter start_thread_;
  decltype(Options::spawn_worker) spawn_worker_;
  std::unique_ptr<WorkerLink> worker_;
  LiveCaptureHandle live_;
  bool close_pending_ = false;
  std::uint64_t close_revision_ = 0;  // the session's revision when the close was asked for
};

}  // namespace quillon
