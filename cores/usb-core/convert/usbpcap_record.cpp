/*
 * Turns USBPcap capture records into the converter's common transfer records, and names the stack
 * operations in records that carry no transfer. Each conversion overload hands read_layout to a
 * shared helper, which gets back the filled transfer fields and the place of the payload within
 * the record. Non-transfer records take a separate path: their URB function code is looked up in a
 * table and put into a text, which a later check recognises by its beginning.
 */
#include "usb-core/convert/usbpcap_record.h"

#include <cstdio>
#include <string_view>

#include "usb-core/convert/record_layout.h"
#include "usb-core/convert/transfer_fields.h"

namespace quillon {
namespace {

constexpr std::uint64_t kBaseHeaderSize = 27;
// Values of the stage byte at offset 27, which a control record has right after the base header.
constexpr std::uint8_t kSetupStage = 0;
constexpr std::uint8_t kStatusStage = 2;
constexpr std::uint64_t kSetupSize = 8;

// Fills `transfer` from the fixed header offsets and returns where the payload lies, or nothing
// for a malformed record. The fixed fields all end by byte 27, so the size check at the top is
// what allows the reads below to be dereferenced unchecked.
std::optional<RecordLayout> read_layout(const CaptureRecordView& record, std::uint64_t record_number,
                                        UsbTransfer& transfer) {
  const ByteSpan data = record.data;
  if (data.size() < kBaseHeaderSize) return std::nullopt;
  const std::uint16_t header_length = *read_u16(data, 0);
  // The upper bound keeps the later `data.size() - offset` from wrapping below zero.
  if (header_length < kBaseHeaderSize || header_length > data.size()) return std::nullopt;

  transfer.id = numbered_id("pcap-", record_number);
  transfer.timestamp = record_timestamp(record);
  transfer.urbId = format_urb_id(*read_u64(data, 2));
  const bool completion = (data[16] & 0x01) != 0;
  transfer.eventType = completion ? kEventCallback : kEventSubmission;
  // A status is set only for a completion; a submission has no result yet.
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
  // A capture can hold fewer bytes than announced, or more. With a 27-byte header in a 91-byte
  // record, 64 bytes remain: an announced 512 keeps all 64, an announced 10 keeps 10.
  if (length > data_length) length = static_cast<std::size_t>(data_length);
  // Clamped because the subtraction is unsigned: an announced length of 5 gives 0, not a huge
  // number.
  const std::uint64_t after_setup = data_length >= kSetupSize ? data_length - kSetupSize : 0;

  transfer.requestedLength = data_length;
  transfer.actualLength = data_length;
  RecordLayout layout{offset, length, {}};  // the header has no speed
  if (transfer.transferType == UsbTransferType::Control) {
    // Past this check the header is at least 28 bytes and lies within the record, so data[27] is
    // readable and is not payload.
    if (header_length == kBaseHeaderSize) return std::nullopt;  // no stage byte
    // The two constants differ: the first is USBPcap's stage byte, the second the mark stored in
    // the converted header fields.
    if (completion && data[27] == kStatusStage) layout.header.source = UsbmonHeaderFields::kStatusStage;
    if (data[27] == kSetupStage) {
      if (length >= kSetupSize) {
        transfer.setup = setup_from_bytes(data.subspan(offset, kSetupSize));
        // The announced length covers the setup bytes, so the request's size comes from wLength. A
        // request for 18 bytes announced as 8 gives requestedLength 18, actualLength 0 and an
        // empty payload.
        transfer.requestedLength = transfer.setup->wLength;
        // Older USBPcap versions record every setup stage on endpoint 0x00;
        // the request's own direction bit says which way its data stage goes.
        set_transfer_endpoint(transfer,
                              static_cast<std::uint8_t>((data[21] & 0x0F) | (transfer.setup->bmRequestType & 0x80)));
        // Steps over the setup packet, already decoded above, so that the payload holds data-stage
        // bytes alone.
        layout.payload_offset += kSetupSize;
        layout.payload_length -= kSetupSize;
      } else {
        // The setup packet was cut short, so wLength is unreadable and the announced length stands
        // in for it.
        transfer.requestedLength = after_setup;
      }
      transfer.actualLength = after_setup;
    }
  }
  return layout;
}

// URB function codes of the Windows USB stack (usb.h), by value.
struct UrbFunction {
  std::uint16_t code;
  std::string_view name;
};

// Names omit the URB_FUNCTION_ prefix, which is added when the text is built. Codes absent here,
// such as 0x0016, are shown by number.
constexpr UrbFunction kUrbFunctions[] = {
    {0x0000, "SELECT_CONFIGURATION"},
    {0x0001, "SELECT_INTERFACE"},
    {0x0002, "ABORT_PIPE"},
    {0x0003, "TAKE_FRAME_LENGTH_CONTROL"},
    {0x0004, "RELEASE_FRAME_LENGTH_CONTROL"},
    {0x0005, "GET_FRAME_LENGTH"},
    {0x0006, "SET_FRAME_LENGTH"},
    {0x0007, "GET_CURRENT_FRAME_NUMBER"},
    {0x0008, "CONTROL_TRANSFER"},
    {0x0009, "BULK_OR_INTERRUPT_TRANSFER"},
    {0x000A, "ISOCH_TRANSFER"},
    {0x000B, "GET_DESCRIPTOR_FROM_DEVICE"},
    {0x000C, "SET_DESCRIPTOR_TO_DEVICE"},
    {0x000D, "SET_FEATURE_TO_DEVICE"},
    {0x000E, "SET_FEATURE_TO_INTERFACE"},
    {0x000F, "SET_FEATURE_TO_ENDPOINT"},
    {0x0010, "CLEAR_FEATURE_TO_DEVICE"},
    {0x0011, "CLEAR_FEATURE_TO_INTERFACE"},
    {0x0012, "CLEAR_FEATURE_TO_ENDPOINT"},
    {0x0013, "GET_STATUS_FROM_DEVICE"},
    {0x0014, "GET_STATUS_FROM_INTERFACE"},
    {0x0015, "GET_STATUS_FROM_ENDPOINT"},
    {0x0017, "VENDOR_DEVICE"},
    {0x0018, "VENDOR_INTERFACE"},
    {0x0019, "VENDOR_ENDPOINT"},
    {0x001A, "CLASS_DEVICE"},
    {0x001B, "CLASS_INTERFACE"},
    {0x001C, "CLASS_ENDPOINT"},
    {0x001E, "SYNC_RESET_PIPE_AND_CLEAR_STALL"},
    {0x001F, "CLASS_OTHER"},
    {0x0020, "VENDOR_OTHER"},
    {0x0021, "GET_STATUS_FROM_OTHER"},
    {0x0022, "CLEAR_FEATURE_TO_OTHER"},
    {0x0023, "SET_FEATURE_TO_OTHER"},
    {0x0024, "GET_DESCRIPTOR_FROM_ENDPOINT"},
    {0x0025, "SET_DESCRIPTOR_TO_ENDPOINT"},
    {0x0026, "GET_CONFIGURATION"},
    {0x0027, "GET_INTERFACE"},
    {0x0028, "GET_DESCRIPTOR_FROM_INTERFACE"},
    {0x0029, "SET_DESCRIPTOR_TO_INTERFACE"},
    {0x002A, "GET_MS_FEATURE_DESCRIPTOR"},
    {0x0030, "SYNC_RESET_PIPE"},
    {0x0031, "SYNC_CLEAR_STALL"},
    {0x0032, "CONTROL_TRANSFER_EX"},
    {0x0033, "SET_PIPE_IO_POLICY"},
    {0x0034, "GET_PIPE_IO_POLICY"},
    {0x0035, "OPEN_STATIC_STREAMS"},
    {0x0036, "CLOSE_STATIC_STREAMS"},
    {0x0037, "BULK_OR_INTERRUPT_TRANSFER_USING_CHAINED_MDL"},
    {0x0038, "ISOCH_TRANSFER_USING_CHAINED_MDL"},
};

// USBPcap's transfer-type values for records that carry no transfer.
constexpr std::uint8_t kIrpInfoRecord = 0xFE;  // an IRP of the stack itself (abort pipe, reset)
constexpr std::uint8_t kUnknownRecord = 0xFF;  // a URB function USBPcap does not decode

}  // namespace

// Applies only the base size check, not read_layout's header length rules, so a record rejected
// there can still get a text here.
std::optional<std::string> usbpcap_non_transfer_text(const CaptureRecordView& record) {
  const ByteSpan data = record.data;
  if (data.size() < kBaseHeaderSize) return std::nullopt;
  const std::uint8_t type = data[22];
  if (type != kIrpInfoRecord && type != kUnknownRecord) return std::nullopt;
  const std::uint16_t function = *read_u16(data, 14);
  std::string_view name;
  for (const UrbFunction& f : kUrbFunctions) {
    // Codes are unique in the table, so running on after a match changes nothing.
    if (f.code == function) name = f.name;
  }
  // Six characters and the terminator need 7 bytes, since a 16-bit value never exceeds four hex
  // digits.
  char code[8];
  std::snprintf(code, sizeof code, "0x%04X", function);
  std::string text = name.empty() ? std::string("URB function ") + code
                                  : std::string("URB_FUNCTION_") + std::string(name) + " (" + code + ")";
  // Appended after the code so that usbpcap_text_clears_stall still matches the beginning.
  if (type == kUnknownRecord) text += ", not decoded by USBPcap";
  return text;
}

// These literals must stay in step with the table's names and the format used in
// usbpcap_non_transfer_text. Including the code in parentheses makes the match cover the whole
// name.
bool usbpcap_text_clears_stall(std::string_view text) {
  return text.starts_with("URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL (0x001E)") ||
         text.starts_with("URB_FUNCTION_SYNC_CLEAR_STALL (0x0031)");
}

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
