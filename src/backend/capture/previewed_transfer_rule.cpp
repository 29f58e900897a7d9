#include "backend/capture/previewed_transfer_rule.h"

namespace quillon {

void set_payload_preview(PreviewedTransfer& out, std::span<const std::uint8_t> payload) {
  const auto shown = payload.first(payload.size() < kPayloadPreviewLimit ? payload.size() : kPayloadPreviewLimit);
  // The rows paired from this event share its preview.
  out.payloadPreview = PayloadPreview(shown);
  out.payloadPreviewLength = shown.size();
  out.payloadTruncated = payload.size() > kPayloadPreviewLimit;
}

PreviewedTransfer make_previewed_transfer(UsbTransfer transfer, std::span<const std::uint8_t> payload) {
  PreviewedTransfer out;
  out.transfer = std::move(transfer);
  set_payload_preview(out, payload);
  return out;
}

}  // namespace quillon
