/*
 * Pins the JSON text of descriptor nodes and the rules for reading it back. Small trees are built
 * with leaf or chain, written, and compared either as exact text or after a round trip. The
 * reader's rules are checked from a table of inputs and expected messages, where "<ok>" stands for
 * success. The last test fixes how deep a tree may be before reading fails.
 */
#include <gtest/gtest.h>

#include "usb-core/records/descriptor_node_json.h"
#include "usb-core/records/record_samples_test.h"

namespace quillon {
namespace {

// Cuts the message before " at line", so the tables need not state positions. If that text is
// absent, find returns npos and substr keeps the whole message.
std::string node_error(std::string_view text) {
  auto r = read_descriptor_node_json(text);
  return r.ok() ? std::string("<ok>") : r.error().substr(0, r.error().find(" at line"));
}

UsbDescriptorNode leaf(std::string kind) {
  UsbDescriptorNode n;
  n.deviceKey = "linux:1:7";
  n.kind = std::move(kind);
  n.title = "T";
  return n;
}

// Empty members are not dropped: they appear as null, {} and [], and the pretty form keeps empty
// containers on one line.
TEST(DescriptorNodeJson, EmptyFieldsAndChildren) {
  UsbDescriptorNode n = leaf("string-descriptor");
  n.id = "desc-1";
  EXPECT_EQ(test::compact_text(n),
            R"({"id":"desc-1","deviceKey":"linux:1:7","packetId":null,"kind":"string-descriptor","title":"T",)"
            R"("fields":{},"children":[]})");
  EXPECT_EQ(test::pretty_text(n),
            "{\n  \"id\": \"desc-1\",\n  \"deviceKey\": \"linux:1:7\",\n  \"packetId\": null,\n"
            "  \"kind\": \"string-descriptor\",\n  \"title\": \"T\",\n  \"fields\": {},\n  \"children\": []\n}");
  test::expect_round_trip(n, read_descriptor_node_json);
}

TEST(DescriptorNodeJson, FieldsAreWrittenInKeyOrder) {
  UsbDescriptorNode n = leaf("configuration-descriptor");
  // Inserted out of order. The map sorts by byte value, so "bMaxPacketSize0" comes after "Max
  // Power": 'M' is 0x4D and 'b' is 0x62.
  n.fields.emplace("Max Power", "100 mA");
  n.fields.emplace("Length", "9");
  n.fields.emplace("Configuration Value", "1");
  n.fields.emplace("bMaxPacketSize0", "64");
  std::string first;
  write_descriptor_node_json(first, n);
  EXPECT_NE(first.find(R"("fields":{"Configuration Value":"1","Length":"9","Max Power":"100 mA","bMaxPacketSize0":"64"})"),
            std::string::npos);
  auto back = read_descriptor_node_json(first);
  ASSERT_TRUE(back.ok()) << back.error();
  std::string second;
  write_descriptor_node_json(second, *back);
  // Text that was read and written again must match byte for byte.
  EXPECT_EQ(second, first);
}

TEST(DescriptorNodeJson, ReaderRules) {
  // Leaves packetId out, so the first case also shows that this key may be missing.
  const std::string head = R"({"id":"","deviceKey":"k","kind":"x","title":"t",)";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {head + R"("fields":{},"children":[]})", "<ok>"},
      {head + R"("packetId":null,"fields":{},"children":[]})", "<ok>"},
      {head + R"("fields":{}})", "missing field `children`"},
      {head + R"("children":[]})", "missing field `fields`"},
      {R"({"fields":{},"children":[]})", "missing field `id`"},
      {head + R"("fields":{"Length":9},"children":[]})", "invalid type: integer `9`, expected a string"},
      {head + R"("fields":[],"children":[]})", "invalid type: sequence, expected a map"},
      {head + R"("fields":{},"children":[{"id":"","deviceKey":"k","kind":"x","title":"t","fields":{}}]})",
       "missing field `children`"},
      {head + R"("fields":{},"children":[],"kind":"y"})", "duplicate field `kind`"},
      {R"(["","k",null,"x","t",{}])", "invalid length 6, expected struct UsbDescriptorNode with 7 elements"},
      {R"(["","k",null,"x","t",{},[]])", "<ok>"},
  };
  // The array cases show that a positional record needs all seven elements, even the null for
  // packetId that an object may omit.
  for (const auto& c : cases) EXPECT_EQ(node_error(c.text), c.error) << c.text;

  // A key repeated inside the fields map is accepted and the last value wins, unlike a repeated
  // record key such as kind, which is an error.
  auto repeated = read_descriptor_node_json(head + R"("fields":{"Length":"1","Length":"2"},"children":[]})");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_EQ(repeated->fields.at("Length"), "2");
  EXPECT_FALSE(repeated->packetId.has_value());
}

TEST(DescriptorNodeJson, TreeKeepsOrderAndNestedIds) {
  UsbDescriptorNode config = leaf("configuration-descriptor");
  config.id = "desc-3";
  config.packetId = "packet-12";
  UsbDescriptorNode iface = leaf("interface-descriptor");
  iface.fields = {{"Interface Number", "0"}};
  UsbDescriptorNode ep1 = leaf("endpoint-descriptor");
  // A nested node may carry an id, and it must survive the round trip just as the empty ids of its
  // siblings do.
  ep1.id = "nested-id";
  UsbDescriptorNode ep2 = leaf("endpoint-descriptor");
  ep2.fields = {{"Endpoint Address", "0x81"}};
  iface.children = {ep1, ep2};
  config.children = {iface, leaf("class-interface-descriptor")};
  test::expect_round_trip(config, read_descriptor_node_json);

  // An unknown key inside one child leaves its siblings alone.
  std::string text = test::compact_text(config);
  // The first match lies in ep1, so the unknown key lands inside that child, just before its kind.
  const auto at = text.find(R"("kind":"endpoint-descriptor")");
  text.insert(at, R"("future":{"a":[1,2]},)");
  auto back = read_descriptor_node_json(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, config);
}

UsbDescriptorNode chain(int levels) {
  UsbDescriptorNode top = leaf("level");
  UsbDescriptorNode* cur = &top;
  // The top node is level 1, so the loop adds levels - 1 nodes. cur stays valid because push_back
  // grows the vector inside *cur, not the one that holds *cur.
  for (int i = 1; i < levels; ++i) {
    cur->children.push_back(leaf("level"));
    cur = &cur->children.back();
  }
  return top;
}

// Each level opens an object and a children array, so 63 levels nest 126 deep and 64 nest 128. The
// reader takes the first and refuses the second.
TEST(DescriptorNodeJson, DepthLimitAt63Levels) {
  const UsbDescriptorNode ok = chain(63);
  std::string text;
  write_descriptor_node_json(text, ok);
  auto back = read_descriptor_node_json(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, ok);

  std::string deep;
  // Writing has no such limit here: the deeper tree is written in full and only reading it back
  // fails.
  write_descriptor_node_json(deep, chain(64));
  EXPECT_EQ(node_error(deep), "recursion limit exceeded");
}

}  // namespace
}  // namespace quillon
