#pragma once
// Linux usbmon records: link type 220 (64-byte header, with isochronous
// descriptors) and link type 189 (the older 48-byte header).
#include <cstdint>
#include <optional>

#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"
#include "usb-core/records/usbmon_header.h"

namespace quillon {

// Where the bytes a usbmon record keeps whole (ConvertedRecord::usbmon_iso)
// start in its 64-byte header.
inline constexpr std::size_t kUsbmonKeptFieldsOffset = 40;

// What a 64-byte usbmon header says beyond the URB event, read alike from a
// capture file and from the kernel.
struct UsbmonHeaderExtras {
  UsbmonHeaderFields fields;  // from usbmon: data flag, transfer flags, interval
  // How many bytes from kUsbmonKeptFieldsOffset are kept whole: bytes 40 to
  // 63 and the packet descriptors of an isochronous record; bytes 40 to 63
  // alone of another whose interval or start frame does not fit `fields`;
  // none otherwise.
  std::size_t keptLength = 0;
  // An isochronous record's packet descriptors, which precede its data.
  std::uint64_t descriptorBytes = 0;
};

// `header` holds at least the 64 bytes of the header.
UsbmonHeaderExtras read_usbmon_header_extras(ByteSpan header);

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
