#pragma once
// The one verdict on a completion's failure status: a fault of the device or
// the bus, or something that is no error at all. A routine completion (the
// host's own cancel or unlink, a short read the driver asked about), a STALL
// that the USB or class specification allows for the request, and the
// completions of a device's unplug keep their status and its explanation and
// are shown muted, yet count nowhere as errors: error counts, the Errors
// preset, next error, failed-transfer diagnostics, the brief's failures, the
// lab report and the stop trigger all ask this verdict. The other way round,
// a control request the host cancelled only after waiting a second or more
// for it timed out: an error, though its status alone reads as a routine
// cancel. Any thread; pure.
#include <cstdint>
#include <optional>
#include <span>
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
  TimedOut,      // a control request the host gave up on after waiting for it: an error
};

constexpr bool is_fault(CompletionVerdict verdict) {
  return verdict == CompletionVerdict::Fault || verdict == CompletionVerdict::TimedOut;
}

// How long the host waits for a control request before its cancel is the
// request timing out rather than a driver taking back what it no longer
// needs: drivers give control requests timeouts of a second or more, and
// cancel them sooner only when they close.
inline constexpr std::uint64_t kControlTimeoutUs = 1'000'000;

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

// A routine status that says the host cancelled or unlinked the transfer
// (every one but the short read).
constexpr bool is_cancel_status(std::int32_t status) {
  return status != -121 && is_routine_failure_status(status);
}

// Whether a control transfer the host cancelled after waiting `waited_us` for
// it timed out (see kControlTimeoutUs).
constexpr bool is_control_timeout(std::int32_t status, UsbTransferType type, std::optional<std::uint64_t> waited_us) {
  return type == UsbTransferType::Control && waited_us && *waited_us >= kControlTimeoutUs && is_cancel_status(status);
}

// -108 (ESHUTDOWN): the host controller shut the device's pipes, as it does
// for every URB still open when the device is unplugged.
constexpr bool is_shutdown_status(std::int32_t status) { return status == -108; }

// The device did not answer, or the host says it is not there: -71
// (EPROTO), -84 (EILSEQ) and -62 (ETIME) on Linux; the transaction errors
// (CRC, bit stuffing, data toggle, PID, XACT_ERROR), DEV_NOT_RESPONDING,
// DEVICE_GONE and the INVALID_PARAMETER its pipes' aborts end with on
// Windows; kIOReturnNotResponding, kIOReturnNoDevice and the link errors on
// macOS. On a device that goes away (see session_verdicts.h) they are its
// unplug; otherwise they are faults. One rule for every platform.
constexpr bool is_no_answer_status(std::int32_t status) {
  switch (static_cast<std::uint32_t>(status)) {
    case static_cast<std::uint32_t>(-71):
    case static_cast<std::uint32_t>(-84):
    case static_cast<std::uint32_t>(-62):
    case 0xC0000001u:  // USBD_STATUS_CRC
    case 0xC0000002u:  // USBD_STATUS_BTSTUFF
    case 0xC0000003u:  // USBD_STATUS_DATA_TOGGLE_MISMATCH
    case 0xC0000005u:  // USBD_STATUS_DEV_NOT_RESPONDING
    case 0xC0000006u:  // USBD_STATUS_PID_CHECK_FAILURE
    case 0xC0000007u:  // USBD_STATUS_UNEXPECTED_PID
    case 0xC0000011u:  // USBD_STATUS_XACT_ERROR
    case 0xC0007000u:  // USBD_STATUS_DEVICE_GONE
    case 0x80000300u:  // USBD_STATUS_INVALID_PARAMETER
    case 0xE00002EDu:  // kIOReturnNotResponding
    case 0xE00002C0u:  // kIOReturnNoDevice
    case 0xE0004001u:  // kIOUSBCRCErr
    case 0xE0004002u:  // kIOUSBBitstufErr
    case 0xE0004003u:  // kIOUSBDataToggleErr
    case 0xE0004006u:  // kIOUSBPIDCheckErr
    case 0xE0004007u:  // kIOUSBWrongPIDErr
    case 0xE0004010u:  // kIOUSBLinkErr
      return true;
    default:
      return false;
  }
}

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
  std::optional<std::uint64_t> waitedUs;     // from the transfer's submission to this completion
  // A bulk transfer of a mass-storage (bulk-only) command whose status
  // wrapper reported it passed: a STALL in it ended a data phase shorter
  // than the host asked for, as the class allows.
  bool commandPassed = false;
};

// The verdict on one event. Only a completion ("callback", or "submit-error")
// with a negative status can be anything but NoFailure; a submission refused
// with -2 ("no such endpoint") is a fault; only a callback can be routine, or
// a timed-out control request.
CompletionVerdict completion_verdict(const UsbTransfer& transfer, const VerdictContext& context = {});

// Whether the verdict may change with more context than the status: a STALL of
// a control request or of a bulk transfer, a device that did not answer, or
// a control request cancelled after it may have timed out.
inline bool verdict_needs_context(const UsbTransfer& transfer) {
  if (!transfer.status) return false;
  const std::int32_t s = *transfer.status;
  return (is_stall_status(s) && (transfer.transferType == UsbTransferType::Control ||
                                 transfer.transferType == UsbTransferType::Bulk)) ||
         is_no_answer_status(s) || (transfer.transferType == UsbTransferType::Control && is_cancel_status(s));
}

// The routine completion of the status alone, for callers that hold the
// event and nothing more.
inline bool is_routine_completion(const UsbTransfer& transfer) {
  return transfer.eventType == kEventCallback && transfer.status && is_routine_failure_status(*transfer.status);
}

// A control completion that brings a device descriptor (its first bytes
// `payload`): the answer with which a device begins an enumeration. A device
// whose first answer after failures is this was enumerated again: it had
// gone away (unplugged, or dropped off the bus) since its last answer.
inline bool is_device_descriptor_answer(const UsbTransfer& transfer, std::span<const std::uint8_t> payload) {
  return transfer.eventType == kEventCallback && transfer.transferType == UsbTransferType::Control &&
         transfer.direction == UsbDirection::In && payload.size() >= 8 && payload[0] == 18 && payload[1] == 1;
}

// A device enumerated again was reset first, and a port reset and the
// recovery after it take 20 ms at the least: its device descriptor comes no
// sooner after its failures. One read sooner is its driver asking.
inline constexpr std::int64_t kReenumerationGapUs = 20'000;

// A completion that shows its device still there: anything but a status with
// which a missing device, a timed-out or gone URB, or the host's own cancel
// ends a transfer, and but the completion of a record that carries no
// transfer (an operation of the host's own stack on a pipe, such as the
// aborts Windows makes of a removed device's pipes). An answer ends the wait
// on the device's earlier no-answer failures: they were faults, not its
// unplug.
inline bool status_shows_device_present(std::int32_t s) {
  return s >= 0 || !(is_no_answer_status(s) || is_shutdown_status(s) || is_routine_failure_status(s) || s == -110 ||
                     s == -19);
}
inline bool completion_shows_device_present(const UsbTransfer& transfer) {
  if (transfer.eventType != kEventCallback && transfer.eventType != kEventSubmitError) return false;
  if (transfer.transferType == UsbTransferType::Unknown) return false;
  return !transfer.status || status_shows_device_present(*transfer.status);
}

}  // namespace quillon
