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
  std::vector<UsbDescriptorNode> top;
  std::optional<std::size_t> current_interface;

  void append_to_interface_or_top(UsbDescriptorNode node) {
    if (current_interface) {
      top[*current_interface].children.push_back(std::move(node));
    } else {
      top.push_back(std::move(node));
    }
  }

  // A SuperSpeed companion belongs to the endpoint just before it.
  void append_companion(UsbDescriptorNode node) {
    if (!current_interface) {
      top.push_back(std::move(node));
      return;
    }
    auto& iface = top[*current_interface];
    if (iface.children.empty()) {
      iface.children.push_back(std::move(node));
    } else {
      iface.children.back().children.push_back(std::move(node));
    }
  }
};

}  // namespace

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
  add("Max Power", ShortText().decimal(payload[8] * 2).add(" mA").str());
  add("Total Length", ShortText().decimal(read_le16(payload, 2)).str());

  if (payload.size() < kConfigHeader + 2) return config;

  BundleWalk walk;
  std::size_t pos = kConfigHeader;
  while (payload.size() - pos >= 2) {
    const std::size_t length = payload[pos];
    if (length < 2 || length > payload.size() - pos) break;
    const ByteView desc = payload.subspan(pos, length);
    pos += length;

    switch (desc[1]) {
      case 4:
        if (auto node = build_interface_descriptor_node(transfer, desc)) {
          walk.top.push_back(std::move(*node));
          walk.current_interface = walk.top.size() - 1;
        }
        break;
      case 5:
        if (auto node = build_endpoint_descriptor_node(transfer, desc)) {
          walk.append_to_interface_or_top(std::move(*node));
        }
        break;
      case 11:
        if (auto node = build_iad_descriptor_node(transfer, desc)) {
          walk.top.push_back(std::move(*node));
          walk.current_interface.reset();
        }
        break;
      case 0x21:
        walk.append_to_interface_or_top(
            build_generic_descriptor_node(transfer, desc, "hid-descriptor", "HID Descriptor"));
        break;
      case 0x24:
        walk.append_to_interface_or_top(build_generic_descriptor_node(
            transfer, desc, "class-interface-descriptor", "Class-Specific Interface Descriptor"));
        break;
      case 0x30:
        walk.append_companion(build_generic_descriptor_node(
            transfer, desc, "ss-endpoint-companion", "SuperSpeed Endpoint Companion"));
        break;
      default:
        break;  // class-specific endpoint descriptors and unknown types are not shown
    }
  }
  config.children = std::move(walk.top);
  return config;
}

}  // namespace quillon
