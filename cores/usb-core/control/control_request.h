#pragma once
// The words engineers read for a control setup packet.
#include <array>
#include <string>
#include <string_view>

#include "usb-core/records/usb_transfer.h"

namespace quillon {

struct ControlRequestField {
  std::string label;  // "bmRequestType", "bRequest", "wValue", "wIndex" or "wLength"
  std::string value;

  bool operator==(const ControlRequestField&) const = default;
};

struct ControlRequestInfo {
  std::string name;     // e.g. "GET_DESCRIPTOR", "HID_SET_IDLE", "VENDOR_REQ(0x5A)"
  std::string summary;  // e.g. "GET_DESCRIPTOR (Device · 18 B)"
  std::array<ControlRequestField, 5> fields;
  // The three texts below point at fixed constants.
  std::string_view direction;  // "Host → Device (OUT)" or "Device → Host (IN)"
  std::string_view kind;       // "Standard", "Class", "Vendor" or "Reserved"
  std::string_view recipient;  // "Device", "Interface", "Endpoint", "Other" or "Reserved"
};

ControlRequestInfo describe_control_request(const UsbSetupPacket& setup);

// Only the name, summary and kind: what the per-row transaction summary needs,
// without building the five field rows.
struct ControlRequestHeadline {
  std::string name;
  std::string summary;
  std::string_view kind;
};
ControlRequestHeadline describe_control_request_headline(const UsbSetupPacket& setup);

}  // namespace quillon
