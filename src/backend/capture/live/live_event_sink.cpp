#include "backend/capture/live/live_event_sink.h"

#include <limits>

namespace quillon {

QueueLiveEventSink::QueueLiveEventSink(std::shared_ptr<LiveEventQueue> queue, std::function<void()> request_repaint)
    : queue_(std::move(queue)), request_repaint_(std::move(request_repaint)) {}

QueueLiveEventSink::~QueueLiveEventSink() {
  queue_->close_senders();
  if (request_repaint_) request_repaint_();
}

void QueueLiveEventSink::send_live_state_event(CaptureState state) {
  LiveStateEvent event{std::move(state), dropped_};
  dropped_ = 0;
  if (queue_->push_wait(LiveEvent(std::move(event)))) {
    queue_->notify();
    if (request_repaint_) request_repaint_();
  }
}

void QueueLiveEventSink::send_live_batch_event(LiveCaptureBatch batch) {
  batch.droppedBatches = dropped_;
  if (queue_->try_push(LiveEvent(std::move(batch))) == LiveEventQueue::TryPush::Sent) {
    dropped_ = 0;
    queue_->notify();
    if (request_repaint_) request_repaint_();
  } else if (dropped_ < std::numeric_limits<std::uint64_t>::max()) {
    ++dropped_;
  }
}

}  // namespace quillon
