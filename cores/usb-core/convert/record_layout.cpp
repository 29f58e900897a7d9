/*
 * Runs a link-type reader over one record and turns the offsets it returns into a finished result,
 * either leaving the record intact or emptying it afterwards.
 */
#include "usb-core/convert/record_layout.h"

namespace quillon {

std::optional<ConvertedRecord> convert_copying(LayoutReader read, const CaptureRecordView& record,
                                               std::uint64_t record_number) {
  // The reader fills the transfer inside the result, so a failed read may leave it half filled;
  // returning nothing discards it.
  std::optional<ConvertedRecord> out(std::in_place);
  const auto layout = read(record, record_number, out->transfer);
  if (!layout) return std::nullopt;
  if (layout->iso_length != 0) out->usbmon_iso = record.data.subspan(layout->iso_offset, layout->iso_length);
  const ByteSpan payload = record.data.subspan(layout->payload_offset, layout->payload_length);
  out->payload = PayloadBytes(payload);
  out->transfer.capturedLength = layout->payload_length;
  out->link_speed = layout->link_speed;
  out->header = layout->header;
  out->header.set_interface(record.interface_id);
  return out;
}

std::optional<ConvertedRecord> convert_taking(LayoutReader read, CaptureRecord&& record, std::uint64_t record_number) {
  std::optional<ConvertedRecord> out = convert_copying(read, view_of(record), record_number);
  if (!out) return out;
  // The record's bytes go now: nothing may point into them.
  out->usbmon_iso = {};
  // Swapping with an empty vector releases the allocation itself; clear() would keep the capacity.
  std::vector<std::uint8_t>().swap(record.data);
  return out;
}

}  // namespace quillon
