#pragma once
// macOS USB records (link type 266).
#include <cstdint>
#include <optional>

#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"

namespace quillon {

// Nothing when the record is shorter than the 32-byte header or its header
// length is below 32 or beyond the record. The view overload copies only
// the payload bytes; the overload taking the record by value frees its
// buffer once the payload is copied out.
std::optional<ConvertedRecord> convert_darwin_usb_record(const CaptureRecordView& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_darwin_usb_record(const CaptureRecord& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_darwin_usb_record(CaptureRecord&& record, std::uint64_t record_number);

}  // namespace quillon
