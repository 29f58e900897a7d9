#include "usb-core/convert/usbpcap_record.h"

#include "usb-core/convert/transfer_fields.h"

namespace quillon {
namespace {
constexpr std::uint64_t kBaseHeaderSize = 27;
constexpr std::uint8_t kSetupStage = 0;
constexpr std::uint64_t kSetupSize = 8;
}  // namespace

std::optional<ConvertedRecord> convert_usbpcap_record(const CaptureRecord& record, std::uint64_t record_number) {
  const ByteSpan data(record.data);
  if (data.size() < kBaseHeaderSize) return std::nullopt;
  const std::uint16_t header_length = *read_u16(data, 0);
  if (header_length < kBaseHeaderSize || header_length > data.size()) return std::nullopt;

  UsbTransfer transfer;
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
  transfer.deviceKey = "windows:" + std::to_string(bus) + ":" + std::to_string(device);
  set_transfer_endpoint(transfer, data[21]);
  transfer.transferType = transfer_type_from_code(data[22]);
  const std::uint64_t data_length = *read_u32(data, 23);

  // The data after the header, at most what the header announces.
  ByteSpan payload = data.subspan(header_length);
  if (payload.size() > data_length) payload = payload.first(static_cast<std::size_t>(data_length));
  const std::uint64_t after_setup = data_length >= kSetupSize ? data_length - kSetupSize : 0;

  transfer.requestedLength = data_length;
  transfer.actualLength = data_length;
  if (transfer.transferType == UsbTransferType::Control) {
    if (header_length == kBaseHeaderSize) return std::nullopt;  // no stage byte
    if (data[27] == kSetupStage) {
      if (payload.size() >= kSetupSize) {
        transfer.setup = setup_from_bytes(payload);
        transfer.requestedLength = transfer.setup->wLength;
        payload = payload.subspan(kSetupSize);
      } else {
        transfer.requestedLength = after_setup;
      }
      transfer.actualLength = after_setup;
    }
  }

  ConvertedRecord out;
  out.payload.assign(payload.begin(), payload.end());
  transfer.capturedLength = out.payload.size();
  out.transfer = std::move(transfer);
  return out;
}

}  // namespace quillon
