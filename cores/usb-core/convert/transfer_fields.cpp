#include "usb-core/convert/transfer_fields.h"

#include <charconv>

#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {

UsbTransferType transfer_type_from_code(std::uint8_t code) {
  switch (code) {
    case 0:
      return UsbTransferType::Isochronous;
    case 1:
      return UsbTransferType::Interrupt;
    case 2:
      return UsbTransferType::Control;
    case 3:
      return UsbTransferType::Bulk;
    default:
      return UsbTransferType::Unknown;
  }
}

std::string format_urb_id(std::uint64_t id) {
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, id, 16).ptr;
  return std::string(buffer, end);
}

void set_transfer_endpoint(UsbTransfer& transfer, std::uint8_t endpoint_byte) {
  transfer.endpoint = static_cast<std::uint8_t>(endpoint_byte & 0x8F);
  transfer.direction = (endpoint_byte & 0x80) ? UsbDirection::In : UsbDirection::Out;
  transfer.endpointLabel = format_endpoint_label(transfer.endpoint, transfer.direction);
}

UsbSetupPacket setup_from_bytes(ByteSpan bytes) {
  UsbSetupPacket setup;
  setup.bmRequestType = bytes[0];
  setup.bRequest = bytes[1];
  setup.wValue = *read_u16(bytes, 2);
  setup.wIndex = *read_u16(bytes, 4);
  setup.wLength = *read_u16(bytes, 6);
  return setup;
}

std::string record_timestamp(const CaptureRecord& record) {
  return format_rfc3339_micros(record.ts_sec, record.ts_usec);
}

namespace {
void append_decimal(std::string& out, std::uint64_t value) {
  char digits[20];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}
}  // namespace

std::string device_key(std::string_view platform, std::uint32_t bus, std::uint32_t address) {
  std::string key;
  key.reserve(platform.size() + 12);
  key.append(platform);
  key.push_back(':');
  append_decimal(key, bus);
  key.push_back(':');
  append_decimal(key, address);
  return key;
}

std::string numbered_id(std::string_view prefix, std::uint64_t number) {
  std::string id;
  id.reserve(prefix.size() + 20);
  id.append(prefix);
  append_decimal(id, number);
  return id;
}

}  // namespace quillon
