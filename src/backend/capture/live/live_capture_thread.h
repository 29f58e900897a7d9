#pragma once
// The live capture thread "quillon-live": runs the usbmon capture loop with a
// request, the stop and pause flags and a live event sink, then drops the sink
// (which closes the live queue).
#include <atomic>
#include <memory>
#include <thread>

#include "backend/capture/live/usbmon_capture_loop.h"

namespace quillon {

void live_capture_thread_main(CaptureRequest request, StopFlag stop, PauseFlag pause,
                              std::unique_ptr<LiveEventSink> events, const UsbmonSystem& system);

class LiveCaptureThread {
 public:
  LiveCaptureThread(CaptureRequest request, std::unique_ptr<LiveEventSink> events,
                    const UsbmonSystem& system = system_usbmon());
  LiveCaptureThread(const LiveCaptureThread&) = delete;
  LiveCaptureThread& operator=(const LiveCaptureThread&) = delete;
  // Sets the stop flag and lets the thread end on its own; never left joinable.
  ~LiveCaptureThread();

  void stop();
  void set_paused(bool paused);
  bool paused() const { return pause_->load(); }
  const StopFlag& stop_flag() const { return stop_; }
  // Waits for the thread to end (tests and orderly shutdown).
  void join();

 private:
  StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
  PauseFlag pause_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace quillon
