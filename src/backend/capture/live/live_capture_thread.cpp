/*
 * Runs the usbmon capture loop on a thread that owns its event sink and shares two atomic flags
 * with its owner, so it can outlive the owner but not the system it refers to.
 */
#include "backend/capture/live/live_capture_thread.h"

#include <pthread.h>

namespace quillon {

void live_capture_thread_main(CaptureRequest request, StopFlag stop, PauseFlag pause,
                              std::unique_ptr<LiveEventSink> events, const UsbmonSystem& system) {
  usbmon_capture_loop(request, stop, pause, *events, system);
  events.reset();
}

LiveCaptureThread::LiveCaptureThread(CaptureRequest request, std::unique_ptr<LiveEventSink> events,
                                     const UsbmonSystem& system) {
  // The lambda copies the flag pointers, which keeps the flags alive for a thread that was
  // detached.
  thread_ = std::thread([request = std::move(request), stop = stop_, pause = pause_, events = std::move(events),
                         &system]() mutable {
    pthread_setname_np(pthread_self(), "quillon-live");
    try {
      live_capture_thread_main(std::move(request), std::move(stop), std::move(pause), std::move(events), system);
    } catch (...) {
      // The receiver sees the queue close (the sink closes it as it unwinds).
    }
  });
}

LiveCaptureThread::~LiveCaptureThread() {
  stop();
  if (thread_.joinable()) thread_.detach();
}

void LiveCaptureThread::stop() {
  stop_->store(true);
  // Clears the pause as well, so a stop also takes back an earlier set_paused(true).
  pause_->store(false);
}

void LiveCaptureThread::set_paused(bool paused) { pause_->store(paused); }

void LiveCaptureThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillon
