#include "usb-core/convert/usbpcap_record.h"

#include "usb-core/convert/record_layout.h"
#include "usb-core/convert/transfer_fields.h"

namespace quillon {
namespace {

constexpr std::uint64_t kBaseHeaderSize = 27;
constexpr std::uint8_t kSetupStage = 0;
constexpr std::uint64_t kSetupSize = 8;

std::optional<RecordLayout> read_layout(const CaptureRecordView& record, std::uint64_t record_number,
                                        UsbTransfer& transfer) {
  const ByteSpan data = record.data;
  if (data.size() < kBaseHeaderSize) return std::nullopt;
  const std::uint16_t header_length = *read_u16(data, 0);
  if (header_length < kBaseHeaderSize || header_length > data.size()) return std::nullopt;

  transfer.id = numbered_id("pcap-", record_number);
  transfer.timestamp = record_timestamp(record);
  transfer.urbId = format_urb_id(*read_u64(data, 2));
  const bool completion = (data[16] & 0x01) != 0;
  transfer.eventType = completion ? kEventCallback : kEventSubmission;
  if (completion) transfer.status = *read_i32(data, 10);
  const std::uint16_t bus = *read_u16(data, 17);
  const std::uint16_t device = *read_u16(data, 19);
  transfer.bus = bus;
  transfer.address = device;
  transfer.deviceKey = device_key("windows", bus, device);
  set_transfer_endpoint(transfer, data[21]);
  transfer.transferType = transfer_type_from_code(data[22]);
  const std::uint64_t data_length = *read_u32(data, 23);

  // The data after the header, at most what the header announces.
  std::size_t offset = header_length;
  std::size_t length = data.size() - offset;
  if (length > data_length) length = static_cast<std::size_t>(data_length);
  const std::uint64_t after_setup = data_length >= kSetupSize ? data_length - kSetupSize : 0;

  transfer.requestedLength = data_length;
  transfer.actualLength = data_length;
  if (transfer.transferType == UsbTransferType::Control) {
    if (header_length == kBaseHeaderSize) return std::nullopt;  // no stage byte
    if (data[27] == kSetupStage) {
      if (length >= kSetupSize) {
        transfer.setup = setup_from_bytes(data.subspan(offset, kSetupSize));
        transfer.requestedLength = transfer.setup->wLength;
        offset += kSetupSize;
        length -= kSetupSize;
      } else {
        transfer.requestedLength = after_setup;
      }
      transfer.actualLength = after_setup;
    }
  }
  return RecordLayout{offset, length};
}

}  // namespace

std::optional<ConvertedRecord> convert_usbpcap_record(const CaptureRecordView& record, std::uint64_t record_number) {
  return convert_copying(read_layout, record, record_number);
}

std::optional<ConvertedRecord> convert_usbpcap_record(const CaptureRecord& record, std::uint64_t record_number) {
  return convert_copying(read_layout, view_of(record), record_number);
}

std::optional<ConvertedRecord> convert_usbpcap_record(CaptureRecord&& record, std::uint64_t record_number) {
  return convert_taking(read_layout, std::move(record), record_number);
}

}  // namespace quillon
