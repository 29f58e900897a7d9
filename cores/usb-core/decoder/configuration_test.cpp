/*
 * Checks how a configuration payload becomes a tree, using small hand-written descriptors joined
 * in different orders. Most tests go through walk, which enters by decode_standard_descriptor, and
 * compare either single fields or the one-line text that outline makes of the tree. Table cases
 * hold one filing or skipping rule apiece, with its name printed on failure. The last test runs
 * the node tree and the span tree side by side to show that they keep the same shape.
 */
#include "usb-core/decoder/configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb-core/decoder/descriptor.h"
#include "usb-core/decoder/test_transfers.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex_bytes;

// Descriptor pieces of a bundle; wTotalLength is deliberately left at 9 so
// the tests also show the walk ignores it.
const Bytes kConfig = hex_bytes("09 02 09 00 02 01 00 80 32");
// Byte 2 is the interface number and bytes 5 and 6 are class and subclass: 03/01 here, 02/02 and
// 0a/00 in the two below. They decide how the class-specific pieces are named.
const Bytes kIface0Hid = hex_bytes("09 04 00 00 01 03 01 01 00");
const Bytes kIface1Cdc = hex_bytes("09 04 01 00 01 02 02 01 00");
const Bytes kIface2Data = hex_bytes("09 04 02 00 02 0a 00 00 00");
const Bytes kHid = hex_bytes("09 21 11 01 00 01 22 3f 00");
const Bytes kCsInterface = hex_bytes("05 24 00 10 01");
// Type 0x25 is one the walk steps over, so this piece must never show up in an outline.
const Bytes kCsEndpoint = hex_bytes("05 25 01 01 01");
const Bytes kEp81 = hex_bytes("07 05 81 03 08 00 0a");
const Bytes kEp82 = hex_bytes("07 05 82 02 00 04 00");
const Bytes kEp02 = hex_bytes("07 05 02 02 00 04 00");
// Adding this piece to a payload also switches its "Max Power" to 8 mA units.
const Bytes kCompanion = hex_bytes("06 30 0f 00 00 00");
// First interface 1, count 2: it groups kIface1Cdc and kIface2Data.
const Bytes kIad = hex_bytes("08 0b 01 02 02 02 01 00");

// The payload must start with a complete 9-byte header, or the entry point returns nothing. In
// that case the test fails here and goes on with an empty node instead of reading an empty
// optional.
UsbDescriptorNode walk(const Bytes& payload) {
  auto node = decode_standard_descriptor(testing::make_transfer(UsbTransferType::Control, 0x80), payload);
  EXPECT_TRUE(node);
  return node.value_or(UsbDescriptorNode{});
}

// "kind(child, child)" outline of a tree, using short kind names.
std::string outline(const UsbDescriptorNode& node) {
  // Cuts the kind at its first dash, so "interface-descriptor" becomes "interface" and
  // "iad-descriptor" becomes "iad".
  std::string s = node.kind.substr(0, node.kind.find('-'));
  // The cut alone would give "class" for this kind.
  if (node.kind == "class-interface-descriptor") s = "cs";
  if (node.kind == "ss-endpoint-companion") s = "ss";
  if (node.children.empty()) return s;
  s += "(";
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i) s += " ";
    s += outline(node.children[i]);
  }
  return s + ")";
}

// Compares the whole field map, so a field added to the header node has to be added here too. Byte
// 8 is 0x32, that is 50 units of 2 mA.
TEST(ConfigurationBundle, HeaderFields) {
  auto config = walk(kConfig);
  EXPECT_EQ(config.kind, "configuration-descriptor");
  EXPECT_EQ(config.title, "Configuration Descriptor");
  EXPECT_EQ(config.packetId, "packet-7");
  EXPECT_EQ(config.deviceKey, "linux:1:4");
  EXPECT_EQ(config.fields, (TextMap{{"Attributes", "0x80"},
                                    {"Configuration Value", "1"},
                                    {"Interfaces", "2"},
                                    {"Max Power", "100 mA"},
                                    {"Total Length", "9"}}));
  EXPECT_TRUE(config.children.empty());

  // The largest value the byte can hold: 255 units of 2 mA make 510 mA.
  Bytes full_power = kConfig;
  full_power[8] = 0xFF;
  full_power.push_back(0x00);  // 10 bytes: still too short to walk
  auto c = walk(full_power);
  EXPECT_EQ(c.fields.at("Max Power"), "510 mA");
  EXPECT_TRUE(c.children.empty());

  // Calls the bundle decoder directly with 8 bytes; the entry point would already turn them away
  // because the length byte says 9.
  EXPECT_FALSE(decode_configuration_bundle(testing::make_transfer(UsbTransferType::Control, 0x80),
                                           Bytes(kConfig.begin(), kConfig.end() - 1)));
}

// bMaxPower counts 8 mA units in a configuration sent at SuperSpeed, which
// is the one that carries endpoint companions.
TEST(ConfigurationBundle, SuperSpeedMaxPowerCountsEightMilliamps) {
  // The claimed total of 0x1F is 31 bytes, 9 + 9 + 7 + 6, which matches the payload with the
  // companion. Without it the header is the same, so the companion alone makes the difference.
  const std::string head = "09 02 1F 00 01 01 00 80 1F";  // bMaxPower 31
  const std::string body = " 09 04 00 00 01 08 06 50 00 07 05 81 02 00 04 00";
  const std::string companion = " 06 30 0F 00 00 00";
  EXPECT_EQ(walk(hex_bytes(head + body + companion)).fields.at("Max Power"), "248 mA");
  EXPECT_EQ(walk(hex_bytes(head + body)).fields.at("Max Power"), "62 mA");
}

// Covers where a descriptor is filed: under the current interface, under the last endpoint, or at
// top level when no interface is open.
TEST(ConfigurationBundle, TreeShapes) {
  const struct {
    const char* name;
    Bytes payload;
    const char* tree;
  } cases[] = {
      {"interface with HID and endpoint", concat({kConfig, kIface0Hid, kHid, kEp81}),
       "configuration(interface(hid endpoint))"},
      {"association beside its interfaces", concat({kConfig, kIad, kIface1Cdc, kCsInterface, kEp81, kIface2Data, kEp82, kEp02}),
       "configuration(iad interface(cs endpoint) interface(endpoint endpoint))"},
      {"endpoint between association and interface is top-level", concat({kConfig, kIface0Hid, kIad, kEp81, kIface1Cdc}),
       "configuration(interface iad endpoint interface)"},
      {"descriptors before any interface are top-level", concat({kConfig, kHid, kEp81, kCompanion}),
       "configuration(hid endpoint ss)"},
      {"companion under its endpoint", concat({kConfig, kIface0Hid, kEp81, kCompanion, kEp82, kCompanion}),
       "configuration(interface(endpoint(ss) endpoint(ss)))"},
      {"companion before any endpoint", concat({kConfig, kIface0Hid, kCompanion, kEp81}),
       "configuration(interface(ss endpoint))"},
      {"class-specific endpoint and unknown types skipped", concat({kConfig, kIface0Hid, kEp81, kCsEndpoint, hex_bytes("03 44 00"), kEp82}),
       "configuration(interface(endpoint endpoint))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outline(walk(c.payload)), c.tree) << c.name;
  }
}

TEST(ConfigurationBundle, ChildrenCarryTheirOwnFields) {
  auto config = walk(concat({kConfig, kIface0Hid, kHid, kEp81}));
  // ASSERT stops the test here, as the index below would otherwise read past an empty vector.
  ASSERT_EQ(config.children.size(), 1u);
  const auto& iface = config.children[0];
  EXPECT_EQ(iface.title, "Interface 0 HID");
  EXPECT_EQ(iface.packetId, "packet-7");
  ASSERT_EQ(iface.children.size(), 2u);
  // Comes from the generic builder, whose two fields stay in place when the HID fields are added.
  EXPECT_EQ(iface.children[0].fields.at("Length"), "9");
  EXPECT_EQ(iface.children[1].title, "Endpoint 0x81 IN");
  EXPECT_EQ(iface.children[1].fields.at("Max Packet Size"), "8");
}

// Two outcomes are told apart: a length byte that cannot be right ends the walk, while a
// descriptor that is well framed but too short for its type is stepped over and leaves the current
// interface as it was.
TEST(ConfigurationBundle, MalformedDataEndsOrSkipsAsDescribed) {
  const struct {
    const char* name;
    Bytes payload;
    const char* tree;
  } cases[] = {
      {"bLength 0 ends the walk", concat({kConfig, kIface0Hid, hex_bytes("00 05"), kEp81}),
       "configuration(interface)"},
      {"bLength 1 ends the walk", concat({kConfig, kIface0Hid, kEp81, hex_bytes("01 05"), kEp82}),
       "configuration(interface(endpoint))"},
      {"descriptor running past the end", concat({kConfig, kIface0Hid, hex_bytes("07 05 81 03 08")}),
       "configuration(interface)"},
      {"single trailing byte", concat({kConfig, kIface0Hid, hex_bytes("07")}), "configuration(interface)"},
      {"short interface skipped, previous one stays current",
       concat({kConfig, kIface0Hid, hex_bytes("05 04 01 00 00"), kEp81}), "configuration(interface(endpoint))"},
      {"short endpoint skipped", concat({kConfig, kIface0Hid, hex_bytes("04 05 81 03"), kEp82}),
       "configuration(interface(endpoint))"},
      {"short association skipped, interface stays current",
       concat({kConfig, kIface0Hid, hex_bytes("04 0b 00 02"), kEp81}), "configuration(interface(endpoint))"},
      {"walk goes past wTotalLength", concat({kConfig, kIface0Hid, kEp81, kIface1Cdc}),
       "configuration(interface(endpoint) interface)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outline(walk(c.payload)), c.tree) << c.name;
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Class-specific descriptors are named by the interface they follow.
TEST(ConfigurationBundle, ClassDescriptorsByOwningInterface) {
  // Class fe with subclass 01 is the pair that turns the 0x21 descriptor behind it into a DFU one;
  // kHid has the same type byte but follows a HID interface.
  const Bytes dfu_interface = hex_bytes("09 04 03 00 00 fe 01 02 00");
  // Little-endian fields: ff 00 is 255 ms, 00 08 is 2048 bytes, 10 01 is version 1.10.
  const Bytes dfu_functional = hex_bytes("09 21 0b ff 00 00 08 10 01");
  const Bytes union_functional = hex_bytes("05 24 06 01 02");
  const Bytes acm_functional = hex_bytes("04 24 02 06");
  auto config = walk(concat({kConfig, kIface1Cdc, kCsInterface, acm_functional, union_functional, kEp81, kIface0Hid,
                             kHid, dfu_interface, dfu_functional}));
  ASSERT_EQ(config.children.size(), 3u);
  const auto& cdc = config.children[0].children;
  // Three functional descriptors and the endpoint.
  ASSERT_EQ(cdc.size(), 4u);
  EXPECT_EQ(cdc[0].title, "CDC Header Functional Descriptor");
  EXPECT_EQ(cdc[0].fields.at("CDC Version"), "1.10");
  EXPECT_EQ(cdc[1].title, "CDC ACM Functional Descriptor");
  EXPECT_EQ(cdc[1].fields.at("Capabilities"), "0x06");
  EXPECT_EQ(cdc[2].title, "CDC Union Functional Descriptor");
  EXPECT_EQ(cdc[2].fields.at("Control Interface"), "1");
  EXPECT_EQ(cdc[2].fields.at("Subordinate Interfaces"), "2");
  const auto& hid = config.children[1].children.at(0);
  EXPECT_EQ(hid.kind, "hid-descriptor");
  EXPECT_EQ(hid.fields.at("Report Descriptor Length"), "63");
  const auto& dfu = config.children[2].children.at(0);
  EXPECT_EQ(dfu.kind, "dfu-functional-descriptor");
  EXPECT_EQ(dfu.title, "DFU Functional Descriptor");
  EXPECT_EQ(dfu.fields.at("Detach Timeout"), "255 ms");
  EXPECT_EQ(dfu.fields.at("Transfer Size"), "2048");
  EXPECT_EQ(dfu.fields.at("DFU Version"), "1.10");
}

// Every child node's own bytes, for the descriptor detail: the spans mirror the tree.
TEST(ConfigurationBundle, SpansMirrorTheTree) {
  // Holds a class-specific endpoint descriptor on purpose, so that the spans have to jump over
  // bytes that have no node.
  const Bytes payload = concat({kConfig, kIface0Hid, kHid, kEp81, kCompanion, kCsEndpoint, kIad, kIface1Cdc,
                                kCsInterface, kIface2Data, kEp82, kEp02});
  const auto config = walk(payload);
  const auto spans = configuration_descriptor_spans(payload);
  std::vector<std::string> seen;
  // A lambda cannot name itself, so it receives itself as self to recurse. The void return type is
  // what ASSERT needs, as it leaves by a plain return.
  const auto check = [&](const auto& self, const std::vector<UsbDescriptorNode>& nodes,
                         const std::vector<DescriptorSpan>& at) -> void {
    ASSERT_EQ(nodes.size(), at.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      ASSERT_LE(at[i].offset + at[i].length, payload.size());
      // A descriptor begins with its own length, so this equality ties the span to the start of a
      // real descriptor.
      EXPECT_EQ(payload[at[i].offset], at[i].length);
      seen.push_back(nodes[i].kind.substr(0, 3) + "@" + std::to_string(at[i].offset));
      self(self, nodes[i].children, at[i].children);
    }
  };
  check(check, config.children, spans);
  // Parents come before their children, in payload order. The companion at 34 is 6 bytes long and
  // ends at 40; the next entry is at 45 because the skipped descriptor takes the 5 bytes between.
  EXPECT_EQ(seen, (std::vector<std::string>{"int@9", "hid@18", "end@27", "ss-@34", "iad@45", "int@53", "cla@62",
                                            "int@67", "end@76", "end@83"}));
  // With 8 bytes there is no full header, and the result is an empty list.
  EXPECT_TRUE(configuration_descriptor_spans(Bytes(kConfig.begin(), kConfig.begin() + 8)).empty());
}

}  // namespace
}  // namespace quillon
