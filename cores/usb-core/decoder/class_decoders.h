#pragma once
// Class decoders for the traffic engineers most often debug: HID boot
// keyboards and mice, CDC-ACM serial ports, mass storage (bulk-only transport)
// and UVC payload headers. Each gives at most one event per transfer and only
// when its own rules say the payload belongs to it.
#include <vector>

#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

std::vector<DecodedEvent> decode_hid_payload(const UsbTransfer& transfer, ByteView payload);
std::vector<DecodedEvent> decode_cdc_payload(const UsbTransfer& transfer, ByteView payload);
std::vector<DecodedEvent> decode_mass_storage_payload(const UsbTransfer& transfer, ByteView payload);
std::vector<DecodedEvent> decode_uvc_payload(const UsbTransfer& transfer, ByteView payload);

// The same decoders appending their event, if any, to `out`: the entry point
// collects into one list instead of building a list per decoder and event.
void append_hid_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);
void append_cdc_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);
void append_mass_storage_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);
void append_uvc_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);

// The name of a SCSI command a mass-storage CBW carries, or null for an
// opcode without one.
const char* scsi_command_name(std::uint8_t opcode);

}  // namespace quillon
