#pragma once
// Where a live capture run sends its state changes and its batches.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // Never waits. A batch that does not fit is kept and goes out with a later
  // one; what cannot be delivered at all is counted and reported in the next
  // delivered batch or state.
  virtual void send_live_batch_event(LiveCaptureBatch batch) = 0;
  // Called by the capture loop while the bus is idle: another try for a batch
  // kept back earlier.
  virtual void retry_held_batch() {}
};

// What travels on the live queue to the GUI thread.
struct LiveStateEvent {
  CaptureState state;
  std::uint64_t droppedBatches = 0;
};
using LiveEvent = std::variant<LiveStateEvent, LiveCaptureBatch>;
using LiveEventQueue = BoundedQueue<LiveEvent>;

inline constexpr std::size_t kLiveQueueCapacity = 16;
// Events kept back while the GUI is behind may hold about this much memory;
// beyond it the kept events are dropped (and counted) rather than letting a
// stalled window eat the machine's memory.
inline constexpr std::size_t kLiveHeldBytesLimit = std::size_t{256} << 20;

// Appends `next` to `into`: records, descriptors, events, findings and
// payloads in order; the statistics are the newer running totals; the device
// list (with its disconnected keys) is the newer one's when it has one.
void merge_live_batches(LiveCaptureBatch& into, LiveCaptureBatch next);
// A rough size in bytes of what the batch holds.
std::size_t estimate_live_batch_bytes(const LiveCaptureBatch& batch);

// The live event sink over a bounded queue; asks the GUI for a repaint after
// every delivered event. A batch that finds the queue full is kept and merged
// with the following ones, never waited for; the kept batch goes out before
// any state event (waiting then) and before the sink closes. Closes the
// sending side when destroyed.
class QueueLiveEventSink final : public LiveEventSink {
 public:
  QueueLiveEventSink(std::shared_ptr<LiveEventQueue> queue, std::function<void()> request_repaint,
                     std::size_t held_bytes_limit = kLiveHeldBytesLimit);
  ~QueueLiveEventSink() override;
  void send_live_state_event(CaptureState state) override;
  void send_live_batch_event(LiveCaptureBatch batch) override;
  void retry_held_batch() override;

 private:
  void try_send_held();
  void send_held_waiting();
  void drop_held();
  void delivered();

  std::shared_ptr<LiveEventQueue> queue_;
  std::function<void()> request_repaint_;
  std::size_t held_bytes_limit_;
  std::optional<LiveEvent> held_;  // always a batch
  std::size_t held_bytes_ = 0;
  std::uint64_t held_batches_ = 0;  // batches merged into the kept one
  std::uint64_t dropped_ = 0;
};

}  // namespace quillon
