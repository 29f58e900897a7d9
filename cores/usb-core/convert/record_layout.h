#pragma once
// What a converter reads from a record's link-type header: the URB event and
// where its payload lies in the record's bytes. The payload is then either
// copied out of a record the caller keeps, or taken over from a record the
// caller gives up, so an import moves each payload's bytes only within the
// buffer the reader already filled.
#include <cstddef>

#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"

namespace quillon {

struct RecordLayout {
  UsbTransfer transfer;  // capturedLength is set from payload_length
  std::size_t payload_offset = 0;
  std::size_t payload_length = 0;  // offset + length lie inside the record
};

// Copies the payload bytes out of the record, once, into a buffer of their exact size.
ConvertedRecord copy_payload(const CaptureRecordView& record, RecordLayout layout);

// Reuses the record's buffer for the payload: the header bytes are dropped
// from its front.
ConvertedRecord take_payload(CaptureRecord&& record, RecordLayout layout);

}  // namespace quillon
