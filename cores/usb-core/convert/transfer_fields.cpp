#include "usb-core/convert/transfer_fields.h"

#include <algorithm>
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

SharedText format_urb_id(std::uint64_t id) {
  char buffer[16];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, id, 16).ptr;
  return SharedText(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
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

SharedText record_timestamp(const CaptureRecordView& record) {
  char buffer[kRfc3339MicrosSize];
  return SharedText(std::string_view(buffer, format_rfc3339_micros(buffer, record.ts_sec, record.ts_usec)));
}

namespace {
// Writes `value` in decimal at `out`; returns the end.
char* put_decimal(char* out, std::uint64_t value) { return std::to_chars(out, out + 20, value).ptr; }
}  // namespace

// Both build their text on the stack and size the string exactly once, so
// that short keys and ids stay inside the string's own storage instead of
// costing a heap block per event.
std::string device_key(std::string_view platform, std::uint32_t bus, std::uint32_t address) {
  char numbers[2 * 20 + 2];
  char* end = numbers;
  *end++ = ':';
  end = put_decimal(end, bus);
  *end++ = ':';
  end = put_decimal(end, address);
  const auto count = static_cast<std::size_t>(end - numbers);
  std::string key(platform.size() + count, '\0');
  std::copy(platform.begin(), platform.end(), key.begin());
  std::copy(numbers, end, key.begin() + static_cast<std::ptrdiff_t>(platform.size()));
  return key;
}

std::string numbered_id(std::string_view prefix, std::uint64_t number) {
  char digits[20];
  const auto count = static_cast<std::size_t>(put_decimal(digits, number) - digits);
  std::string id(prefix.size() + count, '\0');
  std::copy(prefix.begin(), prefix.end(), id.begin());
  std::copy(digits, digits + count, id.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  return id;
}

}  // namespace quillon
