/*
 * Keeps a single earliest deadline for the next frame, shared between threads. Requests can only
 * bring it forward, and doing so calls the waker; take_due clears it when a frame starts.
 */
#include "platform-core/window/repaint_signal.h"

#include <cmath>

namespace quillon {

void RepaintSignal::request_repaint() { request_at(Clock::now()); }

void RepaintSignal::request_repaint_after(double seconds) {
  const auto now = Clock::now();
  if (!(seconds > 0.0)) {
    request_at(now);
    return;
  }
  // Far-future requests are capped so the arithmetic cannot overflow.
  const double capped = std::fmin(seconds, 86400.0);
  request_at(now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(capped)));
}

void RepaintSignal::request_at(Clock::time_point when) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a frame due in 2 s, a request for 5 s ends here without a wake-up, while one for 1 s
    // replaces the deadline.
    if (deadline_ && *deadline_ <= when) return;  // an earlier request already stands
    deadline_ = when;
  }
  std::lock_guard<std::mutex> lock(waker_mutex_);
  if (waker_) waker_();
}

std::optional<RepaintSignal::Clock::time_point> RepaintSignal::deadline() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deadline_;
}

bool RepaintSignal::take_due(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool due = deadline_ && *deadline_ <= now;
  // Cleared even when not yet due, because the frame now starting serves later requests too.
  deadline_.reset();
  return due;
}

void RepaintSignal::set_waker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(waker_mutex_);
  waker_ = std::move(waker);
}

std::function<void()> repaint_waker(std::shared_ptr<RepaintSignal> signal) {
  return [signal = std::move(signal)] {
    if (signal) signal->request_repaint();
  };
}

}  // namespace quillon
