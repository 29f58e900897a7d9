#pragma once
// The body of the live capture thread: opens the usbmon device of the chosen
// adapter (repairing access once), reads events until stopped, and reports
// batches and run states through the live event sink.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "backend/capture/linux/usbmon_event.h"
#include "backend/capture/live/live_capture_sink.h"
#include "domain/records/helper_output.h"

namespace quillon {

using PauseFlag = std::shared_ptr<std::atomic<bool>>;

// An open usbmon character device.
class UsbmonDevice {
 public:
  virtual ~UsbmonDevice() = default;
  // One event: fills the header and up to data.size() data bytes. Returns 0 or
  // the errno of the failed request (EAGAIN when nothing is ready).
  virtual int read_event(UsbmonHeader& header, std::span<std::uint8_t> data) = 0;
  // The events the kernel dropped because its capture buffer was full, once
  // the events read before them have all been read: they are missing
  // between the events read so far and the next one. Each drop is told once;
  // nothing when the device cannot tell. `at_end`: the capture ends here, so
  // every drop not yet told is.
  virtual std::optional<std::uint64_t> take_dropped_events(bool /*at_end*/ = false) { return std::nullopt; }
  // Waits up to `timeout` for an event to be ready. False when the device
  // cannot wait: the loop then sleeps instead.
  virtual bool wait_for_event(std::chrono::milliseconds /*timeout*/) { return false; }
};

struct UsbmonOpenResult {
  std::unique_ptr<UsbmonDevice> device;
  int error = 0;  // errno when device is null
};

// Everything the loop touches of the system.
struct UsbmonSystem {
  std::function<UsbmonOpenResult(const std::string& path)> open;
  std::function<std::vector<UsbDeviceSummary>()> enumerate_devices;
  std::function<HelperOutput()> repair;
  const LiveClock* clock = nullptr;
};

// The real machine: /dev/usbmonN read with MON_IOCX_GETX, sysfs, pkexec.
const UsbmonSystem& system_usbmon();
// Opens a usbmon device as system_usbmon() does: with the largest capture
// buffer the kernel grants, or with `ring_bytes` (a tool that makes the
// kernel drop events asks for a small one).
UsbmonOpenResult open_usbmon_device(const std::string& path, std::optional<int> ring_bytes = std::nullopt);

// "/dev/usbmon" followed by the bus digits of "linux-usbmon<digits>", else "0".
std::string usbmon_device_path(const std::string& adapter_id);

// The system's text of an error number followed by "(os error N)".
std::string os_error_text(int error);

Diagnostic explain_usbmon_open_error(const std::string& path, int error);

void usbmon_capture_loop(const CaptureRequest& request, const StopFlag& stop, const PauseFlag& pause,
                         LiveEventSink& events, const UsbmonSystem& system = system_usbmon());

}  // namespace quillon
