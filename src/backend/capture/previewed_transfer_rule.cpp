#include "backend/capture/previewed_transfer_rule.h"

#include "usb-core/text/payload_text.h"

namespace quillon {

void set_payload_preview(PreviewedTransfer& out, std::span<const std::uint8_t> payload) {
  const auto shown = payload.first(payload.size() < kPayloadPreviewLimit ? payload.size() : kPayloadPreviewLimit);
  // Straight into the shared texts: the rows paired from this event share them.
  out.payloadPreviewHex = SharedText::build(payload_hex_preview_size(shown.size()),
                                            [shown](char* p) { write_payload_hex_preview(p, shown); });
  out.payloadPreviewAscii =
      SharedText::build(shown.size(), [shown](char* p) { write_payload_ascii_preview(p, shown); });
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
