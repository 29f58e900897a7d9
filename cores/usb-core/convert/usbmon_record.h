#pragma once
// Linux usbmon records: link type 220 (64-byte header, with isochronous
// descriptors) and link type 189 (the older 48-byte header).
#include <cstdint>
#include <optional>

#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"

namespace quillon {

// Link type 220; nothing when the record is too short for its header (and, for
// isochronous transfers, for its isochronous descriptors). The view overload
// copies only the payload bytes; the overload taking the record by value
// frees its buffer once the payload is copied out.
std::optional<ConvertedRecord> convert_usbmon_mmapped_record(const CaptureRecordView& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_usbmon_mmapped_record(const CaptureRecord& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_usbmon_mmapped_record(CaptureRecord&& record, std::uint64_t record_number);

// Link type 189; nothing when the record is shorter than 48 bytes.
std::optional<ConvertedRecord> convert_usbmon_record(const CaptureRecordView& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_usbmon_record(const CaptureRecord& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_usbmon_record(CaptureRecord&& record, std::uint64_t record_number);

}  // namespace quillon
