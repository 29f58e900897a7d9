#pragma once
// Class decoders for the traffic engineers most often debug: HID reports,
// CDC-ACM serial ports, mass storage (bulk-only transport) and UVC payload
// headers. Each gives at most one event per transfer and only when its own
// rules say the payload belongs to it. On its own, the HID decoder shows an
// interrupt report as it is, under kInterruptReportDecoder: nothing yet says
// the endpoint is a HID one. Keys and pointer moves are read only by the
// interface owning the endpoint (append_hid_report_events).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

std::vector<DecodedEvent> decode_hid_payload(const UsbTransfer& transfer, ByteView payload);
std::vector<DecodedEvent> decode_cdc_payload(const UsbTransfer& transfer, ByteView payload);
std::vector<DecodedEvent> decode_mass_storage_payload(const UsbTransfer& transfer, ByteView payload);
std::vector<DecodedEvent> decode_uvc_payload(const UsbTransfer& transfer, ByteView payload);

// The same decoders appending their event, if any, to `out`: the entry point
// collects into one list instead of building a list per decoder and event.
void append_hid_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);
void append_cdc_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);
void append_mass_storage_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);
void append_uvc_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out);

// The decoder name of an interrupt report read without its interface: its
// row is badged by its transfer type, not as HID.
inline constexpr std::string_view kInterruptReportDecoder = "interrupt";

struct HidReportLayout;

inline constexpr std::uint8_t kHidBootKeyboard = 1;
inline constexpr std::uint8_t kHidBootMouse = 2;

// The protocol a HID interface was in when a report came: as the last
// SET_PROTOCOL the device accepted before it set it, if any did.
enum class HidProtocol : std::uint8_t { Unknown, Boot, Report };

// What the HID interface owning an interrupt IN endpoint tells of its input
// reports: its boot protocol (kHidBootKeyboard, kHidBootMouse or 0), the
// layouts of the whole report descriptors the capture read from it, latest
// first (a host may read more than one under the same interface number), and
// the protocol the host had put it in.
struct HidInterfaceContext {
  std::uint8_t boot_protocol = 0;
  std::span<const HidReportLayout* const> layouts;
  HidProtocol protocol = HidProtocol::Unknown;
};

// Decodes an input report by its interface: by a report descriptor's layout
// first (the one whose report has the payload's size, else the first that
// reads it), else by the boot protocol's fixed layout: a keyboard's 8-byte
// report also when its descriptors number no reports; a mouse's report only
// without a descriptor, and only where it has a boot report's size (3 to 5
// bytes) or the host selected the boot protocol. In the report protocol the
// boot layouts never apply. A report none of these explains is shown as an
// interrupt report, so a mouse's report is never read as key presses. One
// event for a non-empty interrupt payload.
void append_hid_report_events(const UsbTransfer& transfer, ByteView payload, const HidInterfaceContext& context,
                              std::vector<DecodedEvent>& out);

// An output report of a HID interface, shown as it is under the "hid"
// decoder. Like an input report the interface does not explain, its first
// byte is named as a report ID only where the report descriptors the capture
// read from the interface declare report IDs, or where it read none.
void append_hid_output_report_events(const UsbTransfer& transfer, ByteView payload,
                                     const HidInterfaceContext& context, std::vector<DecodedEvent>& out);

// Whether an interface's reports begin with a report ID, as far as its
// report descriptors (`layouts`, whole ones only) tell: not where they
// declare none; where the capture holds none, nothing says otherwise.
bool hid_reports_numbered(std::span<const HidReportLayout* const> layouts);

// The name of a SCSI command a mass-storage CBW carries, or null for an
// opcode without one.
const char* scsi_command_name(std::uint8_t opcode);

// A bulk-only transport wrapper at the start of a bulk payload: a command
// (CBW: "USBC", 31 bytes at the least) or its status (CSW: "USBS", 13), with
// the tag that ties the two and, of a status, its code (0: passed).
struct BulkOnlyWrapper {
  bool command = false;
  std::uint32_t tag = 0;
  std::uint8_t status = 0;
};
std::optional<BulkOnlyWrapper> read_bulk_only_wrapper(ByteView payload);

}  // namespace quillon
