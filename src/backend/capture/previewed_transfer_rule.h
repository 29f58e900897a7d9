#pragma once
// How every capture source turns a transfer and its payload into the form the
// session model holds: previews of at most the first 96 payload bytes.
#include <cstdint>
#include <span>

#include "domain/previewed_transfer.h"

namespace quillon {

// Sets the preview fields of `out` from the transfer's payload.
void set_payload_preview(PreviewedTransfer& out, std::span<const std::uint8_t> payload);

PreviewedTransfer make_previewed_transfer(UsbTransfer transfer, std::span<const std::uint8_t> payload);

}  // namespace quillon
