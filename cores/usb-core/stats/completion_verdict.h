#pragma once
// The one verdict on a completion's failure status: a fault of the device or
// the bus, or something that is no error at all. A routine completion (the
// host's own cancel or unlink, a short read the driver asked about), a STALL
// that the USB or class specification allows for the request, and the
// completions of a device's unplug keep their status and its explanation and
// are shown muted, yet count nowhere as errors: error counts, the Errors
// preset, next error, failed-transfer diagnostics, the brief's failures, the
// lab report and the stop trigger all ask this verdict. Any thread; pure.
#include <cstdint>
#include <optional>
#include <string_view>

#include "usb-core/records/device.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

enum class CompletionVerdict : std::uint8_t {
  NoFailure,     // no failure status, or not a completion
  Fault,         // an error
  Routine,       // the host's own cancel or unlink, a short read the driver asked about
  AllowedStall,  // a STALL the USB or class specification allows for the request
  Teardown,      // the device's unplug
};

constexpr bool is_fault(CompletionVerdict verdict) { return verdict == CompletionVerdict::Fault; }

// -2 (ENOENT) and -104 (ECONNRESET): the URB was unlinked by the driver that
// submitted it (usb_kill_urb, usb_unlink_urb), as a serial driver does with
// its reads each time its tty closes. USBD_STATUS_CANCELED (and the NTSTATUS
// cancel some stacks report) on Windows, kIOReturnAborted and
// kIOUSBTransactionReturned on macOS: the same, from the host's own stack.
// -121 (EREMOTEIO): a short read that the driver asked to be told about;
// Linux reports it only for URBs submitted with URB_SHORT_NOT_OK, so the
// status alone says the driver asked for it. Linux errno values stay above
// -4096 and the Windows and macOS codes are far below it, so the value alone
// tells the platform.
constexpr bool is_routine_failure_status(std::int32_t status) {
  switch (static_cast<std::uint32_t>(status)) {
    case static_cast<std::uint32_t>(-2):
    case static_cast<std::uint32_t>(-104):
    case static_cast<std::uint32_t>(-121):
    case 0xC0010000u:  // USBD_STATUS_CANCELED
    case 0xC0000120u:  // STATUS_CANCELLED
    case 0xE00002EBu:  // kIOReturnAborted
    case 0xE0004050u:  // kIOUSBTransactionReturned
      return true;
    default:
      return false;
  }
}

// -108 (ESHUTDOWN): the host controller shut the device's pipes, as it does
// for every URB still open when the device is unplugged.
constexpr bool is_shutdown_status(std::int32_t status) { return status == -108; }

// -71 (EPROTO), -84 (EILSEQ) and -62 (ETIME): the device did not answer. On a
// device that goes away within a second after them they are its unplug;
// otherwise they are faults.
constexpr bool is_no_answer_status(std::int32_t status) { return status == -71 || status == -84 || status == -62; }

// -EPIPE, USBD_STATUS_STALL_PID, kIOUSBPipeStalled and kUSBHostReturnPipeStalled.
constexpr bool is_stall_status(std::int32_t status) {
  switch (static_cast<std::uint32_t>(status)) {
    case static_cast<std::uint32_t>(-32):
    case 0xC0000004u:
    case 0xE000404Fu:
    case 0xE0005000u:
      return true;
    default:
      return false;
  }
}

// Why the USB or a class specification allows the device to stall this
// request, or nothing when a stall of it is a fault. `device` is what the
// session knows of the device (its speed and its interfaces), or
// nothing when it knows nothing: a device not known to run at high speed may
// stall the requests only a high-speed device answers, an interface not known
// to need a HID request may stall it.
std::optional<std::string_view> allowed_stall_reason(const UsbSetupPacket& setup, const UsbDeviceSummary* device);

// What else than the completion itself the verdict may read.
struct VerdictContext {
  const UsbSetupPacket* setup = nullptr;     // the transfer's request (from its submission)
  const UsbDeviceSummary* device = nullptr;  // what the session knows of the device
  bool deviceGone = false;                   // the device went away within a second after the completion
};

// The verdict on one event. Only a completion ("callback", or "submit-error")
// with a negative status can be anything but NoFailure; a submission refused
// with -2 ("no such endpoint") is a fault; only a callback can be routine.
CompletionVerdict completion_verdict(const UsbTransfer& transfer, const VerdictContext& context = {});

// Whether the verdict may change with more context than the status: a STALL of
// a control request, or a device that did not answer.
inline bool verdict_needs_context(const UsbTransfer& transfer) {
  return transfer.status && ((is_stall_status(*transfer.status) && transfer.transferType == UsbTransferType::Control) ||
                             is_no_answer_status(*transfer.status));
}

// The routine completion of the status alone, for callers that hold the
// event and nothing more.
inline bool is_routine_completion(const UsbTransfer& transfer) {
  return transfer.eventType == kEventCallback && transfer.status && is_routine_failure_status(*transfer.status);
}

// A completion that shows its device still there: anything but a status with
// which a missing device, a timed-out or gone URB, or the host's own cancel
// ends a transfer. An answer ends the wait on the device's earlier no-answer
// failures: they were faults, not its unplug.
inline bool completion_shows_device_present(const UsbTransfer& transfer) {
  if (transfer.eventType != kEventCallback && transfer.eventType != kEventSubmitError) return false;
  if (!transfer.status || *transfer.status >= 0) return true;
  const std::int32_t s = *transfer.status;
  return !(is_no_answer_status(s) || is_shutdown_status(s) || is_routine_failure_status(s) || s == -110 ||
           s == -19);
}

}  // namespace quillon
