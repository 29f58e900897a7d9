/*
 * Checks the texts made from a USB control setup packet against literal tables. Packets are built
 * from plain numbers and passed through describe_control_request, and the results are compared as
 * exact strings, so a changed space or separator fails too. One request is checked in full, the
 * type byte is checked on its own, and a long table covers the request codes. That table also runs
 * the headline function on the same packets, which ties the shorter path to the full one.
 */
#include "usb-core/control/control_request.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillon {
namespace {

// Takes the fields in the order they have on the wire, but the 16-bit ones as numbers: the wire
// bytes 00 01 of wValue are passed as 0x0100.
UsbSetupPacket setup(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::uint16_t length) {
  UsbSetupPacket s;
  s.bmRequestType = type;
  s.bRequest = request;
  s.wValue = value;
  s.wIndex = index;
  s.wLength = length;
  return s;
}

// wValue is read as two bytes: in 0x0100 the high byte 1 gives the descriptor type Device and the
// low byte 0 its index. The summary leaves out index 0 for a device descriptor, and 18 comes from
// wLength.
TEST(ControlRequest, DeviceDescriptorRequestInFull) {
  // 80 06 00 01 00 00 12 00
  const ControlRequestInfo info = describe_control_request(setup(0x80, 0x06, 0x0100, 0, 18));
  EXPECT_EQ(info.name, "GET_DESCRIPTOR");
  EXPECT_EQ(info.summary, "GET_DESCRIPTOR (Device \u00b7 18 B)");
  EXPECT_EQ(info.direction, "Device \u2192 Host (IN)");
  EXPECT_EQ(info.kind, "Standard");
  EXPECT_EQ(info.recipient, "Device");
  // The row order matters, since the arrays are compared element by element through the defaulted
  // operator==. wValue and wIndex stay four-digit hex, while wLength is decimal with a unit.
  const std::array<ControlRequestField, 5> rows{{
      {"bmRequestType", "0x80 (Device \u2192 Host (IN) \u00b7 Standard \u00b7 Device)"},
      {"bRequest", "0x06 (GET_DESCRIPTOR)"},
      {"wValue", "0x0100"},
      {"wIndex", "0x0000"},
      {"wLength", "18 bytes"},
  }};
  EXPECT_EQ(info.fields, rows);
}

// Bit 7 of the type byte gives the direction, bits 6 and 5 the kind, bits 4 to 0 the recipient.
// For 0x63, binary 0110 0011, that is 0 for OUT, 3 for Reserved and 3 for Other. Recipients 4 and
// 31 both read as Reserved.
TEST(ControlRequest, TypeBitsAndRecipients) {
  struct Case {
    std::uint8_t type;
    std::string_view direction, kind, recipient;
  };
  const Case cases[] = {
      {0x00, "Host \u2192 Device (OUT)", "Standard", "Device"},
      {0x21, "Host \u2192 Device (OUT)", "Class", "Interface"},
      {0xC2, "Device \u2192 Host (IN)", "Vendor", "Endpoint"},
      {0x63, "Host \u2192 Device (OUT)", "Reserved", "Other"},
      {0x04, "Host \u2192 Device (OUT)", "Standard", "Reserved"},
      {0x1F, "Host \u2192 Device (OUT)", "Standard", "Reserved"},
  };
  for (const Case& c : cases) {
    const ControlRequestInfo info = describe_control_request(setup(c.type, 0, 0, 0, 0));
    // The cast prints the type byte as a number on failure; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(info.direction, c.direction) << int(c.type);
    EXPECT_EQ(info.kind, c.kind) << int(c.type);
    EXPECT_EQ(info.recipient, c.recipient) << int(c.type);
  }
}

// The request code alone does not decide the name; the type byte counts too. Code 0x01 is
// CLEAR_FEATURE in a standard request, HID_GET_REPORT with type 0xA1, HUB_CLEAR_FEATURE with 0x23
// and CLASS_0x01 with 0x21.
TEST(ControlRequest, NamesAndSummaries) {
  struct Case {
    UsbSetupPacket packet;
    std::string_view name, summary;
  };
  // Several summaries hold decoded numbers. SET_IDLE takes the high byte of wValue in units of 4
  // ms, so 0xFF00 gives 255 x 4 = 1020 ms. SET_CTRL_LINE reads bit 0 as DTR and bit 1 as RTS, so 2
  // gives DTR=0 RTS=1. A hub port is the low byte of wIndex, so 0x0102 means port 2, while
  // SYNCH_FRAME prints the whole wIndex.
  const Case cases[] = {
      // Standard
      {setup(0x80, 0x00, 0, 0x0081, 2), "GET_STATUS", "GET_STATUS (idx=0x0081)"},
      {setup(0x02, 0x01, 0, 0x0002, 0), "CLEAR_FEATURE", "CLEAR_FEATURE (ENDPOINT_HALT, idx=0x0002)"},
      {setup(0x00, 0x01, 7, 0, 0), "CLEAR_FEATURE", "CLEAR_FEATURE (FEATURE, idx=0x0000)"},
      {setup(0x00, 0x03, 1, 0, 0), "SET_FEATURE", "SET_FEATURE (DEVICE_REMOTE_WAKEUP, idx=0x0000)"},
      {setup(0x00, 0x03, 2, 0x0400, 0), "SET_FEATURE", "SET_FEATURE (TEST_MODE, idx=0x0400)"},
      {setup(0x00, 0x05, 12, 0, 0), "SET_ADDRESS", "SET_ADDRESS (12)"},
      {setup(0x80, 0x06, 0x0302, 0x0409, 255), "GET_DESCRIPTOR", "GET_DESCRIPTOR (String #2 \u00b7 255 B)"},
      {setup(0x80, 0x06, 0x0101, 0, 18), "GET_DESCRIPTOR", "GET_DESCRIPTOR (Device #1 \u00b7 18 B)"},
      {setup(0x80, 0x06, 0x0200, 0, 9), "GET_DESCRIPTOR", "GET_DESCRIPTOR (Configuration #0 \u00b7 9 B)"},
      {setup(0x80, 0x06, 0x0800, 0, 4), "GET_DESCRIPTOR", "GET_DESCRIPTOR (Descriptor #0 \u00b7 4 B)"},
      {setup(0x80, 0x06, 0x0000, 0, 4), "GET_DESCRIPTOR", "GET_DESCRIPTOR (Descriptor #0 \u00b7 4 B)"},
      {setup(0x81, 0x06, 0x2200, 0, 63), "GET_DESCRIPTOR", "GET_DESCRIPTOR (HID Report #0 \u00b7 63 B)"},
      {setup(0x80, 0x06, 0x2A00, 0, 12), "GET_DESCRIPTOR", "GET_DESCRIPTOR (SuperSpeed Hub #0 \u00b7 12 B)"},
      {setup(0x00, 0x07, 0x0100, 0, 0), "SET_DESCRIPTOR", "SET_DESCRIPTOR (0x0100)"},
      {setup(0x80, 0x08, 0, 0, 1), "GET_CONFIGURATION", "GET_CONFIGURATION"},
      {setup(0x00, 0x09, 1, 0, 0), "SET_CONFIGURATION", "SET_CONFIGURATION (1)"},
      {setup(0x81, 0x0A, 0, 3, 1), "GET_INTERFACE", "GET_INTERFACE (if=3)"},
      {setup(0x01, 0x0B, 2, 1, 0), "SET_INTERFACE", "SET_INTERFACE (if=1 alt=2)"},
      {setup(0x82, 0x0C, 0, 0x81, 2), "SYNCH_FRAME", "SYNCH_FRAME (ep=0x81)"},
      {setup(0x82, 0x0C, 0, 0x0123, 2), "SYNCH_FRAME", "SYNCH_FRAME (ep=0x123)"},
      {setup(0x80, 0x02, 0, 0, 4), "STD_0x02", "STD 0x02 (4 B)"},
      {setup(0x80, 0x0D, 0, 0, 0), "STD_0x0D", "STD 0x0D (0 B)"},
      {setup(0x00, 0x30, 0, 0, 6), "SET_SEL", "SET_SEL (6 B)"},
      {setup(0x00, 0x31, 40, 0, 0), "SET_ISOCH_DELAY", "SET_ISOCH_DELAY (40 ns)"},
      // Class
      {setup(0xA1, 0x01, 0x0102, 0, 8), "HID_GET_REPORT", "HID GET_REPORT (Input #2, 8 B)"},
      {setup(0x21, 0x01, 0x0102, 0, 8), "CLASS_0x01", "CLASS 0x01 \u00b7 val=0x0102 idx=0x0000 (8 B)"},
      {setup(0x21, 0x09, 0x0200, 1, 1), "HID_SET_REPORT", "HID SET_REPORT (Output #0, 1 B)"},
      {setup(0x21, 0x09, 0x0705, 1, 1), "HID_SET_REPORT", "HID SET_REPORT (Report #5, 1 B)"},
      {setup(0x21, 0x0A, 0xFF00, 2, 0), "HID_SET_IDLE", "HID SET_IDLE (dur=1020 ms, if=2)"},
      {setup(0x21, 0x0B, 0, 0, 0), "HID_SET_PROTOCOL", "HID SET_PROTOCOL (Boot, if=0)"},
      {setup(0x21, 0x0B, 1, 4, 0), "HID_SET_PROTOCOL", "HID SET_PROTOCOL (Report, if=4)"},
      {setup(0x21, 0x20, 0, 0, 7), "CDC_SET_LINE_CODING", "CDC SET_LINE_CODING (if=0)"},
      {setup(0xA1, 0x21, 0, 0, 7), "CDC_GET_LINE_CODING", "CDC GET_LINE_CODING (if=0)"},
      {setup(0x21, 0x22, 3, 0, 0), "CDC_SET_CONTROL_LINE_STATE", "CDC SET_CTRL_LINE (DTR=1 RTS=1)"},
      {setup(0x21, 0x22, 2, 0, 0), "CDC_SET_CONTROL_LINE_STATE", "CDC SET_CTRL_LINE (DTR=0 RTS=1)"},
      {setup(0xA1, 0xFE, 0, 0, 1), "MSC_GET_MAX_LUN", "MSC GET_MAX_LUN (if=0)"},
      {setup(0x21, 0xFF, 0, 1, 0), "MSC_BOT_RESET", "MSC BOT_RESET (if=1)"},
      {setup(0xA1, 0xFF, 0, 1, 0), "CLASS_0xFF", "CLASS 0xFF \u00b7 val=0x0000 idx=0x0001 (0 B)"},
      // Hub: class requests to the hub device or to one of its ports
      {setup(0xA3, 0x00, 0, 4, 4), "HUB_GET_STATUS", "HUB GET_STATUS (port 4)"},
      {setup(0xA0, 0x00, 0, 0, 4), "HUB_GET_STATUS", "HUB GET_STATUS (hub)"},
      {setup(0x23, 0x03, 0x0004, 0x0102, 0), "HUB_SET_FEATURE", "HUB SET_FEATURE (PORT_RESET, port 2)"},
      {setup(0x23, 0x03, 0x0008, 3, 0), "HUB_SET_FEATURE", "HUB SET_FEATURE (PORT_POWER, port 3)"},
      {setup(0x23, 0x01, 0x0010, 1, 0), "HUB_CLEAR_FEATURE", "HUB CLEAR_FEATURE (C_PORT_CONNECTION, port 1)"},
      {setup(0x23, 0x01, 0x0014, 1, 0), "HUB_CLEAR_FEATURE", "HUB CLEAR_FEATURE (C_PORT_RESET, port 1)"},
      {setup(0x23, 0x01, 0x0063, 1, 0), "HUB_CLEAR_FEATURE", "HUB CLEAR_FEATURE (FEATURE, port 1)"},
      {setup(0x20, 0x01, 0x0001, 0, 0), "HUB_CLEAR_FEATURE", "HUB CLEAR_FEATURE (C_HUB_OVER_CURRENT)"},
      {setup(0xA0, 0x06, 0x2900, 0, 71), "HUB_GET_DESCRIPTOR", "HUB GET_DESCRIPTOR (Hub \u00b7 71 B)"},
      {setup(0xA0, 0x06, 0x2A00, 0, 12), "HUB_GET_DESCRIPTOR", "HUB GET_DESCRIPTOR (SuperSpeed Hub \u00b7 12 B)"},
      {setup(0x20, 0x0C, 1, 0, 0), "HUB_SET_HUB_DEPTH", "HUB SET_HUB_DEPTH (1)"},
      {setup(0x23, 0x08, 0x0081, 2, 0), "HUB_CLEAR_TT_BUFFER", "HUB CLEAR_TT_BUFFER (port 2)"},
      // A hub request code in the wrong direction, or to an interface, is not the hub's.
      {setup(0x23, 0x00, 0, 4, 4), "CLASS_0x00", "CLASS 0x00 \u00b7 val=0x0000 idx=0x0004 (4 B)"},
      {setup(0x21, 0x03, 0x0004, 1, 0), "CLASS_0x03", "CLASS 0x03 \u00b7 val=0x0004 idx=0x0001 (0 B)"},
      // Vendor and reserved
      {setup(0xC0, 0x5A, 0xBEEF, 0x00AB, 64), "VENDOR_REQ(0x5A)", "VENDOR 0x5A \u00b7 val=0xBEEF idx=0x00AB (64 B)"},
      {setup(0x60, 0x0F, 0, 0, 3), "REQ_0x0F", "CTRL 0x0F (3 B)"},
  };
  for (const Case& c : cases) {
    const ControlRequestInfo info = describe_control_request(c.packet);
    EXPECT_EQ(info.name, c.name) << c.summary;
    EXPECT_EQ(info.summary, c.summary);
    // Row 1 is bRequest, which shows the name, not the summary, after the two-digit code.
    EXPECT_EQ(info.fields[1].value, fmt::format("0x{:02X} ({})", c.packet.bRequest, c.name));
    // The headline comes from a separate function, so a text changed on one path only shows up
    // here.
    const ControlRequestHeadline headline = describe_control_request_headline(c.packet);
    EXPECT_EQ(headline.name, info.name);
    EXPECT_EQ(headline.summary, info.summary);
    EXPECT_EQ(headline.kind, info.kind);
  }
}

}  // namespace
}  // namespace quillon
