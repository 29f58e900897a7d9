#include "usb-core/convert/darwin_record.h"

#include "usb-core/convert/record_layout.h"
#include "usb-core/convert/transfer_fields.h"

namespace quillon {
namespace {

// The header as macOS writes it (all fields little-endian):
//   0 u16 version, 2 u8 header length, 3 u8 request type (0 submit, 1 complete),
//   4 u32 I/O length, 8 u32 I/O status, 12 u32 isochronous frame count,
//   16 u64 I/O id, 24 u32 location id (bus in the top byte), 28 u8 speed,
//   29 u8 device address, 30 u8 endpoint address, 31 u8 endpoint type;
// isochronous frames and padding follow up to the header length.
constexpr std::uint64_t kMinHeaderSize = 32;
constexpr std::uint64_t kSetupSize = 8;

// macOS numbers endpoint types control 0, isochronous 1, bulk 2, interrupt 3.
UsbTransferType darwin_transfer_type(std::uint8_t code) {
  switch (code) {
    case 0:
      return UsbTransferType::Control;
    case 1:
      return UsbTransferType::Isochronous;
    case 2:
      return UsbTransferType::Bulk;
    case 3:
      return UsbTransferType::Interrupt;
    default:
      return UsbTransferType::Unknown;
  }
}

// macOS numbers device speeds low 0, full 1, high 2, super 3, super+ 4; any
// other code says nothing we can show.
std::string_view darwin_speed_mbps(std::uint8_t code) {
  switch (code) {
    case 0:
      return "1.5";
    case 1:
      return "12";
    case 2:
      return "480";
    case 3:
      return "5000";
    case 4:
      return "10000";
    default:
      return {};
  }
}

std::optional<RecordLayout> read_layout(const CaptureRecordView& record, std::uint64_t record_number,
                                        UsbTransfer& transfer) {
  const ByteSpan data = record.data;
  if (data.size() < kMinHeaderSize) return std::nullopt;
  const std::uint8_t header_length = data[2];
  if (header_length < kMinHeaderSize || header_length > data.size()) return std::nullopt;

  transfer.id = numbered_id("pcap-darwin-", record_number);
  transfer.timestamp = record_timestamp(record);
  transfer.urbId = format_urb_id(*read_u64(data, 16));
  const bool submission = data[3] == 0;
  transfer.eventType = submission ? kEventSubmission : kEventCallback;
  if (!submission) transfer.status = *read_i32(data, 8);
  const std::uint16_t bus = static_cast<std::uint16_t>(*read_u32(data, 24) >> 24);
  const std::uint16_t device = data[29];
  transfer.bus = bus;
  transfer.address = device;
  transfer.deviceKey = device_key("macos", bus, device);
  set_transfer_endpoint(transfer, data[30]);
  transfer.transferType = darwin_transfer_type(data[31]);
  const std::uint64_t io_length = *read_u32(data, 4);

  std::size_t offset = header_length;
  std::size_t length = data.size() - offset;
  transfer.requestedLength = io_length;
  transfer.actualLength = io_length;
  if (submission && transfer.transferType == UsbTransferType::Control && length >= kSetupSize) {
    transfer.setup = setup_from_bytes(data.subspan(offset, kSetupSize));
    transfer.requestedLength = transfer.setup->wLength;
    offset += kSetupSize;
    length -= kSetupSize;
    transfer.actualLength = length;
  }
  return RecordLayout{offset, length, darwin_speed_mbps(data[28])};
}

}  // namespace

std::optional<ConvertedRecord> convert_darwin_usb_record(const CaptureRecordView& record, std::uint64_t record_number) {
  return convert_copying(read_layout, record, record_number);
}

std::optional<ConvertedRecord> convert_darwin_usb_record(const CaptureRecord& record, std::uint64_t record_number) {
  return convert_copying(read_layout, view_of(record), record_number);
}

std::optional<ConvertedRecord> convert_darwin_usb_record(CaptureRecord&& record, std::uint64_t record_number) {
  return convert_taking(read_layout, std::move(record), record_number);
}

}  // namespace quillon
