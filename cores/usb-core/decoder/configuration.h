#pragma once
// A configuration descriptor and everything the device sent after it
// (interfaces, associations, endpoints, class-specific descriptors) as one
// tree for the descriptor workspace.
#include <optional>

#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Nothing when the payload is shorter than the 9-byte configuration header.
// The walk covers every byte captured, whatever wTotalLength claims, and
// stops at the first descriptor whose length byte cannot be right.
std::optional<UsbDescriptorNode> decode_configuration_bundle(const UsbTransfer& transfer,
                                                             ByteView payload);

}  // namespace quillon
