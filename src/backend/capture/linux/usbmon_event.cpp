/*
 * Turns one raw usbmon header and its data into a transfer by reading fields at fixed header
 * offsets. The data buffer is split before it is measured: a descriptor table at its front moves
 * to usbmonIso, and the rest becomes the payload. Nothing is kept between calls.
 */
#include "backend/capture/linux/usbmon_event.h"

#include "usb-core/bytes/byte_reader.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/convert/usbmon_record.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {

namespace {

// An unknown type character still yields an event, one that gets neither setup nor status below.
std::string_view event_type_text(std::uint8_t c) {
  switch (c) {
    case 'S': return kEventSubmission;
    case 'C': return kEventCallback;
    case 'E': return kEventSubmitError;
    default: return kEventOther;
  }
}

}  // namespace

std::uint32_t usbmon_captured_length(const UsbmonHeader& header) { return read_u32(header, 36).value_or(0); }

DecodedUsbmonEvent decode_usbmon_event(const UsbmonHeader& header, std::vector<std::uint8_t> data) {
  const ByteSpan h(header);
  DecodedUsbmonEvent out;
  UsbTransfer& t = out.transfer;

  const std::uint8_t type_char = header[8];
  const std::uint8_t transfer_code = header[9];
  t.eventType = std::string(event_type_text(type_char));
  t.transferType = transfer_type_from_code(transfer_code);

  // Bytes 40 to 47 are read as a setup packet only for a control submission whose flag at offset
  // 14 is zero.
  if (transfer_code == 2 && type_char == 'S' && header[14] == 0) t.setup = setup_from_bytes(h.subspan(40, 8));

  const UsbmonHeaderExtras extras = read_usbmon_header_extras(h);
  out.header = extras.fields;
  const std::uint64_t descriptors = extras.descriptorBytes;
  if (descriptors > data.size()) {
    data.clear();  // a table cut short: neither it nor the data is kept
  } else if (extras.keptLength != 0) {
    out.usbmonIso.reserve(extras.keptLength);
    out.usbmonIso.assign(h.begin() + kUsbmonKeptFieldsOffset, h.end());
    const auto table_end = data.begin() + static_cast<std::ptrdiff_t>(descriptors);
    // Copied before the erase, which shifts the data down: with 32 descriptor bytes in 100, 68
    // remain as payload.
    out.usbmonIso.insert(out.usbmonIso.end(), data.begin(), table_end);
    data.erase(data.begin(), table_end);
  }

  set_transfer_endpoint(t, header[10]);
  const std::uint16_t bus = read_u16(h, 12).value_or(0);
  const std::uint16_t address = header[11];
  t.bus = bus;
  t.address = address;
  t.deviceKey = device_key("linux", bus, address);

  const auto seconds = static_cast<std::int64_t>(read_u64(h, 16).value_or(0));
  const std::int32_t micros = read_i32(h, 24).value_or(0);
  t.timestamp = timestamp_of(seconds, micros);
  t.urbId = format_urb_id(read_u64(h, 0).value_or(0));
  // A submission has no result yet, so its status stays unset.
  if (type_char == 'C' || type_char == 'E') t.status = read_i32(h, 28).value_or(0);

  const std::uint32_t urb_length = read_u32(h, 32).value_or(0);
  t.requestedLength = urb_length;
  t.actualLength = urb_length;
  // Counted without the descriptor table, and before the move empties data.
  t.capturedLength = data.size();
  out.payload = std::move(data);
  return out;
}

}  // namespace quillon
