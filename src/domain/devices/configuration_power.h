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
#include <vector>

#include "domain/payload_map.h"
#include "domain/shared_vector.h"
#include "usb-core/records/descriptor_node.h"

namespace quillon {

// For each of the top-level `nodes` (in capture order): for a configuration
// node, whether its device runs at SuperSpeed by the nearest device
// descriptor of that device before it, else the first after it; nothing for
// any other node and when the device has none.
std::vector<std::optional<bool>> configuration_speeds(std::span<const UsbDescriptorNode> nodes);

// Writes each configuration node's "Max Power" in the unit its device's
// speed gives, from the bMaxPower of its payload. Edits `descriptors` only
// where a value changes (a save may share them); returns whether any did.
bool settle_configuration_power(SharedVector<UsbDescriptorNode>& descriptors, const PayloadMap& payloads);

}  // namespace quillon
