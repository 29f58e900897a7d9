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

}  // namespace

std::vector<Diagnostic> diagnose_failed_transfer(const UsbTransfer& transfer) {
  if (!is_failed_completion(transfer)) return {};
  // Linux errno values in decimal; Windows and macOS codes in hex, as their
  // documentation lists them ("0xC0000004", not -1073741820).
  char status[16];
  const std::int32_t code = *transfer.status;
  const char* status_end = status;
  if (code >= -kLargestErrno && code <= kLargestErrno) {
    status_end = std::to_chars(status, status + sizeof status, code).ptr;
  } else {
    status_end = status + std::snprintf(status, sizeof status, "0x%08X", static_cast<std::uint32_t>(code));
  }
  const std::string title = joined("USB transfer failed on ", transfer.endpointLabel);
  const std::string evidence = joined("URB ", TextOf(transfer.urbId), " completed with status ",
                                      std::string_view(status, static_cast<std::size_t>(status_end - status)));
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
