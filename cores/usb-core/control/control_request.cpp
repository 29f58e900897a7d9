/*
 * Turns the eight-byte setup packet of a USB control transfer into readable text. The type bits of
 * bmRequestType choose between standard, class, vendor and reserved requests, and bRequest then
 * picks a name and a one-line summary. Class requests are tried as hub requests first and then as
 * HID, CDC or mass-storage ones. Codes that match nothing still get a generic name with their raw
 * numbers, so a headline is never left blank. The full description builds on the headline and adds
 * direction, recipient and a text for each packet field.
 */
#include "usb-core/control/control_request.h"

#include <fmt/compile.h>
#include <fmt/format.h>

namespace quillon {
namespace {

constexpr std::string_view kDirectionOut = "Host \u2192 Device (OUT)";
constexpr std::string_view kDirectionIn = "Device \u2192 Host (IN)";
// Indexed by the two type bits of bmRequestType; four entries cover every value, so no range check
// is needed.
constexpr std::string_view kKinds[] = {"Standard", "Class", "Vendor", "Reserved"};
constexpr std::string_view kRecipients[] = {"Device", "Interface", "Endpoint", "Other"};

// Bit 7 of bmRequestType is the direction of the data stage; set means device to host.
bool is_in(const UsbSetupPacket& s) { return (s.bmRequestType & 0x80) != 0; }
// Bits 5 and 6 hold the type: 0xA1 >> 5 is 5, and 5 & 3 is 1, a class request.
unsigned kind_of(const UsbSetupPacket& s) { return (s.bmRequestType >> 5) & 0x03; }

std::string_view recipient_of(const UsbSetupPacket& s) {
  const unsigned r = s.bmRequestType & 0x1F;
  // The recipient field has five bits, so it can reach 31 while the table ends at 3. The check
  // keeps larger values from reading past it.
  return r < 4 ? kRecipients[r] : std::string_view("Reserved");
}

// Unknown selectors give the bare word "FEATURE", which still reads well inside the summary.
std::string_view feature_name(std::uint16_t value) {
  switch (value) {
    case 0: return "ENDPOINT_HALT";
    case 1: return "DEVICE_REMOTE_WAKEUP";
    case 2: return "TEST_MODE";
    default: return "FEATURE";
  }
}

// Takes the high byte of wValue from a GET_DESCRIPTOR request, standard or hub. Class-specific
// types such as 0x21 are listed too, because they are also fetched with the standard request.
std::string_view descriptor_type_name(unsigned type) {
  switch (type) {
    case 1: return "Device";
    case 2: return "Configuration";
    case 3: return "String";
    case 4: return "Interface";
    case 5: return "Endpoint";
    case 6: return "Device Qualifier";
    case 7: return "Other Speed Config";
    case 11: return "Interface Association";
    case 15: return "BOS";
    case 0x21: return "HID";
    case 0x22: return "HID Report";
    case 0x23: return "HID Physical";
    case 0x29: return "Hub";
    case 0x2A: return "SuperSpeed Hub";
    default: return "Descriptor";
  }
}

// Hub and port feature selectors (USB 2.0 11.24.2, USB 3.2 10.16.2).
std::string_view hub_feature_name(bool port, std::uint16_t value) {
  // Hub and port selectors overlap, so the recipient must be known first: 0 is C_HUB_LOCAL_POWER
  // for the hub but PORT_CONNECTION for a port.
  if (!port) {
    switch (value) {
      case 0: return "C_HUB_LOCAL_POWER";
      case 1: return "C_HUB_OVER_CURRENT";
      default: return "FEATURE";
    }
  }
  switch (value) {
    case 0: return "PORT_CONNECTION";
    case 1: return "PORT_ENABLE";
    case 2: return "PORT_SUSPEND";
    case 3: return "PORT_OVER_CURRENT";
    case 4: return "PORT_RESET";
    case 5: return "PORT_LINK_STATE";
    case 8: return "PORT_POWER";
    case 9: return "PORT_LOW_SPEED";
    case 16: return "C_PORT_CONNECTION";
    case 17: return "C_PORT_ENABLE";
    case 18: return "C_PORT_SUSPEND";
    case 19: return "C_PORT_OVER_CURRENT";
    case 20: return "C_PORT_RESET";
    case 21: return "PORT_TEST";
    case 22: return "PORT_INDICATOR";
    case 23: return "PORT_U1_TIMEOUT";
    case 24: return "PORT_U2_TIMEOUT";
    case 25: return "C_PORT_LINK_STATE";
    case 26: return "C_PORT_CONFIG_ERROR";
    case 27: return "PORT_REMOTE_WAKE_MASK";
    case 28: return "BH_PORT_RESET";
    case 29: return "C_BH_PORT_RESET";
    case 30: return "FORCE_LINKPM_ACCEPT";
    default: return "FEATURE";
  }
}

// The type is the high byte of wValue in HID report requests.
std::string_view report_type_name(unsigned type) {
  switch (type) {
    case 1: return "Input";
    case 2: return "Output";
    case 3: return "Feature";
    default: return "Report";
  }
}

// Goes by bRequest alone; each case fills both name and summary.
void describe_standard(const UsbSetupPacket& s, ControlRequestHeadline& out) {
  switch (s.bRequest) {
    case 0x00:
      out.name = "GET_STATUS";
      // FMT_COMPILE has the format string processed at compile time, so nothing is parsed at run
      // time.
      out.summary = fmt::format(FMT_COMPILE("GET_STATUS (idx=0x{:04X})"), s.wIndex);
      return;
    case 0x01:
      out.name = "CLEAR_FEATURE";
      out.summary = fmt::format(FMT_COMPILE("CLEAR_FEATURE ({}, idx=0x{:04X})"), feature_name(s.wValue), s.wIndex);
      return;
    case 0x03:
      out.name = "SET_FEATURE";
      out.summary = fmt::format(FMT_COMPILE("SET_FEATURE ({}, idx=0x{:04X})"), feature_name(s.wValue), s.wIndex);
      return;
    case 0x05:
      out.name = "SET_ADDRESS";
      out.summary = fmt::format(FMT_COMPILE("SET_ADDRESS ({})"), s.wValue);
      return;
    case 0x06: {
      out.name = "GET_DESCRIPTOR";
      // The high byte is the descriptor type and the low byte its index: wValue 0x0302 reads as
      // "String #2".
      const unsigned type = s.wValue >> 8;
      const unsigned index = s.wValue & 0xFF;
      // A device has a single device descriptor, so index 0 is left out: wValue 0x0100 with
      // wLength 18 shows "Device" and "18 B" without a number.
      if (type == 1 && index == 0) {
        out.summary =
            fmt::format(FMT_COMPILE("GET_DESCRIPTOR ({} \u00b7 {} B)"), descriptor_type_name(type), s.wLength);
      } else {
        out.summary = fmt::format(FMT_COMPILE("GET_DESCRIPTOR ({} #{} \u00b7 {} B)"), descriptor_type_name(type), index,
                                  s.wLength);
      }
      return;
    }
    case 0x07:
      out.name = "SET_DESCRIPTOR";
      out.summary = fmt::format(FMT_COMPILE("SET_DESCRIPTOR (0x{:04X})"), s.wValue);
      return;
    case 0x08:
      out.name = "GET_CONFIGURATION";
      out.summary = "GET_CONFIGURATION";
      return;
    case 0x09:
      out.name = "SET_CONFIGURATION";
      out.summary = fmt::format(FMT_COMPILE("SET_CONFIGURATION ({})"), s.wValue);
      return;
    case 0x0A:
      out.name = "GET_INTERFACE";
      out.summary = fmt::format(FMT_COMPILE("GET_INTERFACE (if={})"), s.wIndex);
      return;
    case 0x0B:
      out.name = "SET_INTERFACE";
      // The interface is in wIndex and the alternate setting in wValue, so the arguments run
      // opposite to the packet's field order.
      out.summary = fmt::format(FMT_COMPILE("SET_INTERFACE (if={} alt={})"), s.wIndex, s.wValue);
      return;
    case 0x0C:
      out.name = "SYNCH_FRAME";
      out.summary = fmt::format(FMT_COMPILE("SYNCH_FRAME (ep=0x{:02X})"), s.wIndex);
      return;
    case 0x30:
      out.name = "SET_SEL";
      // The latency values travel in the data stage; the setup packet tells only their length.
      out.summary = fmt::format(FMT_COMPILE("SET_SEL ({} B)"), s.wLength);
      return;
    case 0x31:
      out.name = "SET_ISOCH_DELAY";
      out.summary = fmt::format(FMT_COMPILE("SET_ISOCH_DELAY ({} ns)"), s.wValue);
      return;
    default:
      // Keeps unlisted codes distinguishable: request 0x02 becomes STD_0x02.
      out.name = fmt::format(FMT_COMPILE("STD_0x{:02X}"), s.bRequest);
      out.summary = fmt::format(FMT_COMPILE("STD 0x{:02X} ({} B)"), s.bRequest, s.wLength);
      return;
  }
}

// Class requests sent to a device or to "other" (a port) are the hub's: the
// other classes address an interface. Named only when direction and
// recipient match the hub request table.
bool describe_hub(const UsbSetupPacket& s, ControlRequestHeadline& out) {
  const unsigned recipient = s.bmRequestType & 0x1F;
  // Recipient 0 is the device, here the hub itself, and 3 is "other", here a port. Every false
  // return in this function comes before out is written, so the caller can go on to fill it.
  if (recipient != 0 && recipient != 3) return false;
  const bool in = is_in(s);
  const bool port = recipient == 3;
  // Only the low byte is the port; for some port features the high byte carries a further
  // selector. A wIndex of 0x0102 therefore means port 2.
  const unsigned port_number = s.wIndex & 0xFF;
  switch (s.bRequest) {
    case 0x00:
      if (!in) return false;
      out.name = "HUB_GET_STATUS";
      out.summary = port ? fmt::format(FMT_COMPILE("HUB GET_STATUS (port {})"), port_number)
                         : std::string("HUB GET_STATUS (hub)");
      return true;
    case 0x01:
    case 0x03: {
      if (in) return false;
      // Clearing and setting differ only in the verb. Request 0x03 to port 1 with wValue 4 gives
      // "HUB SET_FEATURE (PORT_RESET, port 1)".
      const bool set = s.bRequest == 0x03;
      out.name = set ? "HUB_SET_FEATURE" : "HUB_CLEAR_FEATURE";
      const std::string_view verb = set ? "SET_FEATURE" : "CLEAR_FEATURE";
      out.summary = port ? fmt::format(FMT_COMPILE("HUB {} ({}, port {})"), verb, hub_feature_name(true, s.wValue),
                                       port_number)
                         : fmt::format(FMT_COMPILE("HUB {} ({})"), verb, hub_feature_name(false, s.wValue));
      return true;
    }
    case 0x06:
      // The descriptor belongs to the hub as a whole, so a request addressed to a port is not
      // named here.
      if (!in || port) return false;
      out.name = "HUB_GET_DESCRIPTOR";
      out.summary = fmt::format(FMT_COMPILE("HUB GET_DESCRIPTOR ({} \u00b7 {} B)"), descriptor_type_name(s.wValue >> 8),
                                s.wLength);
      return true;
    case 0x07:
      if (in || port) return false;
      out.name = "HUB_SET_DESCRIPTOR";
      out.summary = fmt::format(FMT_COMPILE("HUB SET_DESCRIPTOR ({} B)"), s.wLength);
      return true;
    case 0x08:
    case 0x09:
    case 0x0B: {
      // The three transaction translator requests are host-to-device and addressed to a port, so
      // one check serves them all.
      if (in || !port) return false;
      const std::string_view verb = s.bRequest == 0x08 ? "CLEAR_TT_BUFFER" : s.bRequest == 0x09 ? "RESET_TT" : "STOP_TT";
      out.name = fmt::format(FMT_COMPILE("HUB_{}"), verb);
      out.summary = fmt::format(FMT_COMPILE("HUB {} (port {})"), verb, port_number);
      return true;
    }
    case 0x0A:
      if (!in || !port) return false;
      out.name = "HUB_GET_TT_STATE";
      out.summary = fmt::format(FMT_COMPILE("HUB GET_TT_STATE (port {})"), port_number);
      return true;
    case 0x0C:
      // Depth is a property of the hub, not of a port, and is carried in wValue.
      if (in || port) return false;
      out.name = "HUB_SET_HUB_DEPTH";
      out.summary = fmt::format(FMT_COMPILE("HUB SET_HUB_DEPTH ({})"), s.wValue);
      return true;
    case 0x0D:
      if (!in || !port) return false;
      out.name = "HUB_GET_PORT_ERR_COUNT";
      out.summary = fmt::format(FMT_COMPILE("HUB GET_PORT_ERR_COUNT (port {})"), port_number);
      return true;
    default:
      return false;
  }
}

void describe_class(const UsbSetupPacket& s, ControlRequestHeadline& out) {
  // The hub goes first because the codes overlap: 0x09 sent to a port is RESET_TT, while the
  // switch below would call it a HID SET_REPORT.
  if (describe_hub(s, out)) return;
  const bool in = is_in(s);
  const unsigned high = s.wValue >> 8;
  const unsigned low = s.wValue & 0xFF;
  switch (s.bRequest) {
    case 0x01:
      // A code sent in the wrong direction is not this request; break leads to the generic text
      // after the switch.
      if (!in) break;
      out.name = "HID_GET_REPORT";
      // The high byte of wValue is the report type and the low byte the report ID: 0x0300 reads as
      // "Feature #0".
      out.summary = fmt::format(FMT_COMPILE("HID GET_REPORT ({} #{}, {} B)"), report_type_name(high), low, s.wLength);
      return;
    case 0x09:
      if (in) break;
      out.name = "HID_SET_REPORT";
      out.summary = fmt::format(FMT_COMPILE("HID SET_REPORT ({} #{}, {} B)"), report_type_name(high), low, s.wLength);
      return;
    case 0x0A:
      if (in) break;
      out.name = "HID_SET_IDLE";
      // HID counts the idle time in steps of 4 ms in the high byte: wValue 0x7D00 gives 125 * 4 =
      // 500 ms.
      out.summary = fmt::format(FMT_COMPILE("HID SET_IDLE (dur={} ms, if={})"), high * 4, s.wIndex);
      return;
    case 0x0B:
      if (in) break;
      out.name = "HID_SET_PROTOCOL";
      // Zero selects the boot protocol; any other value is shown as the report protocol.
      out.summary =
          fmt::format(FMT_COMPILE("HID SET_PROTOCOL ({}, if={})"), s.wValue == 0 ? "Boot" : "Report", s.wIndex);
      return;
    case 0x20:
      if (in) break;
      out.name = "CDC_SET_LINE_CODING";
      // The baud rate and framing are in the data stage, so only the interface can be shown.
      out.summary = fmt::format(FMT_COMPILE("CDC SET_LINE_CODING (if={})"), s.wIndex);
      return;
    case 0x21:
      if (!in) break;
      out.name = "CDC_GET_LINE_CODING";
      out.summary = fmt::format(FMT_COMPILE("CDC GET_LINE_CODING (if={})"), s.wIndex);
      return;
    case 0x22:
      if (in) break;
      out.name = "CDC_SET_CONTROL_LINE_STATE";
      // Bit 0 is DTR and bit 1 is RTS: wValue 2 shows DTR=0 RTS=1.
      out.summary = fmt::format(FMT_COMPILE("CDC SET_CTRL_LINE (DTR={} RTS={})"), s.wValue & 1, (s.wValue >> 1) & 1);
      return;
    case 0xFE:
      if (!in) break;
      out.name = "MSC_GET_MAX_LUN";
      out.summary = fmt::format(FMT_COMPILE("MSC GET_MAX_LUN (if={})"), s.wIndex);
      return;
    case 0xFF:
      if (in) break;
      out.name = "MSC_BOT_RESET";
      out.summary = fmt::format(FMT_COMPILE("MSC BOT_RESET (if={})"), s.wIndex);
      return;
    default:
      break;
  }
  // Reached by unknown codes and by known ones with the wrong direction. All the raw values are
  // shown, since their meaning depends on the class.
  out.name = fmt::format(FMT_COMPILE("CLASS_0x{:02X}"), s.bRequest);
  out.summary = fmt::format(FMT_COMPILE("CLASS 0x{:02X} \u00b7 val=0x{:04X} idx=0x{:04X} ({} B)"), s.bRequest, s.wValue,
                            s.wIndex, s.wLength);
}

}  // namespace

ControlRequestHeadline describe_control_request_headline(const UsbSetupPacket& s) {
  ControlRequestHeadline out;
  const unsigned kind = kind_of(s);
  out.kind = kKinds[kind];
  switch (kind) {
    case 0:
      describe_standard(s, out);
      break;
    case 1:
      describe_class(s, out);
      break;
    case 2:
      // Vendor requests have no common meaning, so the code and raw fields stand in for a name.
      out.name = fmt::format(FMT_COMPILE("VENDOR_REQ(0x{:02X})"), s.bRequest);
      out.summary = fmt::format(FMT_COMPILE("VENDOR 0x{:02X} \u00b7 val=0x{:04X} idx=0x{:04X} ({} B)"), s.bRequest,
                                s.wValue, s.wIndex, s.wLength);
      break;
    // Only the reserved type, 3, arrives here, as the type has two bits.
    default:
      out.name = fmt::format(FMT_COMPILE("REQ_0x{:02X}"), s.bRequest);
      out.summary = fmt::format(FMT_COMPILE("CTRL 0x{:02X} ({} B)"), s.bRequest, s.wLength);
      break;
  }
  return out;
}

ControlRequestInfo describe_control_request(const UsbSetupPacket& s) {
  ControlRequestHeadline headline = describe_control_request_headline(s);
  ControlRequestInfo info;
  // Direction, kind and recipient must be set before the fields, because the bmRequestType text is
  // put together from them.
  info.direction = is_in(s) ? kDirectionIn : kDirectionOut;
  info.kind = headline.kind;
  info.recipient = recipient_of(s);
  // The fields follow the order of the setup packet. A bmRequestType of 0x80 is explained as
  // device to host, Standard, Device.
  info.fields = {{
      {"bmRequestType", fmt::format(FMT_COMPILE("0x{:02X} ({} \u00b7 {} \u00b7 {})"), s.bmRequestType, info.direction,
                                    info.kind, info.recipient)},
      {"bRequest", fmt::format(FMT_COMPILE("0x{:02X} ({})"), s.bRequest, headline.name)},
      {"wValue", fmt::format(FMT_COMPILE("0x{:04X}"), s.wValue)},
      {"wIndex", fmt::format(FMT_COMPILE("0x{:04X}"), s.wIndex)},
      {"wLength", fmt::format(FMT_COMPILE("{} bytes"), s.wLength)},
  }};
  // Moved only now, because the bRequest text above still reads headline.name.
  info.name = std::move(headline.name);
  info.summary = std::move(headline.summary);
  return info;
}

}  // namespace quillon
