#pragma once
// The GUI thread's handle on a live capture: the receiving end of the live
// queue, the stop and pause flags shared with the capture thread
// "quillon-live", and that thread. Starting replaces the run (an earlier
// thread is told to stop and left to end on its own); stopping never waits;
// the events are collected once per frame without waiting. GUI thread only;
// the capture thread reaches the window only through the queue and repaints.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/backend_event.h"
#include "app/worker.h"
#include "backend/capture/live/live_event_sink.h"
#include "backend/capture/live/usbmon_capture_loop.h"
#include "usb-core/result.h"

namespace quillon {

class LiveCaptureHandle {
 public:
  // `system` is what the capture threads read (the real usbmon by default);
  // it must outlive every thread started through this handle.
  explicit LiveCaptureHandle(const UsbmonSystem& system = system_usbmon(),
                             ThreadStarter start_thread = system_thread_starter());
  LiveCaptureHandle(const LiveCaptureHandle&) = delete;
  LiveCaptureHandle& operator=(const LiveCaptureHandle&) = delete;
  // Stops the run, closes the queue (waking a sender that waits for room)
  // and lets the thread end on its own.
  ~LiveCaptureHandle();

  // Starts a capture thread with fresh flags and a fresh queue of 16 events.
  // Events carry this request id and generation. The earlier run's late
  // events are lost with its receiver. Fails with the system's error text
  // when the thread cannot be created; the handle is then idle.
  Status spawn(CaptureRequest request, std::uint64_t request_id, std::uint64_t generation,
               std::function<void()> request_repaint);

  // Sets the stop flag and clears the pause flag; joins the thread only when
  // it has already ended. The receiver stays so the last events still arrive.
  void stop_live_capture();
  void set_paused(bool paused);

  // Everything queued so far, in order. When the capture thread has closed its
  // end, the handle becomes idle again (and a finished thread is joined).
  std::vector<BackendEvent> drain_live_events();

  // No receiver: no run whose events may still arrive.
  bool idle() const { return !receiver_; }
  bool paused() const { return pause_->load(); }

 private:
  void join_if_finished();
  void release_thread();

  const UsbmonSystem& system_;
  ThreadStarter start_thread_;
  std::shared_ptr<LiveEventQueue> receiver_;
  StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
  PauseFlag pause_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished_;
  std::thread thread_;
  std::uint64_t request_id_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace quillon
