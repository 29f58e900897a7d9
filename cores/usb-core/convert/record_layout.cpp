#include "usb-core/convert/record_layout.h"

#include <cstring>

namespace quillon {

ConvertedRecord copy_payload(const CaptureRecordView& record, RecordLayout layout) {
  ConvertedRecord out;
  const ByteSpan payload = record.data.subspan(layout.payload_offset, layout.payload_length);
  out.payload.assign(payload.begin(), payload.end());
  layout.transfer.capturedLength = layout.payload_length;
  out.transfer = std::move(layout.transfer);
  return out;
}

ConvertedRecord take_payload(CaptureRecord&& record, RecordLayout layout) {
  ConvertedRecord out;
  if (layout.payload_length > 0) {
    std::vector<std::uint8_t>& bytes = record.data;
    std::memmove(bytes.data(), bytes.data() + layout.payload_offset, layout.payload_length);
    bytes.resize(layout.payload_length);
    out.payload = std::move(bytes);
  }
  std::vector<std::uint8_t>().swap(record.data);
  layout.transfer.capturedLength = layout.payload_length;
  out.transfer = std::move(layout.transfer);
  return out;
}

}  // namespace quillon
