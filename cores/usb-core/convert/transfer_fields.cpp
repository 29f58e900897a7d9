#include "usb-core/convert/transfer_fields.h"

#include <algorithm>
#include <array>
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

CompactUrbId format_urb_id(std::uint64_t id) { return urb_id_of(id); }

void set_transfer_endpoint(UsbTransfer& transfer, std::uint8_t endpoint_byte) {
  transfer.endpoint = static_cast<std::uint8_t>(endpoint_byte & 0x8F);
  transfer.direction = (endpoint_byte & 0x80) ? UsbDirection::In : UsbDirection::Out;
  // The label depends on the endpoint byte alone: build each one once per
  // thread and hand out copies that share it.
  thread_local std::array<SharedText, 256> labels;
  SharedText& label = labels[transfer.endpoint];
  if (label.empty()) label = format_endpoint_label(transfer.endpoint, transfer.direction);
  transfer.endpointLabel = label;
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

CompactTimestamp record_timestamp(const CaptureRecordView& record) {
  return timestamp_of(record.ts_sec, record.ts_usec);
}

namespace {
// Writes `value` in decimal at `out`; returns the end.
char* put_decimal(char* out, std::uint64_t value) { return std::to_chars(out, out + 20, value).ptr; }
}  // namespace

SharedText device_key(std::string_view platform, std::uint32_t bus, std::uint32_t address) {
  char numbers[2 * 20 + 2];
  char* end = numbers;
  *end++ = ':';
  end = put_decimal(end, bus);
  *end++ = ':';
  end = put_decimal(end, address);
  const std::string_view suffix(numbers, static_cast<std::size_t>(end - numbers));
  // A capture names few devices: keep the last keys built on this thread and
  // hand out copies of them, so that an event only bumps a count.
  thread_local RecentTexts<8> recent;
  return recent.get(
      [&](std::string_view text) {
        return text.size() == platform.size() + suffix.size() && text.starts_with(platform) && text.ends_with(suffix);
      },
      [&] {
        return SharedText::build(platform.size() + suffix.size(), [&](char* out) {
          std::copy(suffix.begin(), suffix.end(), std::copy(platform.begin(), platform.end(), out));
        });
      });
}

// Builds the text on the stack and sizes the string exactly once, so that
// short ids stay inside the string's own storage.

std::string numbered_id(std::string_view prefix, std::uint64_t number) {
  char digits[20];
  const auto count = static_cast<std::size_t>(put_decimal(digits, number) - digits);
  std::string id(prefix.size() + count, '\0');
  std::copy(prefix.begin(), prefix.end(), id.begin());
  std::copy(digits, digits + count, id.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
  return id;
}

}  // namespace quillon
