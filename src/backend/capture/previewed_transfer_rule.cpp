#include "backend/capture/previewed_transfer_rule.h"

#include "usb-core/text/payload_text.h"

namespace quillon {

PreviewedTransfer make_previewed_transfer(UsbTransfer transfer, std::span<const std::uint8_t> payload) {
  const auto shown = payload.first(payload.size() < kPayloadPreviewLimit ? payload.size() : kPayloadPreviewLimit);
  PreviewedTransfer out;
  out.transfer = std::move(transfer);
  out.payloadPreviewHex = format_payload_hex_preview(shown);
  out.payloadPreviewAscii = format_payload_ascii_preview(shown);
  out.payloadPreviewLength = shown.size();
  out.payloadTruncated = payload.size() > kPayloadPreviewLimit;
  return out;
}

}  // namespace quillon
