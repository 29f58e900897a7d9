/*
 * Passes live batches to a queue without making the capture wait for a slow reader. A new batch is
 * merged into the one held back, if any, and the result is offered to the queue at once. While the
 * queue is full it stays held and grows, until it passes a byte limit and is dropped. The number
 * of lost batches travels with the next event sent. State events and the destructor do wait for
 * room, and send what is held first.
 */
#include "backend/capture/live/live_event_sink.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quillon {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares b with the room left above a, because a + b would already have wrapped round by the
  // time it could be tested.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>& from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

void merge_live_batches(LiveCaptureBatch& into, LiveCaptureBatch next) {
  if (next.devices) {
    // Each list is the whole list at its flush: the later one is the newer.
    into.devices = std::move(next.devices);
    into.disconnectedDevices = std::move(next.disconnectedDevices);
  }
  // Saved before the later statistics replace the earlier ones, since the earlier points still
  // need it below.
  const std::uint64_t into_dropped = into.statistics.droppedEvents;
  into.statistics = std::move(next.statistics);
  // The later batch's gaps count its transfers after the earlier one's.
  for (std::uint64_t& point : next.kernelDropPoints) point += into.transfers.size();
  // Has to follow the shift above, which needs the earlier transfer count: with 3 transfers there,
  // a point at 2 becomes 5.
  append(into.transfers, next.transfers);
  append(into.descriptors, next.descriptors);
  append(into.decodedEvents, next.decodedEvents);
  append(into.diagnostics, next.diagnostics);
  into.payloads.assign_all(next.payloads);  // a repeated id: the newer bytes
  into.usbmonIso.assign_all(next.usbmonIso);
  into.droppedBatches = saturating_add(into.droppedBatches, next.droppedBatches);
  // The earlier batch's points without a total of their own took the
  // running total of its flush.
  into.kernelDropTotals.resize(into.kernelDropPoints.size(), into_dropped);
  // Comes after the resize above, which must see only the earlier points to keep points and totals
  // in step.
  append(into.kernelDropPoints, next.kernelDropPoints);
  append(into.kernelDropTotals, next.kernelDropTotals);
}

std::size_t estimate_live_batch_bytes(const LiveCaptureBatch& batch) {
  // Record structs with their short strings; payloads by their size.
  std::size_t bytes = batch.transfers.size() * (sizeof(PreviewedTransfer) + 256);
  bytes += batch.descriptors.size() * 512 + batch.decodedEvents.size() * 256 + batch.diagnostics.size() * 512;
  for (const auto& [id, payload] : batch.payloads) bytes += id.size() + payload.size() + 64;
  for (const auto& [id, kept] : batch.usbmonIso) bytes += id.size() + kept.size() + 64;
  return bytes;
}

QueueLiveEventSink::QueueLiveEventSink(std::shared_ptr<LiveEventQueue> queue, std::function<void()> request_repaint,
                                       std::size_t held_bytes_limit)
    : queue_(std::move(queue)), request_repaint_(std::move(request_repaint)), held_bytes_limit_(held_bytes_limit) {}

QueueLiveEventSink::~QueueLiveEventSink() {
  try {
    send_held_waiting();
  } catch (...) {
    // Out of memory while closing: the kept events are lost, the queue still closes.
  }
  queue_->close_senders();
  if (request_repaint_) request_repaint_();
}

void QueueLiveEventSink::delivered() {
  queue_->notify();
  if (request_repaint_) request_repaint_();
}

void QueueLiveEventSink::drop_held() {
  held_.reset();
  held_bytes_ = 0;
  // Losses add up: with 2 lost before and 3 merged batches held, the count becomes 5.
  dropped_ = saturating_add(dropped_, held_batches_);
  held_batches_ = 0;
}

void QueueLiveEventSink::try_send_held() {
  if (!held_) return;
  std::get<LiveCaptureBatch>(*held_).droppedBatches = dropped_;
  switch (queue_->try_push_from(*held_)) {
    case LiveEventQueue::TryPush::Sent:
      held_.reset();
      held_bytes_ = 0;
      held_batches_ = 0;
      dropped_ = 0;
      delivered();
      break;
    case LiveEventQueue::TryPush::Full:
      // The queue did not take the batch, so the count stays in dropped_ alone and is written in
      // afresh at the next try.
      std::get<LiveCaptureBatch>(*held_).droppedBatches = 0;
      // Checked only after a failed push, so a batch above the limit still goes out when there is
      // room.
      if (held_bytes_ > held_bytes_limit_) drop_held();
      break;
    case LiveEventQueue::TryPush::Disconnected:
      drop_held();
      break;
  }
}

void QueueLiveEventSink::send_held_waiting() {
  if (!held_) return;
  std::get<LiveCaptureBatch>(*held_).droppedBatches = dropped_;
  if (queue_->push_wait(std::move(*held_))) {
    held_.reset();
    held_bytes_ = 0;
    held_batches_ = 0;
    dropped_ = 0;
    delivered();
  } else {
    drop_held();
  }
}

void QueueLiveEventSink::send_live_state_event(CaptureState state) {
  send_held_waiting();  // a state never overtakes the records before it
  LiveStateEvent event{std::move(state), dropped_};
  dropped_ = 0;
  if (queue_->push_wait(LiveEvent(std::move(event)))) delivered();
}

void QueueLiveEventSink::send_live_batch_event(LiveCaptureBatch batch) {
  batch.droppedBatches = 0;
  // Sizes are added up before merging, so a payload id that repeats counts twice though only its
  // newer bytes are kept.
  held_bytes_ += estimate_live_batch_bytes(batch);
  held_batches_ = saturating_add(held_batches_, 1);
  if (held_) {
    merge_live_batches(std::get<LiveCaptureBatch>(*held_), std::move(batch));
  } else {
    held_.emplace(std::move(batch));
  }
  try_send_held();
}

void QueueLiveEventSink::retry_held_batch() { try_send_held(); }

}  // namespace quillon
