/*
 * Words the error findings for USB completions: the message texts, the status code in the form its
 * platform documents, and the rule id and confidence both findings share. One path judges a
 * completion by its status alone and yields nothing or one finding. The other takes a control
 * request that the caller has already judged timed out, together with its wait. Nothing is kept
 * between calls.
 */
#include "usb-core/stats/failed_transfer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "usb-core/stats/transfer_statistics.h"

namespace quillon {
namespace {

constexpr std::int32_t kLargestErrno = 4095;

// The texts are assembled at their exact length: a capture can carry
// thousands of stalls, and the texts only pass through here on their way into
// the diagnostic.
std::string joined(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size() + d.size());
  out.append(a).append(b).append(c).append(d);
  return out;
}

// Linux errno values in decimal; Windows and macOS codes in hex, as their
// documentation lists them ("0xC0000004", not -1073741820).
struct StatusText {
  // Eleven bytes are the most used: "0xC0000004" and the terminator snprintf adds. The longest
  // decimal, "-4095", takes five.
  char text[16];
  std::size_t size = 0;
  explicit StatusText(std::int32_t code) {
    if (code >= -kLargestErrno && code <= kLargestErrno) {
      // to_chars writes no terminator, so the length has to come from the end pointer it returns.
      size = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, code).ptr - text);
    } else {
      size = static_cast<std::size_t>(std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(code)));
    }
  }
  // Points into this object's own buffer, so the StatusText must outlive the view.
  std::string_view view() const { return {text, size}; }
};

}  // namespace

std::string format_wait_seconds(std::uint64_t waited_us) {
  // Tenths of a second, rounded half up, without going through a float.
  const std::uint64_t tenths = waited_us / 100'000 + (waited_us % 100'000 >= 50'000 ? 1 : 0);
  // The rounding can carry into the seconds: 960'000 µs is 9 tenths plus 1, so "1.0 s", while
  // 5'049'999 µs stays "5.0 s".
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string describe_control_timeout(std::uint64_t waited_us) {
  return "Control request timed out after " + format_wait_seconds(waited_us);
}

// Does not test the completion itself: the caller decides that it timed out. A completion without
// a status is worded as status 0.
Diagnostic diagnose_timed_out_request(const UsbTransfer& completion, std::uint64_t waited_us) {
  const StatusText status(completion.status.value_or(0));
  return set_confidence(
      new_diagnostic(DiagnosticSeverity::Error, joined("Control request timed out on ", completion.endpointLabel),
                     joined(describe_control_timeout(waited_us), ": the host cancelled URB ",
                            TextOf(completion.urbId), joined(" with status ", status.view())),
                     "The device did not complete the request before the host driver's timeout, and the host "
                     "cancelled it.",
                     "Check that the firmware answers or stalls this request (its data and status stages) instead "
                     "of NAKing it until the host gives up.",
                     {EvidenceRef{"packet", completion.id}}),
      "usb.transfer.failed-completion", 0.9f);
}

std::vector<Diagnostic> diagnose_failed_transfer(const UsbTransfer& transfer) {
  // Also guards the dereference below, as a failed completion has a status. A cancelled control
  // request stops here however long it waited, since no wait is known.
  if (!is_failed_completion(transfer)) return {};
  const StatusText status(*transfer.status);
  const std::string title = joined("USB transfer failed on ", transfer.endpointLabel);
  const std::string evidence = joined("URB ", TextOf(transfer.urbId), " completed with status ", status.view());
  std::vector<Diagnostic> out;
  out.push_back(set_confidence(
      new_diagnostic(DiagnosticSeverity::Error, title, evidence,
                     "The host controller or class driver rejected the transfer or the device "
                     "returned an error.",
                     "Inspect the setup packet, endpoint state, device firmware logs, and recent "
                     "disconnect/reset events.",
                     {EvidenceRef{"packet", transfer.id}}),
      "usb.transfer.failed-completion", 0.9f));
  return out;
}

}  // namespace quillon
