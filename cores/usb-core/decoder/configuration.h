#pragma once
// A configuration descriptor and everything the device sent after it
// (interfaces, associations, endpoints, class-specific descriptors) as one
// tree for the descriptor workspace.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Nothing when the payload is shorter than the 9-byte configuration header.
// The walk covers every byte captured, whatever wTotalLength claims, and
// stops at the first descriptor whose length byte cannot be right.
std::optional<UsbDescriptorNode> decode_configuration_bundle(const UsbTransfer& transfer,
                                                             ByteView payload);

// The "Max Power" a configuration node shows for its bMaxPower: 2 mA units,
// 8 mA units at SuperSpeed. The decoder knows the speed only from the
// endpoint companions a full read carries; a session settles it from the
// device's own device descriptor.
std::string configuration_max_power_text(std::uint8_t max_power, bool superspeed);

// Where the bytes of each child node of a configuration lie in its payload:
// a tree of the same shape as the configuration node's children.
struct DescriptorSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::vector<DescriptorSpan> children;
};
std::vector<DescriptorSpan> configuration_descriptor_spans(ByteView payload);

}  // namespace quillon
