#pragma once
// Field conventions shared by the link-type converters.
#include <cstdint>
#include <string>
#include <string_view>

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/capture_record.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/shared_text.h"

namespace quillon {

// 0 isochronous, 1 interrupt, 2 control, 3 bulk, anything else unknown.
UsbTransferType transfer_type_from_code(std::uint8_t code);

// Lower-case hexadecimal without prefix or leading zeros ("0" for zero).
CompactUrbId format_urb_id(std::uint64_t id);

// Endpoint number with the direction bit (byte & 0x8F), the direction from
// bit 7 and the endpoint's label.
void set_transfer_endpoint(UsbTransfer& transfer, std::uint8_t endpoint_byte);

// The setup packet of eight bytes laid out as on the wire; `bytes` holds at least 8.
UsbSetupPacket setup_from_bytes(ByteSpan bytes);

// RFC 3339 time of the record's capture time (never of header time fields).
CompactTimestamp record_timestamp(const CaptureRecordView& record);

// "{platform}:{bus}:{address}", e.g. "linux:1:7".
SharedText device_key(std::string_view platform, std::uint32_t bus, std::uint32_t address);

// `prefix` followed by `number` in decimal.
std::string numbered_id(std::string_view prefix, std::uint64_t number);

}  // namespace quillon
