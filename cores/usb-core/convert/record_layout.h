#pragma once
// Where a record's payload lies in its bytes, as a converter reads it from the
// link-type header while it fills the URB event in place. The payload is then
// copied into its own block, out of the file's bytes or of a record.
#include <cstddef>
#include <optional>
#include <string_view>

#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"

namespace quillon {

struct RecordLayout {
  std::size_t payload_offset = 0;
  std::size_t payload_length = 0;  // offset + length lie inside the record
  std::string_view link_speed;  // see ConvertedRecord
  std::size_t iso_offset = 0;   // where ConvertedRecord::usbmon_iso lies in the
  std::size_t iso_length = 0;   // record; none when the length is 0
  UsbmonHeaderFields header;    // see ConvertedRecord; the interface is set by the conversion
};

// Reads a record's header into `transfer` and returns where its payload lies,
// or nothing when the record is unreadable.
using LayoutReader = std::optional<RecordLayout> (*)(const CaptureRecordView& record, std::uint64_t record_number,
                                                     UsbTransfer& transfer);

// The event is built once, inside the result; the payload bytes are copied
// once, into a block of their exact size.
std::optional<ConvertedRecord> convert_copying(LayoutReader read, const CaptureRecordView& record,
                                               std::uint64_t record_number);

// The same for a record the caller gives up: its buffer is freed once the
// payload is copied out, and with it what usbmon_iso would show.
std::optional<ConvertedRecord> convert_taking(LayoutReader read, CaptureRecord&& record, std::uint64_t record_number);

}  // namespace quillon
