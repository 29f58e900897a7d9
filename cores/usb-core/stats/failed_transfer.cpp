#include "usb-core/stats/failed_transfer.h"

#include <fmt/format.h>

#include "usb-core/stats/transfer_statistics.h"

namespace quillon {

std::vector<Diagnostic> diagnose_failed_transfer(const UsbTransfer& transfer) {
  if (!is_failed_completion(transfer)) return {};
  std::vector<Diagnostic> out;
  out.push_back(set_confidence(
      new_diagnostic(DiagnosticSeverity::Error,
                     fmt::format("USB transfer failed on {}", transfer.endpointLabel),
                     fmt::format("URB {} completed with status {}", transfer.urbId, *transfer.status),
                     "The host controller or class driver rejected the transfer or the device "
                     "returned an error.",
                     "Inspect the setup packet, endpoint state, device firmware logs, and recent "
                     "disconnect/reset events.",
                     {EvidenceRef{"packet", transfer.id}}),
      "usb.transfer.failed-completion", 0.9f));
  return out;
}

}  // namespace quillon
