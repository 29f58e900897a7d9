/*
 * Corrects the "Max Power" text of configuration nodes, which depends on whether the configuration
 * is a superspeed one. ConfigurationSpeeds::walk() reports positions with that answer; the text is
 * then worked out again from the node's payload, and the list is opened for writing only when some
 * text differs.
 */
#include "domain/devices/configuration_power.h"

#include <utility>

#include "usb-core/decoder/configuration.h"
#include "usb-core/records/text_map.h"

namespace quillon {

std::vector<std::optional<bool>> configuration_speeds(std::span<const UsbDescriptorNode> nodes) {
  // Positions the walk does not report stay nullopt, which is distinct from false.
  std::vector<std::optional<bool>> out(nodes.size());
  ConfigurationSpeeds speeds;
  speeds.walk(nodes, 0, [&out](std::size_t position, bool superspeed) { out[position] = superspeed; });
  return out;
}

void settle_configuration_power(SharedVector<UsbDescriptorNode>& descriptors, const PayloadMap& payloads,
                                ConfigurationSpeeds& speeds, std::size_t first) {
  // Found first, written after: writing may give the list a copy of its own.
  std::vector<std::pair<std::size_t, std::string>> changes;
  speeds.walk(descriptors, first, [&](std::size_t position, bool superspeed) {
    const UsbDescriptorNode& node = descriptors[position];
    if (!node.packetId) return;
    const PayloadBytes* bytes = payloads.get(*node.packetId);
    // The payload a configuration node was decoded from starts with its header.
    if (bytes == nullptr || bytes->size() < 9 || (*bytes)[1] != 2) return;
    // Byte 8 exists because payloads shorter than 9 bytes were turned away above.
    std::string text = configuration_max_power_text((*bytes)[8], superspeed);
    // Skipping equal texts leaves `changes` empty on a settled list, so a repeated call never
    // reaches edit().
    if (const auto it = node.fields.find("Max Power"); it != node.fields.end() && it->second == text) return;
    changes.emplace_back(position, std::move(text));
  });
  if (changes.empty()) return;
  std::vector<UsbDescriptorNode>& nodes = descriptors.edit();
  for (auto& [position, text] : changes) nodes[position].fields.insert_or_assign("Max Power", std::move(text));
}

void settle_configuration_power(SharedVector<UsbDescriptorNode>& descriptors, const PayloadMap& payloads) {
  ConfigurationSpeeds speeds;
  settle_configuration_power(descriptors, payloads, speeds);
}

}  // namespace quillon
