#include "usb-core/decoder/transfer_payload.h"

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/descriptor.h"

namespace quillon {

DecodedPayload decode_transfer_payload(const UsbTransfer& transfer, ByteView payload) {
  DecodedPayload result;
  if (auto node = decode_standard_descriptor(transfer, payload)) {
    result.descriptors.push_back(std::move(*node));
  }
  // Fixed order; the decoders' conditions exclude one another.
  for (auto decoder : {decode_hid_payload, decode_cdc_payload, decode_mass_storage_payload,
                       decode_uvc_payload}) {
    auto events = decoder(transfer, payload);
    for (auto& e : events) result.events.push_back(std::move(e));
  }
  return result;
}

}  // namespace quillon
