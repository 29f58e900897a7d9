/*
 * Checks the row builder and its cache against small hand-made sessions. node, keyed and device
 * build records with little more than the values a case needs, and sample_nodes combines them into
 * a list whose order differs from the device order, so that grouping shows. The layout test
 * compares ids, depths, guides and node paths together; others look at repeated reads, device
 * values, speed texts, tags and summaries. The last test drives DescriptorRowsCache through a
 * series of session changes, where later steps depend on earlier ones.
 */
#include "ui/descriptor_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/session/session_model.h"

namespace quillon {
namespace {

// The title is derived from the kind, so expected titles can be read off it. The device key and
// packet are left unset; keyed fills them in.
UsbDescriptorNode node(std::string id, std::string kind, TextMap fields = {},
                       std::vector<UsbDescriptorNode> children = {}) {
  UsbDescriptorNode n;
  n.id = std::move(id);
  n.kind = std::move(kind);
  n.title = n.kind + " title";
  n.fields = std::move(fields);
  n.children = std::move(children);
  return n;
}

UsbDeviceSummary device(std::string key) {
  UsbDeviceSummary d;
  d.key = std::move(key);
  return d;
}

// Stamps the whole subtree: build_descriptor_rows groups by the top node's key, while a row takes
// its packet from its own node. Children are moved out, stamped and moved back into place.
UsbDescriptorNode keyed(UsbDescriptorNode n, std::string device_key, std::string packet) {
  n.deviceKey = std::move(device_key);
  n.packetId = std::move(packet);
  for (UsbDescriptorNode& child : n.children) child = keyed(std::move(child), n.deviceKey, *n.packetId);
  return n;
}

// d0: linux:2:3's configuration with an interface (holding an endpoint) and a
// second interface; d1: a string descriptor of linux:1:7; d2: one of a device
// the inventory does not list.
std::vector<UsbDescriptorNode> sample_nodes() {
  return {keyed(node("desc-1", "configuration-descriptor", {{"bConfigurationValue", "1"}},
                     {node("", "interface-descriptor", {}, {node("", "endpoint-descriptor")}),
                      node("", "interface-descriptor")}),
                "linux:2:3", "packet-4"),
          keyed(node("desc-2", "string-descriptor"), "linux:1:7", "packet-6"),
          keyed(node("desc-3", "device-descriptor"), "linux:9:9", "packet-8")};
}

struct RowShape {
  std::string id;
  std::size_t depth;
  std::vector<bool> guides;
  bool is_last;
  std::optional<std::string> parent;
  std::vector<std::size_t> node_path;
};

TEST(DescriptorRows, EveryTopLevelNodeHangsUnderItsOwnDevice) {
  // The devices come in the other order than their nodes: linux:1:7 is first but owns node 1. Its
  // rows therefore pair dev-0 with d1, and node_path starts with the session index, not with the
  // place under the device.
  const DescriptorRows rows = build_descriptor_rows({device("linux:1:7"), device("linux:2:3")}, sample_nodes());
  const std::vector<RowShape> expected{
      {"dev-0-linux:1:7", 0, {}, false, std::nullopt, {}},
      {"d1-desc-2", 1, {false}, true, "dev-0-linux:1:7", {1}},
      {"dev-1-linux:2:3", 0, {}, false, std::nullopt, {}},
      {"d0-desc-1", 1, {false}, true, "dev-1-linux:2:3", {0}},
      {"d0_0-", 2, {false, true}, false, "d0-desc-1", {0, 0}},
      {"d0_0_0-", 3, {false, true, false}, true, "d0_0-", {0, 0, 0}},
      {"d0_1-", 2, {false, false}, true, "d0-desc-1", {0, 1}},
      // A device known only by its descriptors gets an entry of its own.
      {"dev-2-linux:9:9", 0, {}, true, std::nullopt, {}},
      {"d2-desc-3", 1, {false}, true, "dev-2-linux:9:9", {2}},
  };
  // Stops the test on a wrong count, since the loop and the fixed indexes below could otherwise
  // read past the end.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(rows[i].id, expected[i].id);
    EXPECT_EQ(rows[i].depth, expected[i].depth);
    EXPECT_EQ(rows[i].guides, expected[i].guides);
    EXPECT_EQ(rows[i].is_last, expected[i].is_last);
    EXPECT_EQ(rows[i].parent_id, expected[i].parent);
    EXPECT_EQ(rows[i].node_path, expected[i].node_path);
  }
  // Row 5 is the endpoint two levels below its top node, so this shows that the device key reaches
  // nested rows.
  EXPECT_EQ(rows[5].device_key, "linux:2:3");
  EXPECT_EQ(rows[7].title, "linux:9:9");
  // The path runs from the node's device down to the row itself.
  const std::vector<std::pair<std::string, std::string>> path{{"dev-1-linux:2:3", "linux:2:3"},
                                                              {"d0-desc-1", "configuration-descriptor title"},
                                                              {"d0_0-", "interface-descriptor title"},
                                                              {"d0_0_0-", "endpoint-descriptor title"}};
  EXPECT_EQ(rows[5].path, path);
}

TEST(DescriptorRows, ReReadsShowOnceOrMarked) {
  // Builds one read of a string descriptor. Index is part of the identity and String is not, so a
  // changed text under the same index counts as a re-read.
  const auto string = [](std::string id, std::string index, std::string text, std::string packet) {
    return keyed(node(std::move(id), "string-descriptor", {{"Index", std::move(index)}, {"String", std::move(text)}}),
                 "linux:1:7", std::move(packet));
  };
  const DescriptorRows rows =
      build_descriptor_rows({device("linux:1:7")}, {string("desc-0", "2", "Gadget", "packet-3"),
                                                    string("desc-1", "2", "Gadget", "packet-9"),
                                                    string("desc-2", "1", "ACME", "packet-11"),
                                                    string("desc-3", "2", "Gadget v2", "packet-15")});
  // One device row and three descriptors: desc-1 repeats desc-0 and joins it.
  ASSERT_EQ(rows.size(), 4u);
  // The same bytes again: one node, with every packet that carried them.
  EXPECT_EQ(rows[1].id, "d0-desc-0");
  // packet_id keeps the first read; the full list is in read_in and the "Read in" field.
  EXPECT_EQ(rows[1].packet_id, "packet-3");
  EXPECT_EQ(rows[1].fields.back(), (std::pair<std::string, std::string>{"Read in", "packet-3, packet-9"}));
  EXPECT_EQ(rows[1].read_in, (std::vector<std::string>{"packet-3", "packet-9"}));
  // Index 1 is another descriptor, not a re-read of index 2, so it has no mark; with a single
  // packet, read_in stays empty.
  EXPECT_EQ(rows[2].title, "string-descriptor title");
  EXPECT_TRUE(rows[2].read_in.empty());
  // Other bytes for the same descriptor: shown again, marked.
  EXPECT_EQ(rows[3].id, "d3-desc-3");
  EXPECT_EQ(rows[3].title, "string-descriptor title (re-read)");
  EXPECT_EQ(rows[3].path.back().second, rows[3].title);
}

TEST(DescriptorRows, DevicesAloneAndNodesAlone) {
  const DescriptorRows devices = build_descriptor_rows({device("a"), device("b")}, {});
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_FALSE(devices[0].is_last);
  EXPECT_TRUE(devices[1].is_last);

  // Nodes with no inventory at all still hang under their devices.
  const DescriptorRows nodes = build_descriptor_rows({}, sample_nodes());
  // Three devices come from the node keys, plus six nodes: four under linux:2:3 and one under each
  // of the others.
  ASSERT_EQ(nodes.size(), 9u);
  EXPECT_EQ(nodes[0].id, "dev-0-linux:1:7");
  EXPECT_EQ(nodes[1].id, "d1-desc-2");
  EXPECT_EQ(nodes[1].depth, 1u);
}

TEST(DescriptorRows, DeviceRowValues) {
  UsbDeviceSummary full = device("linux:1:7");
  full.vid = "0483";
  full.pid = "5740";
  full.product = "STM32 Virtual COM";
  full.bus = 1;
  full.address = 7;
  full.speed = " 480 ";
  full.deviceClass = "Communications";
  full.manufacturer = "STMicro";
  // The second interface has neither number nor driver, so it shows as #0 and unbound. The serial
  // stays unset, which leaves eight fields: five fixed, the manufacturer and two interfaces.
  full.interfaces = {{0, "CDC Control", {}, {}, {}, "cdc_acm"}, {std::nullopt, "CDC Data", {}, {}, {}, std::nullopt}};
  const DescriptorRow row = make_device_row(full, 0, true);
  EXPECT_EQ(row.title, "STM32 Virtual COM (0483:5740)");
  EXPECT_EQ(row.summary, "0483:5740 \u00b7 Bus 1 Addr 7 \u00b7 480M");
  EXPECT_EQ(row.kind_label, "USB Device");
  EXPECT_EQ(row.tag, "USB");
  EXPECT_EQ(row.kind, 1);
  const std::vector<std::pair<std::string, std::string>> fields{
      {"Device Name", "STM32 Virtual COM (0483:5740)"},
      {"VID:PID", "0483:5740"},
      {"Bus / Address", "Bus 1 \u00b7 Address 7"},
      {"Speed", "480 Mbps (High-Speed)"},
      {"Device Class", "Communications"},
      {"Manufacturer", "STMicro"},
      {"Interface #0", "CDC Control (cdc_acm)"},
      {"Interface #0", "CDC Data (unbound)"},
  };
  EXPECT_EQ(row.fields, fields);
  ASSERT_TRUE(row.stats);
  const std::vector<std::pair<std::string, std::string>> stats{{"desc.stat_vid_pid", "0483:5740"},
                                                               {"desc.stat_bus_addr", "Bus 1 \u00b7 Addr 7"},
                                                               {"desc.stat_speed", "480 Mbps (High-Speed)"},
                                                               {"desc.stat_interfaces", "2"}};
  EXPECT_EQ(*row.stats, stats);

  const DescriptorRow bare = make_device_row(device("usb:9"), 3, false);
  EXPECT_EQ(bare.id, "dev-3-usb:9");
  EXPECT_EQ(bare.title, "usb:9");
  // Nothing says the speed: a dash, never a made-up word.
  EXPECT_EQ(bare.summary, "\u2014 \u00b7 Bus 0 Addr 0 \u00b7 \u2014");
  EXPECT_EQ(bare.fields[3], (std::pair<std::string, std::string>{"Speed", "\u2014"}));
  EXPECT_EQ(bare.fields[4], (std::pair<std::string, std::string>{"Device Class", "Unspecified"}));
  EXPECT_EQ(bare.fields.size(), 5u);

  // With both ids but no product, the label is the pair alone, not the key.
  UsbDeviceSummary ids_only = device("k");
  ids_only.vid = "1234";
  ids_only.pid = "abcd";
  EXPECT_EQ(descriptor_device_label(ids_only), "1234:abcd");
}

TEST(DescriptorRows, SpeedTexts) {
  // Absent and blank speeds both end in the dash; 20000 has no name in the list and passes through
  // unchanged.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, "\u2014"},   {"  ", "\u2014"},
      {"1.5", "1.5 Mbps (Low-Speed)"}, {"12", "12 Mbps (Full-Speed)"},
      {"480", "480 Mbps (High-Speed)"}, {"5000", "5 Gbps (SuperSpeed)"},
      {"10000", "10 Gbps (SuperSpeed+)"}, {"20000", "20000"},
  };
  for (const auto& [speed, text] : cases) EXPECT_EQ(descriptor_speed_text(speed), text) << speed.value_or("none");
}

TEST(DescriptorRows, NodeRowsTakeTagKindSummaryAndFields) {
  struct Case {
    std::string kind;
    std::string tag;
    std::uint8_t colour;
  };
  const std::vector<Case> cases{{"device-descriptor", "DEV", 1},        {"bos-descriptor", "BOS", 1},
                                {"configuration-descriptor", "CFG", 2}, {"interface-descriptor", "IF", 3},
                                {"endpoint-descriptor", "EP", 0},       {"hid-report-descriptor", "DESC", 0}};
  for (const Case& c : cases) {
    const DescriptorRows rows = build_descriptor_rows({}, {node("desc-1", c.kind)});
    ASSERT_EQ(rows.size(), 2u);  // under the device row of its (empty) key
    EXPECT_EQ(rows[1].tag, c.tag) << c.kind;
    EXPECT_EQ(rows[1].kind, c.colour) << c.kind;
  }
  // The fields are given out of order to show that the row follows the map's key order: the
  // summary stops after a and b, while all three remain in fields.
  UsbDescriptorNode three = node("desc-1", "configuration-descriptor", {{"c", "3"}, {"a", "1"}, {"b", "2"}});
  three.packetId = "packet-4";
  // Three different kinds give three identities, so nothing is merged and rows 1 to 3 match the
  // nodes in order.
  const DescriptorRows rows =
      build_descriptor_rows({}, {three, node("desc-2", "x", {{"only", "1"}}), node("desc-3", "y")});
  EXPECT_EQ(rows[1].summary, "a: 1 \u00b7 b: 2");
  EXPECT_EQ(rows[1].kind_label, "configuration descriptor");
  EXPECT_EQ(rows[1].fields.size(), 3u);
  EXPECT_EQ(rows[1].fields.front().first, "a");
  EXPECT_EQ(rows[1].packet_id, "packet-4");
  EXPECT_FALSE(rows[1].stats);
  EXPECT_EQ(rows[2].summary, "only: 1");
  EXPECT_EQ(rows[3].summary, "");
}

TEST(DescriptorRows, TheCacheBuildsOncePerSessionChange) {
  SessionModel model = initial_session_state();
  model.snapshot.devices = {device("a")};
  model.snapshot.descriptors = sample_nodes();
  DescriptorRowsCache cache;
  // "a" and the three devices the nodes name.
  EXPECT_EQ(cache.rows_for(model).size(), 10u);
  // Generation, counts and storage are the same, so the held rows are returned and builds stays at
  // 1.
  EXPECT_EQ(cache.rows_for(model).size(), 10u);
  EXPECT_EQ(cache.builds(), 1u);
  // Dropping the linux:9:9 node takes away its row and the device row that existed because of it,
  // so 10 rows become 8.
  model.snapshot.descriptors.pop_back();
  model.load_generation += 1;
  EXPECT_EQ(cache.rows_for(model).size(), 8u);
  EXPECT_EQ(cache.builds(), 2u);
  // A live capture appends without a new generation.
  model.snapshot.devices.push_back(device("b"));
  // The generation is unchanged; the device count going from 1 to 2 is enough to rebuild, and adds
  // one row.
  EXPECT_EQ(cache.rows_for(model).size(), 9u);
  EXPECT_EQ(cache.builds(), 3u);
}

}  // namespace
}  // namespace quillon
