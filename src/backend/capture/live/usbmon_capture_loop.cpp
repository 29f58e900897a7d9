/*
 * Runs one live usbmon capture on the calling thread, from opening the device to the final state.
 * A device that is missing or may not be read gets one repair and one more try. Each event read is
 * then decoded and gathered in the capture sink, which is flushed to the event sink by count on a
 * busy bus and by time otherwise. Reads that find nothing are used for upkeep: looking at the
 * present devices, noting kernel drops and retrying a batch kept back. Each way out ends with a
 * Stopped or Failed state, sent after whatever was flushed, so the receiver has the data before it
 * learns the run is over.
 */
#include "backend/capture/live/usbmon_capture_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillon {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kDefaultDataBytes = 65535;
constexpr std::size_t kFlushCount = 128;
constexpr auto kFlushInterval = 45ms;
constexpr auto kIdleSleep = 8ms;
constexpr auto kPausedSleep = 30ms;
// How often the list of present devices is looked at, to mark those unplugged.
constexpr auto kDeviceCheckInterval = 1s;

constexpr const char* kOpenSuggestedAction =
    "Click Fix Access or run: sudo modprobe usbmon && sudo setfacl -m u:$USER:r /dev/usbmon*";

// These and the permission errors are the ones a repair is tried for; others, such as EBUSY, fail
// at once.
bool is_not_found(int e) { return e == ENOENT || e == ENODEV || e == ENXIO; }
bool is_permission(int e) { return e == EACCES || e == EPERM; }

// The diagnostic is flushed before the state changes, so the explanation is already there when
// Failed arrives.
void fail_open(LiveCaptureSink& sink, LiveEventSink& events, const std::string& path, int error,
               std::string message) {
  push_live_diagnostic(sink, explain_usbmon_open_error(path, error));
  flush_live_batch(sink, events);
  set_capture_status(sink, CaptureStatus::Failed, std::move(message), events);
}

}  // namespace

// "linux-usbmon3" gives "/dev/usbmon3". A rest that is not all digits, as in "linux-usbmonX", or
// another prefix, as in "usbmon3", falls back to bus 0.
std::string usbmon_device_path(const std::string& adapter_id) {
  constexpr std::string_view prefix = "linux-usbmon";
  std::string bus = "0";
  if (adapter_id.rfind(prefix, 0) == 0) {
    std::string rest = adapter_id.substr(prefix.size());
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) bus = rest;
  }
  return "/dev/usbmon" + bus;
}

std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// A permission error is a warning; every other error, EBUSY included, is reported as an
// unavailable adapter, with the evidence text naming the actual errno.
Diagnostic explain_usbmon_open_error(const std::string& path, int error) {
  const std::string evidence = fmt::format("{}: {}", path, os_error_text(error));
  if (is_permission(error)) {
    Diagnostic d = new_diagnostic(DiagnosticSeverity::Warning, "usbmon permission denied", evidence,
                                  "The current user cannot read /dev/usbmonN.", kOpenSuggestedAction, {});
    return set_confidence(std::move(d), "capture.linux.usbmon-permission-denied", 1.0f);
  }
  Diagnostic d = new_diagnostic(DiagnosticSeverity::Error, "usbmon adapter unavailable", evidence,
                                "The selected usbmon character device is missing or unavailable.",
                                kOpenSuggestedAction, {});
  return set_confidence(std::move(d), "capture.linux.usbmon-adapter-unavailable", 1.0f);
}

void usbmon_capture_loop(const CaptureRequest& request, const StopFlag& stop, const PauseFlag& pause,
                         LiveEventSink& events, const UsbmonSystem& system) {
  const LiveClock& clock = system.clock ? *system.clock : system_live_clock();
  const std::string path = usbmon_device_path(request.adapterId);
  // Enumerated before the open, so even a run that fails to open sends the device list along with
  // its diagnostic.
  LiveCaptureSink sink = new_live_capture_sink(request, system.enumerate_devices(), stop, clock);
  set_capture_status(sink, CaptureStatus::Starting, std::nullopt, events);

  UsbmonOpenResult opened = system.open(path);
  if (!opened.device) {
    const int first_error = opened.error;
    if (!is_not_found(first_error) && !is_permission(first_error)) {
      fail_open(sink, events, path, first_error, fmt::format("{}: {}", path, os_error_text(first_error)));
      return;
    }
    HelperOutput repair = system.repair();
    // Declining the authorization counts as a stop, not a failure, and sends no diagnostic or
    // batch.
    if (repair.cancelled) {
      set_capture_status(sink, CaptureStatus::Stopped, "USB capture authorization was cancelled.", events);
      return;
    }
    // Tried whatever the repair reported; the outcome of this open alone decides whether the run
    // goes on.
    opened = system.open(path);
    if (!opened.device) {
      const int error = opened.error;
      std::string message;
      // The helper's own words are used only when it failed. If it claims success and the open
      // still fails, the new errno picks the message.
      if (!repair.message.empty() && !repair.success) {
        message = repair.message;
      } else if (is_not_found(error)) {
        message = fmt::format("{} is not loaded yet. Grant permission or run: sudo modprobe usbmon.", path);
      } else if (is_permission(error)) {
        message = fmt::format("Permission denied reading {}. Authorize USB capture to grant read access.", path);
      } else {
        message = fmt::format("{}: {}", path, os_error_text(error));
      }
      fail_open(sink, events, path, error, std::move(message));
      return;
    }
  }

  set_capture_status(sink, CaptureStatus::Running, std::nullopt, events);
  std::unique_ptr<UsbmonDevice> device = std::move(opened.device);
  // A request for 0 bytes is honoured and records no payloads; only an absent value takes the
  // default.
  std::vector<std::uint8_t> data(request.captureDataBytes ? static_cast<std::size_t>(*request.captureDataBytes)
                                                          : kDefaultDataBytes);
  UsbmonHeader header{};
  auto last_flush = clock.now();
  auto last_device_check = clock.now();
  // The kernel counts the events it could not queue for us. The device tells
  // them once it has handed out the events before them, so they are noted
  // between the transfers ingested so far and the next one, and reported
  // with the next batch.
  const auto check_kernel_drops = [&](bool at_end = false) {
    if (const std::optional<std::uint64_t> dropped = device->take_dropped_events(at_end)) {
      note_kernel_dropped_events(sink, *dropped);
    }
  };
  const auto check_devices = [&] {
    // A failure held to see whether its device goes away looks when its second is up.
    if (clock.now() - last_device_check < kDeviceCheckInterval && !held_failure_due(sink)) return;
    note_present_devices(sink, system.enumerate_devices());
    last_device_check = clock.now();
    // Comes after the fresh list is noted, since a held failure is judged by whether its device is
    // still present.
    settle_held_failures(sink);
  };

  // The sink was given the same flag, so a trigger such as a packet limit ends the loop here too.
  // The flag is looked at once per read, so a stop may have to sit out one idle wait.
  while (!stop->load()) {
    header.fill(0);
    const int error = device->read_event(header, data);
    if (error != 0) {
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        check_devices();
        check_kernel_drops();
        // Idle waits of 8 ms pass the 45 ms interval at 48 ms. The flush time does not move while
        // there is nothing to send, so the first event after a long quiet spell goes out without
        // another full wait.
        if ((sink.has_pending() || sink.devicesChanged) && clock.now() - last_flush >= kFlushInterval) {
          flush_live_batch(sink, events);
          last_flush = clock.now();
        } else {
          events.retry_held_batch();  // what a full queue kept back earlier
        }
        const auto idle = pause->load() ? kPausedSleep : kIdleSleep;
        // Without the sleep, a device that cannot wait would make this loop spin.
        if (!device->wait_for_event(idle)) clock.sleep(idle);
        continue;
      }
      const std::string text = os_error_text(error);
      Diagnostic d = new_diagnostic(DiagnosticSeverity::Error, "usbmon read failed", text,
                                    "Kernel usbmon device returned a read error.",
                                    "Check usbmon module status and permissions, then restart capture.", {});
      push_live_diagnostic(sink, set_confidence(std::move(d), "capture.linux.usbmon-read-failed", 0.95f));
      // No later read will collect them, so drops not yet told are asked for now and leave with
      // the diagnostic.
      check_kernel_drops(true);
      flush_live_batch(sink, events);
      set_capture_status(sink, CaptureStatus::Failed, text, events);
      return;  // the device closes with its owner
    }
    check_kernel_drops();  // before the event just read
    if (pause->load()) continue;  // keep draining the kernel's buffer without recording

    // The header may announce more than the buffer received: with 100000 captured and a 100-byte
    // buffer, 100 are taken. The minimum keeps the copy inside `data`.
    const std::size_t take = std::min<std::size_t>(data.size(), usbmon_captured_length(header));
    // The bytes are copied out because the next read reuses the buffer.
    DecodedUsbmonEvent event = decode_usbmon_event(header, std::vector<std::uint8_t>(data.begin(), data.begin() + take));
    ingest_live_transfer(sink, std::move(event.transfer), std::move(event.payload), event.header,
                         std::move(event.usbmonIso));
    // On a busy bus the idle branch may not run for a long time, so a failure whose wait is over
    // is looked at here.
    if (held_failure_due(sink)) check_devices();

    // A burst of 200 events leaves as a batch of 128 and, once the interval has passed, one of 72.
    if (sink.pendingTransfers.size() >= kFlushCount) {
      flush_live_batch(sink, events);
      last_flush = clock.now();
    } else if (clock.now() - last_flush >= kFlushInterval) {
      // Before the flush, so that a device found unplugged is reported in this batch and not the
      // next.
      check_devices();
      flush_live_batch(sink, events);  // sends only what is new
      last_flush = clock.now();
    }
  }
  check_kernel_drops(true);
  // There will be no later look at the devices, so failures still held are settled now against a
  // fresh list.
  if (!sink.heldFailures.empty()) {
    note_present_devices(sink, system.enumerate_devices());
    settle_held_failures(sink, true);
  } else if (std::any_of(sink.devices.begin(), sink.devices.end(),
                         [&](const UsbDeviceSummary& d) { return !sink.seenInSystem.contains(d.key); })) {
    // A device plugged in since the last look is described before the end.
    complete_listed_devices(sink, system.enumerate_devices());
  }
  // Sends what had not yet filled a batch, ahead of Stopped.
  flush_live_batch(sink, events);
  set_capture_status(sink, CaptureStatus::Stopped, std::nullopt, events);
}

}  // namespace quillon
