#pragma once
// Work cut into slices that can be prepared independently of one another and
// must then be taken in order: worker threads prepare the slices while the
// thread that submits them consumes each prepared slice in submission order.
// The result is the same for any thread count, as long as `prepare` reads
// nothing but its own slice.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "domain/view/chunked_pass.h"
#include "usb-core/memory/thread_room.h"

namespace quillon {

// Threads for `requested` (0: default_thread_count(), one per processor and
// at most kMaxPassThreads: beyond that the thread that consumes the slices in
// order is what limits, and every further thread only adds memory), never
// more than there are slices to share out.
inline unsigned pipeline_threads(unsigned requested, std::uint64_t slices) {
  unsigned threads = requested;
  if (threads == 0) threads = default_thread_count();
  if (slices < threads) threads = static_cast<unsigned>(slices == 0 ? 1 : slices);
  return threads;
}

template <class Slice>
class SlicePipeline {
 public:
  using Step = std::function<void(Slice&)>;

  // `threads` counts the calling thread, which prepares slices itself while it
  // waits for the next one in order; 1 prepares and consumes each slice as it
  // is submitted, with no other thread. Fewer workers start when the system
  // refuses more.
  SlicePipeline(unsigned threads, Step prepare, Step consume)
      : prepare_(std::move(prepare)), consume_(std::move(consume)) {
    if (threads <= 1) return;
    // Two slices in flight per thread keep the workers busy while the calling
    // thread consumes, and bound what is held outside the result.
    slots_.resize(2 * static_cast<std::size_t>(threads));
    workers_.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
      try {
        require_room_for_threads(static_cast<unsigned>(workers_.size()) + 1);
        workers_.emplace_back([this] { work(); });
      } catch (...) {  // no thread to be had: share out among those there are
        break;
      }
    }
  }

  ~SlicePipeline() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  SlicePipeline(const SlicePipeline&) = delete;
  SlicePipeline& operator=(const SlicePipeline&) = delete;

  // Takes the filled `slice` and hands back, in its place, the storage of a
  // slice consumed earlier (or `slice` itself after consuming it) for the
  // caller to clear and fill again. Slices prepared by then are consumed
  // before this returns; an exception from either step is thrown here.
  void submit(Slice& slice) {
    if (workers_.empty()) {
      prepare_(slice);
      consume_(slice);
      return;
    }
    while (submitted_ - consumed_ == slots_.size()) consume_next();
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[submitted_ % slots_.size()];
      using std::swap;
      swap(slot.slice, slice);
      slot.prepared = false;
      ++submitted_;
    }
    work_ready_.notify_one();
    while (consumed_ < submitted_ && is_prepared(consumed_)) consume_next();
  }

  // Consumes every slice submitted, waiting for those still being prepared.
  void finish() {
    while (consumed_ < submitted_) consume_next();
  }

 private:
  struct Slot {
    Slice slice;
    bool prepared = false;  // once set, only the consuming thread touches the slot until it is consumed
    std::exception_ptr error;
  };

  // Takes the oldest slice no thread has taken yet and prepares it. `lock`
  // holds the mutex on entry and on return; it is let go while preparing,
  // when the slot is this thread's alone.
  void claim_and_prepare(std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[claimed_++ % slots_.size()];
    lock.unlock();
    try {
      prepare_(slot.slice);
    } catch (...) {
      slot.error = std::current_exception();
    }
    lock.lock();
    slot.prepared = true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || claimed_ < submitted_; });
      if (stopping_) return;
      claim_and_prepare(lock);
      // Only the consuming thread waits on this.
      prepared_.notify_one();
    }
  }

  bool is_prepared(std::uint64_t index) {
    std::lock_guard lock(mutex_);
    return slots_[index % slots_.size()].prepared;
  }

  // Consumes the oldest slice. Until it is prepared, the calling thread
  // prepares the oldest slice no thread has taken yet (the one it waits for,
  // when no worker has taken that) rather than sitting idle.
  void consume_next() {
    Slot& slot = slots_[consumed_ % slots_.size()];
    {
      std::unique_lock lock(mutex_);
      while (!slot.prepared) {
        if (claimed_ < submitted_) {
          claim_and_prepare(lock);
        } else {
          prepared_.wait(lock);
        }
      }
    }
    if (slot.error) std::rethrow_exception(std::exchange(slot.error, nullptr));
    consume_(slot.slice);
    std::lock_guard lock(mutex_);
    slot.prepared = false;
    ++consumed_;
  }

  Step prepare_;
  Step consume_;
  std::vector<Slot> slots_;  // a ring: slice n sits in slot n % size
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable prepared_;
  // Slices submitted, taken by a thread to prepare, and consumed. Written
  // under the mutex; `submitted_` and `consumed_` change on the calling thread only.
  std::uint64_t submitted_ = 0;
  std::uint64_t claimed_ = 0;
  std::uint64_t consumed_ = 0;
  bool stopping_ = false;
};

}  // namespace quillon
