#include "domain/transaction/status_explanation.h"

namespace quillon {
namespace {

// Windows codes are unsigned in the documentation; statuses hold them as signed.
constexpr std::int32_t windows(std::uint32_t code) { return static_cast<std::int32_t>(code); }

struct Entry {
  std::int32_t code;
  std::string_view label;
  std::string_view meaning;
  std::string_view hint;
  bool is_error;
};

constexpr std::string_view kStallMeaning = "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).";
constexpr std::string_view kStallHint =
    "Verify the firmware handles this bRequest/wValue, checks descriptor wTotalLength, or did not halt the bulk "
    "endpoint without CLEAR_FEATURE(ENDPOINT_HALT).";

constexpr std::string_view kXactMeaning = "Host transaction error (USBD_STATUS_XACT_ERROR).";
constexpr std::string_view kXactHint = "Check CRC/timeout/bitstuff failures and USB PHY clock drift.";
constexpr std::string_view kWindowsCancelMeaning = "Transfer canceled by host driver (USBD_STATUS_CANCELED).";
constexpr std::string_view kWindowsCancelHint = "Host closed pipe or canceled pending I/O request.";

constexpr Entry kTable[] = {
    {0, "OK", "Transfer completed normally.", "No error.", false},
    {-32, "STALL", kStallMeaning, kStallHint, true},
    {windows(0xC0000004), "STALL", kStallMeaning, kStallHint, true},
    {windows(0xC0000001), "CRC", "USB packet CRC check failed (USBD_STATUS_CRC).",
     "Check signal integrity, D+/D- routing, cable quality, and EMI shielding.", true},
    {windows(0xC0000005), "NO_RESP", "Device did not respond to token (USBD_STATUS_DEV_NOT_RESPONDING).",
     "Verify firmware USB clock, pull-up enable, and endpoint RX arming.", true},
    {windows(0xC0000006), "BAD_PID", "PID check failure on USB wire (USBD_STATUS_PID_CHECK_FAILURE).",
     "Inspect USB transceiver timing and bus noise.", true},
    {windows(0xC000000C), "BABBLE", "Device transmitted past packet boundary (USBD_STATUS_BABBLE_DETECTED).",
     "Clamp firmware TX packet size to <= wMaxPacketSize.", true},
    {windows(0xC0000010), "XACT", kXactMeaning, kXactHint, true},
    {windows(0xC0000120), "CANCEL", kWindowsCancelMeaning, kWindowsCancelHint, true},
    // The codes USBPcap captures actually carry for the same two conditions.
    {windows(0xC0000011), "XACT", kXactMeaning, kXactHint, true},
    {windows(0xC0010000), "CANCEL", kWindowsCancelMeaning, kWindowsCancelHint, true},
    {-121, "SHORT", "Short packet received (-EREMOTEIO: fewer bytes than requested).",
     "Expected when a device terminates a variable-length response early, or indicates a truncated descriptor / "
     "ZLP issue.",
     true},
    {-115, "PENDING", "URB is in progress (-EINPROGRESS).", "Normal submission status before device completion.",
     false},
    {-110, "TIMEOUT", "Transfer timed out waiting for device ACK/DATA (-ETIMEDOUT).",
     "Check whether the device firmware blocked inside the USB ISR, missed NAK recovery, or failed to arm the "
     "endpoint DMA buffer.",
     true},
    {-108, "SHUTDOWN", "Device disconnected or host controller shut down the pipe (-ESHUTDOWN).",
     "Check brown-out reset, watchdog reboot, or accidental USB pull-up disable in firmware.", true},
    {-104, "RESET", "URB unlinked / port reset occurred (-ECONNRESET).",
     "Host driver aborted in-flight transfer or initiated bus reset during error recovery.", true},
    {-75, "OVERFLOW", "Babble / packet larger than wMaxPacketSize (-EOVERFLOW).",
     "Device transmitted more bytes in one packet than declared in Endpoint Descriptor wMaxPacketSize; clamp TX "
     "chunking.",
     true},
    {-71, "EPROTO", "Low-level bus protocol error (-EPROTO: bitstuff, CRC, or bad PID).",
     "Inspect USB D+/D- impedance, cable shielding, VBUS sag during surge, or MCU clock drift (HSE/SOF "
     "calibration).",
     true},
    {-19, "NO_DEV", "Target USB device was disconnected (-ENODEV).",
     "Check cable connection, power rail drop, or firmware USB reset.", true},
    {-18, "ISO_PART", "Isochronous transfer only partially completed (-EXDEV).",
     "Check isochronous bandwidth budget and host/device frame scheduling.", true},
    {-2, "CANCEL", "URB cancelled by host driver (-ENOENT).",
     "Host software closed the interface or timed out an asynchronous read.", true},
};

constexpr Entry kPositive = {0, "STATUS", "Non-zero positive status code reported by capture backend.",
                             "Review transfer payload and endpoint descriptors.", false};
constexpr Entry kNegative = {0, "ERROR", "Host controller or USB stack reported a negative completion code.",
                             "Inspect the preceding control setup packet, endpoint halt state, and host dmesg / "
                             "Event Viewer logs.",
                             true};

StatusExplanation from(const Entry& e, std::int32_t status) {
  return StatusExplanation{status, e.label, e.meaning, e.hint, e.is_error};
}

}  // namespace

StatusExplanation explain_status(std::int32_t status) {
  for (const Entry& e : kTable) {
    if (e.code == status) return from(e, status);
  }
  return from(status > 0 ? kPositive : kNegative, status);
}

}  // namespace quillon
