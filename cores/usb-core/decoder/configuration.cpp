/*
 * Turns the bytes of a configuration read into a tree of display nodes.
 * decode_configuration_bundle reads the 9-byte header, then walk_bundle steps from length byte to
 * length byte over the rest and files what it recognises under the interface it trails. BundleWalk
 * carries the state of that walk, including two parallel trees, nodes and byte spans, which must
 * grow together. The walk has to finish before the max power text is made, since an endpoint
 * companion met on the way decides its unit. configuration_descriptor_spans repeats the same walk
 * and keeps the spans instead of the nodes.
 */
#include "usb-core/decoder/configuration.h"

#include <string>
#include <vector>

#include "usb-core/decoder/descriptor.h"
#include "usb-core/decoder/field_text.h"

namespace quillon {
namespace {

constexpr std::size_t kConfigHeader = 9;

// Where the next child goes while walking: the interface most recently seen,
// until an interface association closes it.
struct BundleWalk {
  // The level right below the configuration: interfaces, associations, and whatever arrives while
  // no interface is current.
  std::vector<UsbDescriptorNode> top;
  std::vector<DescriptorSpan> spans;  // the same tree: where each node's bytes lie
  // An index into top and spans, not a pointer, because both vectors may move their elements as
  // they grow.
  std::optional<std::size_t> current_interface;
  // Class and subclass of the interface the class-specific descriptors follow.
  std::uint8_t interface_class = 0;
  // Class and subclass keep their last values after an association clears current_interface, so
  // test current_interface before trusting them.
  std::uint8_t interface_subclass = 0;
  // Endpoint companions are sent only by a device that runs at SuperSpeed.
  bool superspeed = false;

  // Pushing to both trees in one step keeps a single index good for a node and for its span.
  void append_top(UsbDescriptorNode node, DescriptorSpan span) {
    top.push_back(std::move(node));
    spans.push_back(span);
  }

  void append_to_interface_or_top(UsbDescriptorNode node, DescriptorSpan span) {
    if (current_interface) {
      top[*current_interface].children.push_back(std::move(node));
      spans[*current_interface].children.push_back(span);
    } else {
      append_top(std::move(node), span);
    }
  }

  // A SuperSpeed companion belongs to the endpoint just before it.
  void append_companion(UsbDescriptorNode node, DescriptorSpan span) {
    // With no interface current the companion stays at top level, even right behind a top-level
    // endpoint.
    if (!current_interface) {
      append_top(std::move(node), span);
      return;
    }
    auto& iface = top[*current_interface];
    auto& iface_span = spans[*current_interface];
    if (iface.children.empty()) {
      iface.children.push_back(std::move(node));
      iface_span.children.push_back(span);
    } else {
      // Skipped descriptors leave no child behind, so a class-specific endpoint descriptor between
      // an endpoint and its companion does not come between them here.
      iface.children.back().children.push_back(std::move(node));
      iface_span.children.back().children.push_back(span);
    }
  }
};

// False once an association has closed the interface, even if interface_class still holds the code
// asked for.
bool follows_interface(const BundleWalk& walk, std::uint8_t class_code) {
  return walk.current_interface && walk.interface_class == class_code;
}

// Takes keys in any order and replaces one already present. The generic builder has already filled
// in "Descriptor Type" and "Length", so the keys added here do not arrive sorted.
void add(TextMap& fields, std::string_view key, std::string value) { fields.insert_or_assign(std::string(key), std::move(value)); }

std::string decimal(unsigned value) { return ShortText().decimal(value).str(); }

// Starts from the generic node and adds decoded fields as far as desc is long enough, so a short
// descriptor still yields a node.
UsbDescriptorNode class_descriptor_0x21(const UsbTransfer& transfer, ByteView desc, const BundleWalk& walk) {
  if (follows_interface(walk, 0xFE) && walk.interface_subclass == 0x01) {
    auto node = build_generic_descriptor_node(transfer, desc, "dfu-functional-descriptor", "DFU Functional Descriptor");
    if (desc.size() >= 7) {
      const std::uint8_t attributes = desc[2];
      add(node.fields, "Attributes", format_hex8(attributes));
      add(node.fields, "Detach Timeout", decimal(read_le16(desc, 3)) + " ms");
      add(node.fields, "Transfer Size", decimal(read_le16(desc, 5)));
    }
    // A 7-byte descriptor keeps the fields above and simply gets no version.
    if (desc.size() >= 9) add(node.fields, "DFU Version", format_bcd_version(read_le16(desc, 7)));
    return node;
  }
  // With no current interface the test fails and the HID form below is used.
  if (walk.current_interface && walk.interface_class != 0x03) {
    return build_generic_descriptor_node(transfer, desc, "class-interface-descriptor",
                                         "Class-Specific Interface Descriptor");
  }
  auto node = build_generic_descriptor_node(transfer, desc, "hid-descriptor", "HID Descriptor");
  if (desc.size() >= 9) {
    add(node.fields, "HID Version", format_bcd_version(read_le16(desc, 2)));
    add(node.fields, "Country Code", decimal(desc[4]));
    add(node.fields, "Descriptors", decimal(desc[5]));
    // The length of the first class descriptor listed; entries after it, possible when byte 5 is
    // above 1, are not read.
    add(node.fields, "Report Descriptor Length", decimal(read_le16(desc, 7)));
  }
  return node;
}

// CDC functional descriptors (CDC 1.2, 5.2.3): the header, call management,
// ACM and union are decoded; other subtypes keep the generic fields and their subtype.
UsbDescriptorNode class_interface_descriptor(const UsbTransfer& transfer, ByteView desc, const BundleWalk& walk) {
  const bool cdc = follows_interface(walk, 0x02) || follows_interface(walk, 0x0A);
  // The subtype sits in byte 2, so a shorter descriptor cannot be told apart and stays generic.
  if (!cdc || desc.size() < 3) {
    return build_generic_descriptor_node(transfer, desc, "class-interface-descriptor",
                                         "Class-Specific Interface Descriptor");
  }
  const std::uint8_t subtype = desc[2];
  const char* title = "CDC Functional Descriptor";
  switch (subtype) {
    case 0x00: title = "CDC Header Functional Descriptor"; break;
    case 0x01: title = "CDC Call Management Functional Descriptor"; break;
    case 0x02: title = "CDC ACM Functional Descriptor"; break;
    case 0x06: title = "CDC Union Functional Descriptor"; break;
    default: break;
  }
  auto node = build_generic_descriptor_node(transfer, desc, "class-interface-descriptor", title);
  add(node.fields, "Subtype", format_hex8(subtype));
  // A second switch, because the builder needs the title before there is a node to put fields in.
  switch (subtype) {
    case 0x00:
      if (desc.size() >= 5) add(node.fields, "CDC Version", format_bcd_version(read_le16(desc, 3)));
      break;
    case 0x01:
      if (desc.size() >= 5) {
        add(node.fields, "Capabilities", format_hex8(desc[3]));
        add(node.fields, "Data Interface", decimal(desc[4]));
      }
      break;
    case 0x02:
      if (desc.size() >= 4) add(node.fields, "Capabilities", format_hex8(desc[3]));
      break;
    case 0x06:
      if (desc.size() >= 5) {
        add(node.fields, "Control Interface", decimal(desc[3]));
        std::string subordinates;
        // The list has no count of its own and runs to the end of desc: 05 24 06 01 02 gives
        // control interface 1 and subordinate "2", and a sixth byte 03 would make it "2, 3".
        for (std::size_t i = 4; i < desc.size(); ++i) {
          if (!subordinates.empty()) subordinates += ", ";
          subordinates += decimal(desc[i]);
        }
        add(node.fields, "Subordinate Interfaces", std::move(subordinates));
      }
      break;
    default:
      break;
  }
  return node;
}

}  // namespace

namespace {

// The walk over the descriptors after the configuration header.
BundleWalk walk_bundle(const UsbTransfer& transfer, ByteView payload) {
  BundleWalk walk;
  // Also keeps the unsigned subtraction in the loop from wrapping on a payload shorter than pos.
  if (payload.size() < kConfigHeader + 2) return walk;
  std::size_t pos = kConfigHeader;
  while (payload.size() - pos >= 2) {
    const std::size_t length = payload[pos];
    // A length of 0 would never advance and 1 does not cover the type byte. Past a bad length the
    // next descriptor cannot be located, so the walk ends and keeps what it has.
    if (length < 2 || length > payload.size() - pos) break;
    const ByteView desc = payload.subspan(pos, length);
    // Offsets count from the start of the payload, header included, so the first descriptor after
    // the header is at 9.
    const DescriptorSpan span{pos, length, {}};
    // Advancing before the switch moves the walk past unknown types and past descriptors whose
    // builder returns nothing.
    pos += length;

    switch (desc[1]) {
      case 4:
        // The builder refuses fewer than 9 bytes, which covers the reads of bytes 5 and 6 below
        // and leaves the previous interface current when a short one is skipped.
        if (auto node = build_interface_descriptor_node(transfer, desc)) {
          walk.append_top(std::move(*node), span);
          walk.current_interface = walk.top.size() - 1;
          walk.interface_class = desc[5];
          walk.interface_subclass = desc[6];
        }
        break;
      case 5:
        if (auto node = build_endpoint_descriptor_node(transfer, desc)) {
          walk.append_to_interface_or_top(std::move(*node), span);
        }
        break;
      case 11:
        // Closes the interface only when the association decodes; endpoints after it are top-level
        // until the next interface.
        if (auto node = build_iad_descriptor_node(transfer, desc)) {
          walk.append_top(std::move(*node), span);
          walk.current_interface.reset();
        }
        break;
      case 0x21:
        // 0x21 is the class's own descriptor: HID's, DFU's functional descriptor,
        // a smart card's; named by the interface it follows.
        walk.append_to_interface_or_top(class_descriptor_0x21(transfer, desc, walk), span);
        break;
      case 0x24:
        walk.append_to_interface_or_top(class_interface_descriptor(transfer, desc, walk), span);
        break;
      case 0x30:
        // One companion anywhere marks the whole configuration, wherever it is filed.
        walk.superspeed = true;
        walk.append_companion(build_generic_descriptor_node(transfer, desc, "ss-endpoint-companion",
                                                            "SuperSpeed Endpoint Companion"),
                              span);
        break;
      default:
        break;  // class-specific endpoint descriptors and unknown types are not shown
    }
  }
  return walk;
}

}  // namespace

// Checks the size but not the type byte; decode_standard_descriptor has matched that before it
// calls here.
std::optional<UsbDescriptorNode> decode_configuration_bundle(const UsbTransfer& transfer,
                                                             ByteView payload) {
  if (payload.size() < kConfigHeader) return std::nullopt;

  auto config = new_descriptor_node(transfer, "configuration-descriptor", "Configuration Descriptor");
  // In ascending key order, so each insert lands at the end of the map.
  TextMap& f = config.fields;
  const auto add = [&f](const char* key, std::string value) { f.emplace_hint(f.end(), key, std::move(value)); };
  add("Attributes", format_hex8(payload[7]));
  add("Configuration Value", ShortText().decimal(payload[5]).str());
  add("Interfaces", ShortText().decimal(payload[4]).str());
  // Placed here because "Max Power" needs superspeed and must still be added before "Total Length"
  // to keep the keys ascending.
  BundleWalk walk = walk_bundle(transfer, payload);
  add("Max Power", configuration_max_power_text(payload[8], walk.superspeed));
  add("Total Length", ShortText().decimal(read_le16(payload, 2)).str());

  config.children = std::move(walk.top);
  return config;
}

// A value of 31 gives "62 mA", or "248 mA" at SuperSpeed.
std::string configuration_max_power_text(std::uint8_t max_power, bool superspeed) {
  return ShortText().decimal(max_power * (superspeed ? 8u : 2u)).add(" mA").str();
}

// The empty transfer merely labels nodes that are thrown away; the walk branches on the payload
// alone, so the spans match the tree decoded from the same bytes.
std::vector<DescriptorSpan> configuration_descriptor_spans(ByteView payload) {
  if (payload.size() < kConfigHeader) return {};
  return std::move(walk_bundle(UsbTransfer{}, payload).spans);
}

}  // namespace quillon
