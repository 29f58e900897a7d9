/*
 * Converts Linux usbmon records with either a 48-byte or a 64-byte header into USB events. Each
 * public overload passes a layout reader to the shared copying or taking routine, which calls it
 * back to fill the transfer and then copies the payload from the range it returns. Both readers
 * check the record's size first, because the field reads after it are dereferenced unchecked. The
 * longer header also carries an interval, a start frame, transfer flags and isochronous
 * descriptors, which are gathered separately before the payload's place is worked out.
 */
#include "usb-core/convert/usbmon_record.h"

#include "usb-core/convert/record_layout.h"
#include "usb-core/convert/transfer_fields.h"

namespace quillon {
namespace {

constexpr std::uint64_t kLegacyHeaderSize = 48;
constexpr std::uint64_t kMmappedHeaderSize = 64;
constexpr std::uint64_t kIsoDescriptorSize = 16;
constexpr std::size_t kDataFlagOffset = 15;
// The four offsets from here on lie past the first 48 bytes, so they may be read only from the
// 64-byte header.
constexpr std::size_t kIntervalOffset = 48;
constexpr std::size_t kStartFrameOffset = 52;
constexpr std::size_t kTransferFlagsOffset = 56;
constexpr std::size_t kIsoDescriptorCountOffset = 60;

// The fields both header variants share in their first 48 bytes. The time
// fields at offsets 16 and 24 are deliberately not read: the record's capture
// time is the event's time.
void read_common_header(ByteSpan header, const CaptureRecordView& record, UsbTransfer& transfer) {
  transfer.timestamp = record_timestamp(record);
  transfer.urbId = format_urb_id(*read_u64(header, 0));
  const std::uint8_t event = header[8];
  switch (event) {
    case 'S':
      transfer.eventType = kEventSubmission;
      break;
    case 'C':
      transfer.eventType = kEventCallback;
      break;
    case 'E':
      transfer.eventType = kEventSubmitError;
      break;
    default:
      transfer.eventType = kEventOther;
      break;
  }
  transfer.transferType = transfer_type_from_code(header[9]);
  set_transfer_endpoint(transfer, header[10]);
  const std::uint16_t device = header[11];
  const std::uint16_t bus = *read_u16(header, 12);
  transfer.address = device;
  transfer.bus = bus;
  transfer.deviceKey = device_key("linux", bus, device);
  // A submission has no result yet, so its status stays unset.
  if (event == 'C' || event == 'E') transfer.status = *read_i32(header, 28);
  const std::uint32_t length = *read_u32(header, 32);
  transfer.requestedLength = length;
  transfer.actualLength = length;
  // Zero marks the eight setup bytes at offset 40 as present; with any other value they are left
  // unread.
  const bool setup_valid = header[14] == 0;
  if (event == 'S' && transfer.transferType == UsbTransferType::Control && setup_valid) {
    transfer.setup = setup_from_bytes(header.subspan(40, 8));
  }
}

// `start` must not exceed the record's size, or the unsigned subtraction wraps; both callers check
// this beforehand. With 180 bytes, start 96 and limit 100, 84 bytes are available and the payload
// length becomes 84.
RecordLayout layout_of(ByteSpan data, std::uint64_t start, std::uint64_t limit) {
  // The header may announce more than the record holds; keep what is there.
  const std::uint64_t available = data.size() - start;
  RecordLayout layout;
  layout.payload_offset = static_cast<std::size_t>(start);
  layout.payload_length = static_cast<std::size_t>(limit < available ? limit : available);
  return layout;
}

std::optional<RecordLayout> read_mmapped_layout(const CaptureRecordView& record, std::uint64_t record_number,
                                               UsbTransfer& transfer) {
  const ByteSpan data = record.data;
  if (data.size() < kMmappedHeaderSize) return std::nullopt;
  read_common_header(data, record, transfer);
  transfer.id = numbered_id("pcap-linux-", record_number);

  const std::uint64_t captured = *read_u32(data, 36);
  const UsbmonHeaderExtras extras = read_usbmon_header_extras(data);
  // The captured length counts an isochronous record's packet descriptors
  // before the data.
  const std::uint64_t descriptors = extras.descriptorBytes;
  // Keeps the subtraction below from wrapping and the payload start inside the record. It also
  // bounds the kept range, which ends where the descriptors end. Two descriptors take 32 bytes, so
  // the record needs at least 96; a captured length of 132 then leaves 100 payload bytes.
  if (captured < descriptors || data.size() < kMmappedHeaderSize + descriptors) return std::nullopt;
  RecordLayout layout = layout_of(data, kMmappedHeaderSize + descriptors, captured - descriptors);
  layout.header = extras.fields;
  // Not only isochronous records get here: an unusual interval or start frame keeps the header's
  // tail too, without descriptors.
  if (extras.keptLength != 0) {
    layout.iso_offset = kUsbmonKeptFieldsOffset;
    layout.iso_length = extras.keptLength;
  }
  return layout;
}

std::optional<RecordLayout> read_legacy_layout(const CaptureRecordView& record, std::uint64_t record_number,
                                              UsbTransfer& transfer) {
  const ByteSpan data = record.data;
  if (data.size() < kLegacyHeaderSize) return std::nullopt;
  read_common_header(data, record, transfer);
  transfer.id = numbered_id("pcap-linux-", record_number);
  // Data follows the 48 bytes directly, with no descriptors to subtract, and an overlong captured
  // length is cut to the record.
  RecordLayout layout = layout_of(data, kLegacyHeaderSize, *read_u32(data, 36));
  // The short header has no interval, start frame or transfer flags.
  layout.header.source = UsbmonHeaderFields::kFromUsbmon;
  layout.header.dataFlag = data[kDataFlagOffset];
  return layout;
}

}  // namespace

// `header` must hold at least 64 bytes. The descriptor size returned comes from the header's own
// count and is not checked against the record here; that is left to the caller.
UsbmonHeaderExtras read_usbmon_header_extras(ByteSpan header) {
  UsbmonHeaderExtras out;
  out.fields.source = UsbmonHeaderFields::kFromUsbmon;
  out.fields.dataFlag = header[kDataFlagOffset];
  out.fields.transferFlags = *read_u32(header, kTransferFlagsOffset);
  const std::uint32_t interval = *read_u32(header, kIntervalOffset);
  // Only the low 16 bits fit: 0x10001 becomes 1, which is why larger values also set keptLength
  // below.
  out.fields.interval = static_cast<std::uint16_t>(interval);
  const std::size_t fields = static_cast<std::size_t>(kMmappedHeaderSize - kUsbmonKeptFieldsOffset);
  if (transfer_type_from_code(header[9]) == UsbTransferType::Isochronous) {
    // Widened before multiplying, since a count of 0x10000000 times 16 would wrap to 0 in 32 bits.
    out.descriptorBytes = std::uint64_t{*read_u32(header, kIsoDescriptorCountOffset)} * kIsoDescriptorSize;
    out.keptLength = fields + static_cast<std::size_t>(out.descriptorBytes);
  } else if (interval > 0xFFFF || *read_u32(header, kStartFrameOffset) != 0) {
    out.keptLength = fields;  // rare values: the header's tail is kept whole instead
  }
  return out;
}

std::optional<ConvertedRecord> convert_usbmon_mmapped_record(const CaptureRecordView& record,
                                                             std::uint64_t record_number) {
  return convert_copying(read_mmapped_layout, record, record_number);
}

std::optional<ConvertedRecord> convert_usbmon_mmapped_record(const CaptureRecord& record, std::uint64_t record_number) {
  return convert_copying(read_mmapped_layout, view_of(record), record_number);
}

std::optional<ConvertedRecord> convert_usbmon_mmapped_record(CaptureRecord&& record, std::uint64_t record_number) {
  return convert_taking(read_mmapped_layout, std::move(record), record_number);
}

std::optional<ConvertedRecord> convert_usbmon_record(const CaptureRecordView& record, std::uint64_t record_number) {
  return convert_copying(read_legacy_layout, record, record_number);
}

std::optional<ConvertedRecord> convert_usbmon_record(const CaptureRecord& record, std::uint64_t record_number) {
  return convert_copying(read_legacy_layout, view_of(record), record_number);
}

// The short-header reader sets no isochronous range, so giving up the record loses nothing from
// the result.
std::optional<ConvertedRecord> convert_usbmon_record(CaptureRecord&& record, std::uint64_t record_number) {
  return convert_taking(read_legacy_layout, std::move(record), record_number);
}

}  // namespace quillon
