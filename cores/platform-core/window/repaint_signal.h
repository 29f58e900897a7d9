#pragma once
// Repaint requests for the window. Any thread may ask for a frame now or after
// a delay; the shell sleeps until the earliest requested moment and is woken
// early by the waker when a request arrives while it sleeps.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillon {

class RepaintSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // Asks for a frame as soon as possible.
  void request_repaint();
  // Asks for a frame no later than `seconds` from now (negative or NaN means now).
  void request_repaint_after(double seconds);

  // The earliest requested moment, if any.
  std::optional<Clock::time_point> deadline() const;
  // Called by the shell when a frame starts: every request made so far is
  // served by it. Returns whether one was due at `now`.
  bool take_due(Clock::time_point now);

  // The shell's wake-up hook (posts an event into its queue), called from the
  // requesting thread. Once set_waker returns, the old hook is no longer
  // running and never runs again, so the shell can clear it before the window
  // and its event queue go away while other threads still ask for repaints.
  void set_waker(std::function<void()> waker);

 private:
  void request_at(Clock::time_point when);

  mutable std::mutex mutex_;
  std::optional<Clock::time_point> deadline_;
  std::mutex waker_mutex_;  // held while the hook runs; never taken inside mutex_
  std::function<void()> waker_;
};

// A hook for another thread that asks `signal` for a frame; it does nothing
// when `signal` is null.
std::function<void()> repaint_waker(std::shared_ptr<RepaintSignal> signal);

}  // namespace quillon
