#include "usb-core/decoder/transfer_payload.h"

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/descriptor.h"

namespace quillon {

DecodedPayload decode_transfer_payload(const UsbTransfer& transfer, ByteView payload) {
  DecodedPayload result;
  if (auto node = decode_standard_descriptor(transfer, payload)) {
    result.descriptors.push_back(std::move(*node));
  }
  // The class decoders run in the fixed order HID, CDC, mass storage, UVC and
  // each accepts only its own transfer types, so only the decoders of this
  // transfer's type are asked; their conditions exclude one another.
  switch (transfer.transferType) {
    case UsbTransferType::Interrupt:
      append_hid_events(transfer, payload, result.events);
      break;
    case UsbTransferType::Control:
      append_cdc_events(transfer, payload, result.events);
      break;
    case UsbTransferType::Bulk:
      append_cdc_events(transfer, payload, result.events);
      append_mass_storage_events(transfer, payload, result.events);
      break;
    case UsbTransferType::Isochronous:
      append_uvc_events(transfer, payload, result.events);
      break;
    case UsbTransferType::Unknown:
      break;
  }
  return result;
}

}  // namespace quillon
