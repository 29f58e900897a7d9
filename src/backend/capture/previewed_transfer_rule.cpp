#include "backend/capture/previewed_transfer_rule.h"

#include <algorithm>

namespace quillon {

void set_payload_preview(PreviewedTransfer& out, const PayloadBytes& payload) {
  // The preview shows the payload's own block, and the rows paired from this
  // event share it.
  out.payloadPreview = PayloadPreview::of_payload(payload);
  out.payloadPreviewLength = std::min(payload.size(), kPayloadPreviewLimit);
  out.payloadTruncated = payload.size() > kPayloadPreviewLimit;
}

PreviewedTransfer make_previewed_transfer(UsbTransfer transfer, const PayloadBytes& payload) {
  PreviewedTransfer out;
  out.transfer = std::move(transfer);
  set_payload_preview(out, payload);
  return out;
}

}  // namespace quillon
