#pragma once
// Where a live capture run sends its state changes and its batches.
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "domain/live_batch.h"
#include "platform-core/bounded_queue.h"
#include "usb-core/records/capture.h"

namespace quillon {

class LiveEventSink {
 public:
  virtual ~LiveEventSink() = default;
  // Waits for room; dropped silently when the receiver is gone.
  virtual void send_live_state_event(CaptureState state) = 0;
  // Never waits; a batch that cannot be delivered is counted and reported in
  // the next delivered one.
  virtual void send_live_batch_event(LiveCaptureBatch batch) = 0;
};

// What travels on the live queue to the GUI thread.
struct LiveStateEvent {
  CaptureState state;
  std::uint64_t droppedBatches = 0;
};
using LiveEvent = std::variant<LiveStateEvent, LiveCaptureBatch>;
using LiveEventQueue = BoundedQueue<LiveEvent>;

inline constexpr std::size_t kLiveQueueCapacity = 16;

// The live event sink over a bounded queue; asks the GUI for a repaint after
// every delivered event. Closes the sending side when destroyed.
class QueueLiveEventSink final : public LiveEventSink {
 public:
  QueueLiveEventSink(std::shared_ptr<LiveEventQueue> queue, std::function<void()> request_repaint);
  ~QueueLiveEventSink() override;
  void send_live_state_event(CaptureState state) override;
  void send_live_batch_event(LiveCaptureBatch batch) override;

 private:
  std::shared_ptr<LiveEventQueue> queue_;
  std::function<void()> request_repaint_;
  std::uint64_t dropped_ = 0;
};

}  // namespace quillon
