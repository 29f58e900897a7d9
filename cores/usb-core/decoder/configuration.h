#pragma once
// A configuration descriptor and everything the device sent after it
// (interfaces, associations, endpoints, class-specific descriptors) as one
// tree for the descriptor workspace.
#include <cstddef>
#include <optional>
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

// Where the bytes of each child node of a configuration lie in its payload:
// a tree of the same shape as the configuration node's children.
struct DescriptorSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::vector<DescriptorSpan> children;
};
std::vector<DescriptorSpan> configuration_descriptor_spans(ByteView payload);

}  // namespace quillon
