/*
 * Runs one live capture at a time on its own thread and turns what it queues into backend events
 * for the GUI thread. Each run has its own stop, pause and finished flags and its own queue,
 * shared by pointer, so a thread that is left behind can still use them after the handle has moved
 * on. Starting swaps in a new set, and draining once a frame returns the handle to idle.
 */
#include "app/live_capture_control.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "backend/capture/live/live_capture_thread.h"

namespace quillon {

LiveCaptureHandle::LiveCaptureHandle(const UsbmonSystem& system, ThreadStarter start_thread)
    : system_(system), start_thread_(std::move(start_thread)) {}

LiveCaptureHandle::~LiveCaptureHandle() {
  // The flag comes first, then the closed queue wakes a blocked sender, and last the thread is let
  // go; destroying a joinable std::thread would end the program.
  stop_live_capture();
  if (receiver_) receiver_->close_receiver();
  release_thread();
}

void LiveCaptureHandle::join_if_finished() {
  // The flag is the last thing the thread body sets, so this join has next to nothing to wait for.
  // It is null until the first start.
  if (thread_.joinable() && finished_ && finished_->load()) thread_.join();
}

void LiveCaptureHandle::release_thread() {
  join_if_finished();
  if (thread_.joinable()) thread_.detach();
  finished_.reset();
}

void LiveCaptureHandle::stop_live_capture() {
  stop_->store(true);
  pause_->store(false);
  join_if_finished();
}

void LiveCaptureHandle::set_paused(bool paused) { pause_->store(paused); }

Status LiveCaptureHandle::spawn(CaptureRequest request, std::uint64_t request_id, std::uint64_t generation,
                                std::function<void()> request_repaint) {
  stop_live_capture();
  // New flags, not reset ones: clearing the shared stop flag would set an earlier thread running
  // again.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto pause = std::make_shared<std::atomic<bool>>(false);
  auto queue = std::make_shared<LiveEventQueue>(kLiveQueueCapacity);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Boxed so the thread body stays copyable; the thread takes the sink out.
  auto sink = std::make_shared<std::unique_ptr<LiveEventSink>>(
      std::make_unique<QueueLiveEventSink>(queue, std::move(request_repaint)));

  std::thread thread;
  try {
    thread = start_thread_([request = std::move(request), stop, pause, sink, finished, &system = system_]() mutable {
      pthread_setname_np(pthread_self(), "quillon-live");
      try {
        live_capture_thread_main(std::move(request), std::move(stop), std::move(pause), std::move(*sink), system);
      } catch (...) {
        // The GUI notices through the queue closing (the sink closes it as it unwinds).
      }
      // Reached after an exception too, since the catch above keeps it from leaving the thread,
      // which would end the program.
      finished->store(true);
    });
  } catch (const std::system_error& e) {
    queue->close_receiver();
    return make_error(e.code().message());
  } catch (const std::exception& e) {
    queue->close_receiver();
    return make_error(e.what());
  }

  // The earlier run: its receiver goes first, so its late events are lost and
  // a sender waiting for room wakes; its thread is never waited for.
  if (receiver_) receiver_->close_receiver();
  release_thread();
  receiver_ = std::move(queue);
  stop_ = std::move(stop);
  pause_ = std::move(pause);
  finished_ = std::move(finished);
  thread_ = std::move(thread);
  request_id_ = request_id;
  generation_ = generation;
  return {};
}

std::vector<BackendEvent> LiveCaptureHandle::drain_live_events() {
  std::vector<BackendEvent> events;
  if (!receiver_) return events;
  const bool closed = receiver_->senders_closed();  // before reading: nothing can follow
  while (std::optional<LiveEvent> event = receiver_->try_pop()) {
    if (auto* state = std::get_if<LiveStateEvent>(&*event)) {
      events.push_back(BackendEvent{BackendEvent::LiveCaptureState{std::move(state->state), state->droppedBatches},
                                    request_id_, generation_});
    } else {
      auto batch = std::make_unique<LiveCaptureBatch>(std::move(std::get<LiveCaptureBatch>(*event)));
      events.push_back(BackendEvent{BackendEvent::LiveCaptureBatch{std::move(batch)}, request_id_, generation_});
    }
  }
  // Uses the answer taken before the reading: if the sender closes during the loop, the handle
  // stays busy until the next drain, so no last event is lost.
  if (closed) {
    receiver_->close_receiver();
    receiver_.reset();
    join_if_finished();
  }
  return events;
}

}  // namespace quillon
