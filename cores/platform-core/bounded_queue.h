#pragma once
// A bounded multi-producer queue between threads. The receiving side can be
// dropped; senders then see their sends fail instead of waiting forever.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace quillon {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Waits while the queue is full; false when the receiver is gone.
  bool push_wait(T value) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return receiver_closed_ || items_.size() < capacity_; });
    if (receiver_closed_) return false;
    items_.push_back(std::move(value));
    return true;
  }

  enum class TryPush { Sent, Full, Disconnected };
  TryPush try_push(T value) {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return TryPush::Disconnected;
    if (items_.size() >= capacity_) return TryPush::Full;
    items_.push_back(std::move(value));
    return TryPush::Sent;
  }

  // As try_push, but the value is moved out only when it was sent, so a
  // sender can keep what did not fit and try again later.
  TryPush try_push_from(T& value) {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return TryPush::Disconnected;
    if (items_.size() >= capacity_) return TryPush::Full;
    items_.push_back(std::move(value));
    return TryPush::Sent;
  }

  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return value;
  }

  // Waits for an item; nothing once the senders are gone and the queue is empty.
  std::optional<T> pop_wait() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty() || senders_closed_; });
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return value;
  }

  // Called by the receiving side when it goes away: pending and later sends fail.
  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    items_.clear();
    not_full_.notify_all();
  }
  bool receiver_closed() const {
    std::lock_guard lock(mutex_);
    return receiver_closed_;
  }

  // Called by the sending side when it is done.
  void close_senders() {
    std::lock_guard lock(mutex_);
    senders_closed_ = true;
    not_empty_.notify_all();
  }
  bool senders_closed() const {
    std::lock_guard lock(mutex_);
    return senders_closed_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  // Wakes a receiver waiting in pop_wait; used after try_push.
  void notify() { not_empty_.notify_one(); }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  bool receiver_closed_ = false;
  bool senders_closed_ = false;
};

}  // namespace quillon
