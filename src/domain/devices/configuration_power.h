#pragma once
// The unit of a configuration's Max Power, settled for the whole session. A
// device that its own device descriptor shows running at SuperSpeed counts
// bMaxPower in 8 mA units in every read of its configuration, the 9-byte
// header read before the full one included; one shown running slower, in
// 2 mA units. Without a device descriptor of the device, what a read shows
// stands: endpoint companions appear only in a SuperSpeed configuration.
// Any thread; pure.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/payload_map.h"
#include "domain/shared_vector.h"
#include "usb-core/decoder/descriptor.h"
#include "usb-core/records/descriptor_node.h"

namespace quillon {

// The speed of each configuration node's device, found over the top-level
// descriptor nodes in capture order and carried on over nodes appended later
// (a live capture): the device descriptor of the device nearest before the
// configuration, else the first after it.
class ConfigurationSpeeds {
 public:
  // Walks `nodes` from `first` on and calls `found(position, superspeed)` for
  // each configuration node whose device's speed is known: at once, or when
  // the device's first device descriptor comes.
  template <class Found>
  void walk(std::span<const UsbDescriptorNode> nodes, std::size_t first, Found&& found) {
    for (std::size_t i = first; i < nodes.size(); ++i) {
      const UsbDescriptorNode& node = nodes[i];
      if (node.kind == "device-descriptor") {
        const bool superspeed = device_node_runs_superspeed(node);
        const bool first_of_device = latest_.insert_or_assign(node.deviceKey, superspeed).second;
        if (!first_of_device) continue;
        if (const auto waiting = waiting_.find(node.deviceKey); waiting != waiting_.end()) {
          for (std::size_t position : waiting->second) found(position, superspeed);
          waiting_.erase(waiting);
        }
      } else if (node.kind == "configuration-descriptor") {
        if (const auto known = latest_.find(node.deviceKey); known != latest_.end()) {
          found(i, known->second);
        } else {
          waiting_[node.deviceKey].push_back(i);
        }
      }
    }
  }

 private:
  std::unordered_map<std::string, bool> latest_;  // by device key
  std::unordered_map<std::string, std::vector<std::size_t>> waiting_;  // configurations before any device descriptor
};

// For each of the top-level `nodes`: for a configuration node, whether its
// device runs at SuperSpeed; nothing for any other node and when the
// capture holds no device descriptor of its device.
std::vector<std::optional<bool>> configuration_speeds(std::span<const UsbDescriptorNode> nodes);

// Writes the "Max Power" of the configuration nodes `speeds` finds from
// `first` on in the unit their device's speed gives, from the bMaxPower of
// their payloads. Edits `descriptors` only where a value changes (a save may
// share them).
void settle_configuration_power(SharedVector<UsbDescriptorNode>& descriptors, const PayloadMap& payloads,
                                ConfigurationSpeeds& speeds, std::size_t first = 0);
// The same over a whole session's descriptors.
void settle_configuration_power(SharedVector<UsbDescriptorNode>& descriptors, const PayloadMap& payloads);

}  // namespace quillon
