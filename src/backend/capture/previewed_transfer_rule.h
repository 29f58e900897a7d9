#pragma once
// How every capture source turns a transfer and its payload into the form the
// session model holds: previews of at most the first 96 payload bytes.
#include <cstdint>

#include "domain/previewed_transfer.h"
#include "usb-core/bytes/payload_bytes.h"

namespace quillon {

// Sets the preview fields of `out` from the transfer's payload.
void set_payload_preview(PreviewedTransfer& out, const PayloadBytes& payload);

PreviewedTransfer make_previewed_transfer(UsbTransfer transfer, const PayloadBytes& payload);

}  // namespace quillon
