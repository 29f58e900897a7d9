/*
 * Supplies the real clocks and sleep for a live capture as one shared object, built on the first
 * call.
 */
#include "backend/capture/live/live_clock.h"

#include <thread>

#include "usb-core/text/rfc3339.h"

namespace quillon {

const LiveClock& system_live_clock() {
  static const LiveClock clock{
      [] { return std::chrono::steady_clock::now(); },
      [] { return format_now_rfc3339(); },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
  };
  return clock;
}

}  // namespace quillon
