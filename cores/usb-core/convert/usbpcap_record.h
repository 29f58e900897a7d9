#pragma once
// Windows USBPcap records (link type 249).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/convert/capture_record.h"
#include "usb-core/convert/converted_record.h"

namespace quillon {

// Nothing when the record is shorter than the 27-byte header, when its header
// length is out of range, or for a control record without a stage byte. The
// view overload copies only the payload bytes; the overload taking the record
// by value frees its buffer once the payload is copied out.
std::optional<ConvertedRecord> convert_usbpcap_record(const CaptureRecordView& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_usbpcap_record(const CaptureRecord& record, std::uint64_t record_number);
std::optional<ConvertedRecord> convert_usbpcap_record(CaptureRecord&& record, std::uint64_t record_number);

// What a record that carries no transfer stands for (transfer type 0xFE, an
// IRP of the stack such as an aborted pipe, or 0xFF, a URB function USBPcap
// does not decode), named by its URB function, e.g.
// "URB_FUNCTION_ABORT_PIPE (0x0002)"; nothing for a transfer record.
std::optional<std::string> usbpcap_non_transfer_text(const CaptureRecordView& record);

// Whether a text usbpcap_non_transfer_text made (or one that begins with it)
// names an operation that clears a halted endpoint, as CLEAR_FEATURE
// (ENDPOINT_HALT) does: URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL (0x001E,
// also called RESET_PIPE) and URB_FUNCTION_SYNC_CLEAR_STALL (0x0031).
bool usbpcap_text_clears_stall(std::string_view text);

}  // namespace quillon
