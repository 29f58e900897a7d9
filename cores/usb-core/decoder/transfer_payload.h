#pragma once
// The one entry into the USB decoders: every URB event the capture sources
// take in goes through here with its captured payload (possibly empty).
#include <vector>

#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

struct DecodedPayload {
  std::vector<UsbDescriptorNode> descriptors;  // zero or one
  std::vector<DecodedEvent> events;            // zero or one
};

DecodedPayload decode_transfer_payload(const UsbTransfer& transfer, ByteView payload);

}  // namespace quillon
