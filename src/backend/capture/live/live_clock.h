#pragma once
// The clocks and the sleep of a live capture, replaceable in tests.
#include <chrono>
#include <functional>
#include <string>

namespace quillon {

struct LiveClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::string()> now_rfc3339;  // UTC, three fraction digits
  std::function<void(std::chrono::milliseconds)> sleep;
};

const LiveClock& system_live_clock();

}  // namespace quillon
