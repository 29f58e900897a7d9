#include "domain/devices/configuration_power.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "usb-core/decoder/configuration.h"
#include "usb-core/decoder/descriptor.h"
#include "usb-core/records/text_map.h"

namespace quillon {

std::vector<std::optional<bool>> configuration_speeds(std::span<const UsbDescriptorNode> nodes) {
  std::vector<std::optional<bool>> out(nodes.size());
  // A device read again after a re-plug may come back at another speed: the
  // device descriptor read before a configuration is the one it answered with.
  std::unordered_map<std::string_view, bool> first;
  for (const UsbDescriptorNode& node : nodes) {
    if (node.kind == "device-descriptor") first.try_emplace(node.deviceKey, device_node_runs_superspeed(node));
  }
  if (first.empty()) return out;
  std::unordered_map<std::string_view, bool> latest;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const UsbDescriptorNode& node = nodes[i];
    if (node.kind == "device-descriptor") {
      latest.insert_or_assign(node.deviceKey, device_node_runs_superspeed(node));
    } else if (node.kind == "configuration-descriptor") {
      if (const auto it = latest.find(node.deviceKey); it != latest.end()) {
        out[i] = it->second;
      } else if (const auto early = first.find(node.deviceKey); early != first.end()) {
        out[i] = early->second;
      }
    }
  }
  return out;
}

bool settle_configuration_power(SharedVector<UsbDescriptorNode>& descriptors, const PayloadMap& payloads) {
  const std::vector<std::optional<bool>> speeds = configuration_speeds(descriptors);
  bool changed = false;
  for (std::size_t i = 0; i < speeds.size(); ++i) {
    if (!speeds[i] || !descriptors[i].packetId) continue;
    const PayloadBytes* bytes = payloads.get(*descriptors[i].packetId);
    // The payload a configuration node was decoded from starts with its header.
    if (bytes == nullptr || bytes->size() < 9 || (*bytes)[1] != 2) continue;
    std::string text = configuration_max_power_text((*bytes)[8], *speeds[i]);
    const TextMap& fields = descriptors[i].fields;
    if (const auto it = fields.find("Max Power"); it != fields.end() && it->second == text) continue;
    descriptors.edit()[i].fields.insert_or_assign("Max Power", std::move(text));
    changed = true;
  }
  return changed;
}

}  // namespace quillon
