#include "domain/transaction/control_requests.h"

#include "usb-core/decoder/descriptor.h"

namespace quillon {
namespace {

constexpr std::uint8_t kStringDescriptor = 3;

}  // namespace

std::optional<OpenControlRequest> OpenControlRequests::follow_control(const UsbTransfer& transfer,
                                                                      std::uint32_t interface,
                                                                      std::optional<std::int64_t> submitted_us) {
  // Requests without a URB id cannot be told apart, and pairing joins none.
  if (transfer.urbId.empty()) return std::nullopt;
  if (transfer.setup) {
    if (transfer.eventType == kEventSubmission) {
      open_.insert_or_assign(pipe_urb(transfer, interface), OpenControlRequest{*transfer.setup, submitted_us});
    } else if (is_completion_record(transfer) && !open_.empty()) {
      open_.erase(pipe_urb(transfer, interface));
    }
    return std::nullopt;
  }
  if (open_.empty()) return std::nullopt;
  const auto it = open_.find(pipe_urb(transfer, interface));
  if (it == open_.end()) return std::nullopt;
  const OpenControlRequest request = it->second;
  // A Windows data stage the host sends comes before the completion: the
  // request stays open for it.
  if (is_completion_record(transfer)) open_.erase(it);
  return request;
}

void detail::settle_descriptors_by_request(std::vector<UsbDescriptorNode>& descriptors, const UsbTransfer& transfer,
                                           const std::optional<OpenControlRequest>& request, ByteView payload) {
  const UsbSetupPacket* setup = transfer.setup ? &*transfer.setup : request ? &request->setup : nullptr;
  if (setup == nullptr) return;  // asked before the capture began: read as it reads
  if (!setup_asks_for_descriptor(*setup)) {
    descriptors.clear();
    return;
  }
  if ((setup->wValue >> 8) != kStringDescriptor) return;
  for (UsbDescriptorNode& node : descriptors) {
    if (node.kind != "string-descriptor") continue;
    note_string_descriptor_request(node, static_cast<std::uint8_t>(setup->wValue & 0xFF), setup->wIndex, payload);
  }
}

}  // namespace quillon
