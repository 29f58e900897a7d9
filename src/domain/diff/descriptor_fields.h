#pragma once
// Descriptor trees flattened into one text map per session, so that two
// sessions' decoded descriptors can be compared field by field.
#include <span>
#include <string>
#include <unordered_map>

#include "usb-core/records/descriptor_node.h"

namespace quillon {

using FlatDescriptorFields = std::unordered_map<std::string, std::string>;

// Adds every field of every node, walked depth-first in pre-order, under the
// key "<node title>::<field key>". A key seen again replaces the earlier value,
// so of two nodes with the same title the later one wins.
void flatten_descriptor_fields(std::span<const UsbDescriptorNode> nodes, FlatDescriptorFields& out);

}  // namespace quillon
