/*
 * Turns a raw completion status into a label, meaning, hint, error flag and title, and into short
 * texts built from them. A status is looked up by exact value in one table that mixes Linux,
 * Windows and macOS codes, and falls back on its sign when absent. The functions that take a row
 * first ask whether it is a control request that timed out, and then replace the looked-up
 * explanation with a fixed timeout one. The tables are constant and no state is kept, so calls may
 * come in any order.
 */
#include "domain/transaction/status_explanation.h"

#include <cstdio>

#include "usb-core/stats/completion_verdict.h"
#include "usb-core/stats/failed_transfer.h"

namespace quillon {
namespace {

// Bounds both signs in format_status_code: -4095 prints as decimal, while -4096 prints as
// 0xFFFFF000.
constexpr std::int32_t kLargestDecimalStatus = 4095;  // errno values end here

// Windows codes are unsigned in the documentation; statuses hold them as signed.
constexpr std::int32_t windows(std::uint32_t code) { return static_cast<std::int32_t>(code); }
// The cast keeps the bits, so 0xE00002BC becomes -536870212, which is the value the lookup
// compares. Without it the constant would not fit the signed code field, and the braced table
// entry would not compile.
constexpr std::int32_t macos(std::uint32_t code) { return static_cast<std::int32_t>(code); }

// One explanation. The views point at string literals, so they stay valid for the whole run and
// copying an entry's views is cheap.
struct Entry {
  // Compared only for entries in kTable. The three standalone entries further down hold 0 here,
  // and it is never read.
  std::int32_t code;
  // More than display text: title_of searches by it and is_cancellation_status compares it, so
  // renaming a label can change behaviour. Several codes may share one, as -110 and 0xE00002D6
  // share TIMEOUT.
  std::string_view label;
  std::string_view meaning;
  std::string_view hint;
  // False for 0, for -115 (still in progress) and for the positive fallback; true for all other
  // entries.
  bool is_error;
};

// Shared by -32 and 0xC0000004, hence the two constant names in one text.
constexpr std::string_view kStallMeaning = "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).";
// Shared by all four STALL entries, so an edit here shows for Linux, Windows and both macOS codes.
constexpr std::string_view kStallHint =
    "Verify the firmware handles this bRequest/wValue, checks descriptor wTotalLength, or did not halt the bulk "
    "endpoint without CLEAR_FEATURE(ENDPOINT_HALT).";

// The macOS stalls have their own meanings because each names the constant behind its code; only
// the hint is common.
constexpr std::string_view kStallMeaningMac = "Endpoint returned a STALL handshake (kIOUSBPipeStalled).";
constexpr std::string_view kStallMeaningMacHost = "Endpoint returned a STALL handshake (kUSBHostReturnPipeStalled).";

// Used for both 0xC0000010 and 0xC0000011, so the two codes read the same apart from the number.
constexpr std::string_view kXactMeaning = "Host transaction error (USBD_STATUS_XACT_ERROR).";
constexpr std::string_view kXactHint = "Check CRC/timeout/bitstuff failures and USB PHY clock drift.";
// Used for 0xC0000120 and 0xC0010000. The Linux cancel (-2) and the macOS one (0xE0004050) share
// the label but carry their own text.
constexpr std::string_view kWindowsCancelMeaning = "Transfer canceled by host driver (USBD_STATUS_CANCELED).";
constexpr std::string_view kWindowsCancelHint = "Host closed pipe or canceled pending I/O request.";

// Searched from the top by exact code. The codes are all different, so the order of entries does
// not matter; a duplicate would be hidden by the earlier one. The entry for 0 has to stay, because
// the fallback in explain_status would otherwise report a normal completion as ERROR. A new label
// also needs a line in kTitles to get a heading.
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
    // Further completion codes Linux host controllers report (the kernel's USB
    // error-code documentation says which condition each one stands for).
    {-62, "ETIME", "No response packet within the bus turn-around time (-ETIME).",
     "The usual failed enumeration: check that the device is powered, its pull-up and USB clock are running, and "
     "that it answers on EP0 right after the bus reset.",
     true},
    {-84, "EILSEQ", "CRC mismatch on a received packet (-EILSEQ).",
     "Check signal integrity, cable and connector quality, D+/D- routing, and EMI; some host controllers also "
     "report a missing response this way.",
     true},
    {-63, "ENOSR", "Host controller could not fetch OUT data from memory fast enough (-ENOSR: buffer underrun).",
     "Host-side bandwidth or DMA latency problem; reduce concurrent traffic or check the host controller.", true},
    {-70, "ECOMM", "Host controller could not store IN data in memory fast enough (-ECOMM: buffer overrun).",
     "Host-side bandwidth or DMA latency problem; reduce concurrent traffic or check the host controller.", true},
    {-22, "EINVAL", "Host rejected the URB as invalid (-EINVAL: transfer type, interval or isochronous setup).",
     "Check the endpoint descriptor the driver submitted against (bmAttributes, bInterval, packet count).", true},
    {-11, "EAGAIN", "Host could not schedule the transfer yet (-EAGAIN: isochronous start frame or queue full).",
     "Isochronous scheduling: submit later or with a later start frame.", true},
    // Further USBD statuses that Windows captures carry.
    {windows(0x80000300), "INVALID", "Host stack rejected a request parameter (USBD_STATUS_INVALID_PARAMETER).",
     "Check the URB the driver built: buffer length, pipe handle and transfer flags.", true},
    {windows(0xC0000030), "HALTED", "Endpoint is halted (USBD_STATUS_ENDPOINT_HALTED).",
     "A previous STALL halted the pipe; the driver must reset the pipe or send CLEAR_FEATURE(ENDPOINT_HALT).", true},
    {windows(0xC0007000), "NO_DEV", "Device is gone (USBD_STATUS_DEVICE_GONE).",
     "Check cable connection, power rail drop, or firmware USB reset.", true},
    {windows(0xC0000008), "OVERFLOW", "Device sent more data than the packet allowed (USBD_STATUS_DATA_OVERRUN).",
     "Clamp firmware TX packet size to <= wMaxPacketSize.", true},
    {windows(0xC0000009), "UNDERRUN", "Device sent less data than expected (USBD_STATUS_DATA_UNDERRUN).",
     "Check the response length the firmware prepares against the requested length.", true},
    {windows(0xC0000012), "BABBLE", "Device transmitted past packet boundary (USBD_STATUS_BABBLE_DETECTED).",
     "Clamp firmware TX packet size to <= wMaxPacketSize.", true},
    // macOS IOReturn and USB family codes, as Darwin captures carry them.
    {macos(0xE00002BC), "ERROR", "General I/O Kit error (kIOReturnError).",
     "Inspect the preceding control setup packet and the system log.", true},
    {macos(0xE00002C0), "NO_DEV", "No such device (kIOReturnNoDevice).",
     "Check cable connection, power rail drop, or firmware USB reset.", true},
    {macos(0xE00002C2), "INVALID", "Invalid argument (kIOReturnBadArgument).",
     "Check the request the driver built: buffer length, pipe and transfer options.", true},
    {macos(0xE00002C5), "BUSY", "Device is opened for exclusive access by another client (kIOReturnExclusiveAccess).",
     "Another driver or process holds the device or interface.", true},
    {macos(0xE00002CA), "IO_ERROR", "General I/O error (kIOReturnIOError).",
     "Inspect the preceding control setup packet, endpoint halt state, and the system log.", true},
    {macos(0xE00002D6), "TIMEOUT", "I/O timed out (kIOReturnTimeout).",
     "Check whether the device firmware armed the endpoint and answers within the driver's timeout.", true},
    {macos(0xE00002E7), "UNDERRUN", "Data underrun (kIOReturnUnderrun).",
     "Check the response length the firmware prepares against the requested length.", true},
    {macos(0xE00002E8), "OVERFLOW", "Data overrun (kIOReturnOverrun).",
     "Clamp firmware TX packet size to <= wMaxPacketSize.", true},
    {macos(0xE00002EB), "ABORTED", "Transfer aborted by the host (kIOReturnAborted).",
     "Host software aborted the pipe or closed the interface while the transfer was pending.", true},
    {macos(0xE00002ED), "NO_RESP", "Device is not responding (kIOReturnNotResponding).",
     "Verify firmware USB clock, pull-up enable, and endpoint RX arming.", true},
    {macos(0xE0004001), "CRC", "USB packet CRC check failed (kIOUSBCRCErr).",
     "Check signal integrity, D+/D- routing, cable quality, and EMI shielding.", true},
    {macos(0xE0004002), "EPROTO", "Bit stuffing error on the bus (kIOUSBBitstufErr).",
     "Inspect USB transceiver timing and bus noise.", true},
    {macos(0xE0004003), "EPROTO", "Data toggle mismatch (kIOUSBDataToggleErr).",
     "Check that the firmware resets DATA0/DATA1 on SET_CONFIGURATION and CLEAR_FEATURE(ENDPOINT_HALT).", true},
    {macos(0xE0004006), "BAD_PID", "PID check failure on USB wire (kIOUSBPIDCheckErr).",
     "Inspect USB transceiver timing and bus noise.", true},
    {macos(0xE0004007), "BAD_PID", "Unexpected PID (kIOUSBWrongPIDErr).", "Inspect USB transceiver timing and bus noise.",
     true},
    {macos(0xE000400C), "OVERFLOW", "Host buffer overrun (kIOUSBBufferOverrunErr).",
     "Host-side bandwidth or DMA latency problem; reduce concurrent traffic.", true},
    {macos(0xE000400D), "UNDERRUN", "Host buffer underrun (kIOUSBBufferUnderrunErr).",
     "Host-side bandwidth or DMA latency problem; reduce concurrent traffic.", true},
    {macos(0xE0004010), "EPROTO", "Link error on the bus (kIOUSBLinkErr).",
     "Inspect USB D+/D- impedance, cable shielding, and VBUS stability.", true},
    {macos(0xE000404F), "STALL", kStallMeaningMac, kStallHint, true},
    {macos(0xE0004050), "CANCEL", "Transfer returned to the caller by an abort (kIOUSBTransactionReturned).",
     "Host closed the pipe or aborted pending I/O.", true},
    {macos(0xE0004051), "TIMEOUT", "Transaction timed out (kIOUSBTransactionTimeout).",
     "Check whether the device firmware blocked inside the USB ISR or failed to arm the endpoint.", true},
    {macos(0xE0004057), "INVALID", "Endpoint not found (kIOUSBEndpointNotFound).",
     "The driver addressed an endpoint the active configuration does not have.", true},
    {macos(0xE000405D), "POWER", "Not enough bus power for the device (kIOUSBNotEnoughPowerErr).",
     "Check bMaxPower in the configuration descriptor against what the port supplies.", true},
    {macos(0xE0005000), "STALL", kStallMeaningMacHost, kStallHint, true},
    {macos(0xE0005001), "POWER", "A request to allocate power failed (kUSBHostReturnNoPower).",
     "Check bMaxPower in the configuration descriptor against what the port supplies.", true},
};

// A short heading for each label, for exports and views that show a status
// beside its short name.
struct Title {
  // Must match an Entry label character for character, including case.
  std::string_view label;
  std::string_view title;
};

// Covers every label used in kTable and in the standalone entries. Titles belong to labels and not
// to codes, so -19, 0xC0007000 and 0xE00002C0 all read "Device gone".
constexpr Title kTitles[] = {
    {"OK", "Completed"},
    {"STALL", "Endpoint stalled"},
    {"CRC", "CRC error"},
    {"NO_RESP", "Device not responding"},
    {"BAD_PID", "PID check failure"},
    {"BABBLE", "Babble"},
    {"XACT", "Transaction error"},
    {"CANCEL", "Cancelled"},
    {"SHORT", "Short read"},
    {"PENDING", "In progress"},
    {"TIMEOUT", "Timed out"},
    {"SHUTDOWN", "Pipe shut down"},
    {"RESET", "Unlinked or reset"},
    {"OVERFLOW", "Overflow"},
    {"EPROTO", "Protocol error"},
    {"NO_DEV", "Device gone"},
    {"ISO_PART", "Isochronous transfer incomplete"},
    {"ETIME", "No response from the device"},
    {"EILSEQ", "CRC mismatch"},
    {"ENOSR", "Host buffer underrun"},
    {"ECOMM", "Host buffer overrun"},
    {"EINVAL", "Invalid request"},
    {"EAGAIN", "Not scheduled yet"},
    {"INVALID", "Invalid request"},
    {"HALTED", "Endpoint halted"},
    {"UNDERRUN", "Underrun"},
    {"ABORTED", "Aborted"},
    {"BUSY", "Device busy"},
    {"IO_ERROR", "I/O error"},
    {"POWER", "Not enough power"},
    {"STATUS", "Positive status"},
    {"ERROR", "Error"},
};

// A control request the host gave up on: its status is the host's cancel,
// its verdict the wait.
constexpr Entry kTimedOut = {0, "TIMEOUT",
                             "Control request timed out: the host cancelled it after waiting a second or more for the "
                             "device.",
                             "Check that the firmware answers or stalls the request (its data and status stages) "
                             "instead of NAKing it until the host gives up.",
                             true};

// Every code in kTable is zero or negative once held as signed, so every positive status ends here
// and is not counted as an error.
constexpr Entry kPositive = {0, "STATUS", "Non-zero positive status code reported by capture backend.",
                             "Review transfer payload and endpoint descriptors.", false};
// For negative codes the table does not list: -5, for example, becomes ERROR and is flagged as an
// error.
constexpr Entry kNegative = {0, "ERROR", "Host controller or USB stack reported a negative completion code.",
                             "Inspect the preceding control setup packet, endpoint halt state, and host dmesg / "
                             "Event Viewer logs.",
                             true};

// Finds the heading by a linear search over the short title table, run each time an explanation is
// built.
std::string_view title_of(std::string_view label) {
  for (const Title& t : kTitles) {
    if (t.label == label) return t.title;
  }
  // A label without a heading stands in for its own title, so the result is not empty just because
  // kTitles lacks a line.
  return label;
}

// Takes the status separately from the entry because the standalone entries have no code of their
// own: -5 explained by kNegative must still report -5, not 0. The braced values go by position,
// and label, meaning and hint have the same type, so swapping two of them would compile unnoticed.
StatusExplanation from(const Entry& e, std::int32_t status) {
  return StatusExplanation{status, e.label, e.meaning, e.hint, e.is_error, title_of(e.label)};
}

}  // namespace

// Always yields an explanation, whatever the value. It sees only the code, so a control request
// that timed out reads here as the host's cancel; explain_row_status tells the two apart.
StatusExplanation explain_status(std::int32_t status) {
  for (const Entry& e : kTable) {
    if (e.code == status) return from(e, status);
  }
  // Zero is matched in the table, so whatever is not positive here is negative.
  return from(status > 0 ? kPositive : kNegative, status);
}

// Decides by label, so cancel codes of all three platforms are covered without being listed again:
// -2, 0xC0000120, 0xC0010000, 0xE0004050 and 0xE00002EB. A new table entry labelled CANCEL or
// ABORTED is included at once.
bool is_cancellation_status(std::int32_t status) {
  // Needs its own test because the table labels -104 RESET, which the label comparison below would
  // turn down.
  if (status == -104) return true;  // unlinked by the driver
  // The explanation is a temporary that is gone after this statement, so the label has to be a
  // view of static text, as the table's labels are, for the next line to read it.
  const std::string_view label = explain_status(status).label;
  return label == "CANCEL" || label == "ABORTED";
}

// Writes only the number, without a label: -32 gives "-32", and the signed form of 0xC0000011
// gives "0xC0000011" again.
std::string format_status_code(std::int32_t status) {
  // Linux errno values and the small positive codes read as decimal; Windows
  // USBD and macOS IOReturn codes are documented, and recognised, in hex.
  if (status >= -kLargestDecimalStatus && status <= kLargestDecimalStatus) return std::to_string(status);
  // The text needs 11 characters at most: "0x", eight digits and the terminating null.
  char text[16];
  // Going back to unsigned restores the documented bit pattern, and %X expects an unsigned
  // argument. The padding keeps eight digits, so 4096 prints as 0x00001000.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(status));
  return text;
}

// Joins label and number: -32 gives "STALL (-32)", and an unlisted 7 gives "STATUS (7)".
std::string describe_status(std::int32_t status) {
  std::string text(explain_status(status).label);
  text += " (";
  text += format_status_code(status);
  text += ')';
  return text;
}

// The one test that all the row functions below share, so label, meaning and description agree on
// which rows timed out. True also means that the row has a status, which lets callers dereference
// it.
bool row_timed_out(const TransactionRow& row) {
  // The presence check comes first because the next operand dereferences the status.
  return row.status && is_control_timeout(*row.status, row.transferType, row.durationUs);
}

// For a caller that already knows the request timed out and has no row at hand. The status is not
// checked; it is only carried into the result beside the fixed TIMEOUT texts.
StatusExplanation explain_timed_out_status(std::int32_t status) { return from(kTimedOut, status); }

// The timeout test must come before the plain lookup, which would explain the same status as a
// cancel and lose the fact that the device never answered in time.
StatusExplanation explain_row_status(const TransactionRow& row) {
  // A row without a status is treated as 0 and so explained as OK.
  const std::int32_t status = row.status.value_or(0);
  if (row_timed_out(row)) return explain_timed_out_status(status);
  return explain_status(status);
}

// Same form as describe_status but with a fixed label: -2 gives "TIMEOUT (-2)" where the lookup
// would give "CANCEL (-2)". The number stays the one that was captured.
std::string describe_timed_out_status(std::int32_t status) {
  std::string text(kTimedOut.label);
  text += " (";
  text += format_status_code(status);
  text += ')';
  return text;
}

// The short text for a row, matching the label that explain_row_status gives it.
std::string describe_row_status(const TransactionRow& row) {
  if (!row_timed_out(row)) return describe_status(row.status.value_or(0));
  // Dereferenced without a check of its own, since row_timed_out is false for a row that has no
  // status.
  return describe_timed_out_status(*row.status);
}

// For a timed-out row this builds a sentence from the row's own duration, unlike the meaning from
// explain_row_status, which is the fixed text of kTimedOut. For other rows the two are the same.
std::string row_status_meaning(const TransactionRow& row) {
  if (!row_timed_out(row)) return std::string(explain_status(row.status.value_or(0)).meaning);
  // Must stay behind the check above: the duration is dereferenced untested, so is_control_timeout
  // may hold only for rows that have one.
  std::string text = describe_control_timeout(*row.durationUs);
  text += ": the host cancelled it (";
  // Uses the plain description on purpose, so the sentence names the underlying cancel: a status
  // of -2 ends it with "(CANCEL (-2)).".
  text += describe_status(*row.status);
  text += ").";
  return text;
}

}  // namespace quillon
