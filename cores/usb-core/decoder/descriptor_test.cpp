#include "usb-core/decoder/descriptor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "usb-core/decoder/test_transfers.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::hex_bytes;
using testing::make_transfer;
using testing::with_setup;
using Fields = std::vector<std::pair<std::string, std::string>>;

const Bytes kDeviceDescriptor = hex_bytes("12 01 00 02 00 00 00 40 09 12 01 B5 00 01 01 02 03 01");

UsbTransfer control_completion() { return make_transfer(UsbTransferType::Control, 0x80); }

std::optional<UsbDescriptorNode> decode(const Bytes& data, const UsbTransfer& t = control_completion()) {
  return decode_standard_descriptor(t, data);
}

Fields fields_of(const UsbDescriptorNode& node) { return Fields(node.fields.begin(), node.fields.end()); }

TEST(StandardDescriptor, DeviceDescriptorFieldsInKeyOrder) {
  auto node = decode(kDeviceDescriptor);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->id, "");
  EXPECT_EQ(node->deviceKey, "linux:1:4");
  EXPECT_EQ(node->packetId, "packet-7");
  EXPECT_EQ(node->kind, "device-descriptor");
  EXPECT_EQ(node->title, "Device Descriptor");
  EXPECT_TRUE(node->children.empty());
  EXPECT_EQ(fields_of(*node), (Fields{{"Configurations", "1"},
                                      {"Device Class", "Per-interface"},
                                      {"Device Version", "1.00"},
                                      {"Max Packet Size", "64"},
                                      {"PID", "0xb501"},
                                      {"USB Version", "2.00"},
                                      {"VID", "0x1209"}}));
}

// From USB 3.0 on, bMaxPacketSize0 is an exponent: 9 means 512 bytes.
TEST(StandardDescriptor, SuperSpeedControlPacketSizeIsAPowerOfTwo) {
  const struct {
    const char* bytes;
    const char* size;
  } cases[] = {
      {"12 01 20 03 00 00 00 09 09 12 01 B5 00 01 01 02 03 01", "512 (2^9)"},  // USB 3.2
      {"12 01 00 03 00 00 00 09 09 12 01 B5 00 01 01 02 03 01", "512 (2^9)"},  // USB 3.0
      {"12 01 10 02 00 00 00 09 09 12 01 B5 00 01 01 02 03 01", "9"},          // USB 2.1: a size
      {"12 01 10 02 00 00 00 40 09 12 01 B5 00 01 01 02 03 01", "64"},
  };
  for (const auto& c : cases) {
    auto node = decode(hex_bytes(c.bytes));
    ASSERT_TRUE(node) << c.bytes;
    EXPECT_EQ(node->fields.at("Max Packet Size"), c.size) << c.bytes;
  }
}

TEST(StandardDescriptor, DecodedOnlyFromStandardOrClassGetDescriptor) {
  Bytes longer = kDeviceDescriptor;
  longer.push_back(0x09);  // bytes after an exact-length descriptor are allowed
  const struct {
    const char* name;
    UsbTransfer transfer;
    Bytes data;
    bool decoded;
  } cases[] = {
      {"completion without setup", control_completion(), kDeviceDescriptor, true},
      {"standard GET_DESCRIPTOR", with_setup(control_completion(), 0x80, 6, 0x0100, 0, 18), kDeviceDescriptor, true},
      {"class GET_DESCRIPTOR", with_setup(control_completion(), 0xA1, 6), kDeviceDescriptor, true},
      {"data runs on past the descriptor", control_completion(), longer, true},
      {"bulk transfer", make_transfer(UsbTransferType::Bulk, 0x81), kDeviceDescriptor, false},
      {"interrupt transfer", make_transfer(UsbTransferType::Interrupt, 0x81), kDeviceDescriptor, false},
      {"vendor request", with_setup(control_completion(), 0xC0, 6), kDeviceDescriptor, false},
      {"data the host sends", with_setup(control_completion(), 0x00, 6), kDeviceDescriptor, false},
      {"class request the host sends", with_setup(control_completion(), 0x21, 6), kDeviceDescriptor, false},
      {"SET_DESCRIPTOR", with_setup(control_completion(), 0x00, 7), kDeviceDescriptor, false},
      {"standard request other than GET_DESCRIPTOR", with_setup(control_completion(), 0x80, 0), kDeviceDescriptor, false},
      {"truncated read", control_completion(), Bytes(kDeviceDescriptor.begin(), kDeviceDescriptor.begin() + 12), false},
      {"one byte", control_completion(), hex_bytes("12"), false},
      {"bLength below 2", control_completion(), hex_bytes("01 01 00 00"), false},
      {"report descriptor type", control_completion(), hex_bytes("05 22 09 01 a1"), false},
      {"device type with wrong length", control_completion(), hex_bytes("04 01 00 02"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.data, c.transfer).has_value(), c.decoded) << c.name;
  }
}

TEST(StandardDescriptor, StringDescriptor) {
  auto node = decode(hex_bytes("04 03 09 04"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->kind, "string-descriptor");
  EXPECT_EQ(node->title, "String Descriptor");
  EXPECT_EQ(fields_of(*node), (Fields{{"Length", "4"}, {"String", "\u0409"}}));

  // "Qu" followed by U+1F600 as a surrogate pair.
  node = decode(hex_bytes("0a 03 51 00 75 00 3d d8 00 de"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->fields.at("String"), "Qu\U0001F600");

  // A high surrogate without its pair and a lone low surrogate both become U+FFFD.
  node = decode(hex_bytes("0a 03 3d d8 41 00 00 de 42 00"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->fields.at("String"), "\uFFFDA\uFFFDB");

  EXPECT_FALSE(decode(hex_bytes("05 03 41 00 00")));  // odd bLength
  EXPECT_FALSE(decode(hex_bytes("06 03 41 00")));     // bLength beyond the data
  EXPECT_FALSE(decode(hex_bytes("02 03")));           // shorter than 4
}

TEST(StandardDescriptor, EndpointDescriptor) {
  auto node = decode(hex_bytes("07 05 81 03 40 00 0A"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->kind, "endpoint-descriptor");
  EXPECT_EQ(node->title, "Endpoint 0x81 IN");
  EXPECT_EQ(fields_of(*node), (Fields{{"Endpoint", "0x81 IN"},
                                      {"Interval", "10"},
                                      {"Max Packet Size", "64"},
                                      {"Transfer Type", "Interrupt"}}));

  const struct {
    const char* bytes;
    const char* title;
    const char* type;
    const char* size;
  } cases[] = {
      {"07 05 81 01 00 14 01", "Endpoint 0x81 IN", "Isochronous", "1024 (3x/uframe)"},
      {"07 05 02 02 00 02 00", "Endpoint 0x02 OUT", "Bulk", "512"},
      {"07 05 0f 00 00 0b 00", "Endpoint 0x0f OUT", "Control", "768 (2x/uframe)"},
      {"07 05 83 03 ff ff 01", "Endpoint 0x83 IN", "Interrupt", "2047 (4x/uframe)"},
  };
  for (const auto& c : cases) {
    auto n = decode(hex_bytes(c.bytes));
    ASSERT_TRUE(n) << c.bytes;
    EXPECT_EQ(n->title, c.title);
    EXPECT_EQ(n->fields.at("Transfer Type"), c.type);
    EXPECT_EQ(n->fields.at("Max Packet Size"), c.size);
  }
  EXPECT_FALSE(decode(hex_bytes("06 05 81 03 40 00")));  // too short
}

TEST(StandardDescriptor, InterfaceAndAssociationTitles) {
  auto iface = decode(hex_bytes("09 04 00 00 01 03 01 02 00"));
  ASSERT_TRUE(iface);
  EXPECT_EQ(iface->title, "Interface 0 HID");
  EXPECT_EQ(fields_of(*iface), (Fields{{"Alternate Setting", "0"},
                                       {"Class", "HID 0x03/0x01 (Boot)"},
                                       {"Class Code", "0x03"},
                                       {"Endpoints", "1"},
                                       {"Interface", "0"},
                                       {"Protocol", "0x02"},
                                       {"Subclass", "0x01"}}));
  EXPECT_EQ(decode(hex_bytes("09 04 02 01 00 0e 02 00 00"))->title, "Interface 2 Video");

  auto iad = decode(hex_bytes("08 0b 00 02 02 02 01 00"));
  ASSERT_TRUE(iad);
  EXPECT_EQ(iad->kind, "iad-descriptor");
  // The association names its interfaces, first to first + count - 1.
  EXPECT_EQ(iad->title, "Interface Association (interfaces 0\u20131)");
  EXPECT_EQ(fields_of(*iad), (Fields{{"First Interface", "0"},
                                     {"Function Class", "CDC Control 0x02/0x02 (ACM)"},
                                     {"Interface Count", "2"},
                                     {"Protocol", "0x01"},
                                     {"Subclass", "0x02"}}));
  EXPECT_EQ(decode(hex_bytes("08 0b ff 03 ef 02 01 00"))->title, "Interface Association (interfaces 255\u2013257)");
  EXPECT_EQ(decode(hex_bytes("08 0b 03 01 fe 01 01 00"))->title, "Interface Association (interface 3)");
  EXPECT_EQ(decode(hex_bytes("09 04 01 00 00 fe 01 02 00"))->fields.at("Class"), "Application Specific 0xFE/0x01 (DFU)");
}

TEST(StandardDescriptor, BosAndGenericNodes) {
  auto bos = decode(hex_bytes("05 0f 16 00 02 07 10 02 06 00 00 00"));
  ASSERT_TRUE(bos);
  EXPECT_EQ(bos->kind, "bos-descriptor");
  EXPECT_EQ(fields_of(*bos), (Fields{{"Device Capabilities", "2"}, {"Total Length", "22"}}));

  const Bytes hid = hex_bytes("09 21 11 01 00 01 22 3f 00");
  auto node = decode(hid);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->kind, "hid-descriptor");
  EXPECT_EQ(node->title, "HID Descriptor");
  EXPECT_EQ(fields_of(*node), (Fields{{"Descriptor Type", "0x21"}, {"Length", "9"}}));

  const struct {
    const char* bytes;
    const char* kind;
    const char* title;
  } generic[] = {
      {"0a 06 00 02 00 00 00 40 01 00", "device-qualifier", "Device Qualifier"},
      {"09 29 04 00 00 32 00 00 ff", "hub-descriptor", "Hub Descriptor"},
      {"06 30 0f 00 00 00 aa", "ss-endpoint-companion", "SuperSpeed Endpoint Companion"},
  };
  for (const auto& g : generic) {
    auto n = decode(hex_bytes(g.bytes));
    ASSERT_TRUE(n) << g.bytes;
    EXPECT_EQ(n->kind, g.kind);
    EXPECT_EQ(n->title, g.title);
  }

  // The generic builder itself never refuses, even with nothing to read.
  auto empty = build_generic_descriptor_node(control_completion(), {}, "x", "X");
  EXPECT_EQ(fields_of(empty), (Fields{{"Descriptor Type", ""}, {"Length", "0"}}));
}

// An answer may carry bytes after its descriptor (a longer buffer, bytes
// left from an earlier answer): the descriptor is read by its bLength, and
// gives the node it gives alone.
TEST(StandardDescriptor, ReadByItsOwnLength) {
  const struct {
    const char* descriptor;
    const char* after;
  } cases[] = {
      // "Keyboard", 18 bytes, in a 26-byte answer.
      {"12 03 4b 00 65 00 79 00 62 00 6f 00 61 00 72 00 64 00", "55 00 53 00 42 00 00 00"},
      {"04 03 09 04", "00 00"},
      {"07 05 81 03 40 00 0a", "00"},
      {"09 21 11 01 00 01 22 3f 00", "00"},
      {"09 29 04 00 00 32 00 00 ff", "ff ff"},
      {"12 01 00 02 00 00 00 40 09 12 01 b5 00 01 01 02 03 01", "09 02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptor);
    const Bytes alone = hex_bytes(c.descriptor);
    Bytes longer = alone;
    for (std::uint8_t b : hex_bytes(c.after)) longer.push_back(b);
    auto expected = decode(alone);
    auto node = decode(longer);
    ASSERT_TRUE(expected);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->kind, expected->kind);
    EXPECT_EQ(node->title, expected->title);
    EXPECT_EQ(fields_of(*node), fields_of(*expected));
  }
  EXPECT_EQ(decode(hex_bytes("12 03 4b 00 65 00 79 00 62 00 6f 00 61 00 72 00 64 00 55 00 53 00"))->fields.at("String"),
            "Keyboard");
}

TEST(StandardDescriptor, ValueForms) {
  EXPECT_EQ(format_bcd_version(0x0200), "2.00");
  EXPECT_EQ(format_bcd_version(0x0110), "1.10");
  EXPECT_EQ(format_bcd_version(0x1234), "12.34");
  EXPECT_EQ(format_bcd_version(0x0a0b), "a.0b");
  EXPECT_EQ(format_hex16(0xB501), "0xb501");
  EXPECT_EQ(format_hex8(0x0A), "0x0a");
  EXPECT_EQ(usb_interface_class_name(0x0A), "CDC Data");
  EXPECT_EQ(usb_interface_class_name(0xEF), "Miscellaneous");
  EXPECT_EQ(usb_interface_class_name(0xFF), "Vendor Specific");
  EXPECT_EQ(usb_interface_class_name(0x09), "Hub");
  EXPECT_EQ(usb_interface_class_name(0xFE), "Application Specific");
  EXPECT_EQ(usb_interface_class_name(0x04), "Unknown");
  EXPECT_EQ(usb_interface_class_text(0xFF, 0x5A), "Vendor Specific 0xFF/0x5A");
  EXPECT_EQ(usb_language_text(0x0409), "0x0409 English (United States)");
  EXPECT_EQ(usb_language_text(0x0C1B), "0x0C1B");
}

TEST(StandardDescriptor, StringDescriptorRequest) {
  // The answer alone cannot tell string 0 from text: the request's index does.
  const Bytes languages = hex_bytes("06 03 09 04 07 04");
  auto zero = decode(languages);
  ASSERT_TRUE(zero);
  note_string_descriptor_request(*zero, 0, 0, languages);
  EXPECT_EQ(zero->title, "String Descriptor 0 (Languages)");
  EXPECT_EQ(fields_of(*zero), (Fields{{"Index", "0"},
                                      {"Languages", "0x0409 English (United States), 0x0407 German (Germany)"},
                                      {"Length", "6"}}));
  const Bytes name = hex_bytes("08 03 41 00 42 00 43 00");
  auto text = decode(name);
  ASSERT_TRUE(text);
  note_string_descriptor_request(*text, 2, 0x0409, name);
  EXPECT_EQ(text->title, "String Descriptor 2");
  EXPECT_EQ(text->fields.at("String"), "ABC");
  EXPECT_EQ(text->fields.at("Language ID"), "0x0409 English (United States)");
}

}  // namespace
}  // namespace quillon
