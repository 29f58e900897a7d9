#pragma once
// Copy on write for values that copies of a list or map share through a
// shared_ptr: a holder changes the value in place only while nobody else
// holds it, and takes a copy of its own first otherwise.
#include <atomic>
#include <memory>

namespace quillon {

// Whether `held` is its holder's alone (so may be changed in place).
template <typename T>
bool held_alone(const std::shared_ptr<T>& held) {
  if (held.use_count() != 1) return false;
  // Pairs with the release of the other holders' references: what they read
  // of the value came before.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

// The value to change: made when there is none, copied when shared.
template <typename T>
T& own_shared(std::shared_ptr<T>& held) {
  if (!held) {
    held = std::make_shared<T>();
  } else if (!held_alone(held)) {
    held = std::make_shared<T>(*held);
  }
  return *held;
}

}  // namespace quillon
