#pragma once
// Depth-first pre-order walk over descriptor trees: a node, then its children,
// then the next node of the list. Iterative, so a deeply nested tree read from
// a file cannot exhaust the stack.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "usb-core/records/descriptor_node.h"

namespace quillon {

template <typename Visit>
void for_each_descriptor_preorder(std::span<const UsbDescriptorNode> nodes, Visit&& visit) {
  std::vector<std::pair<std::span<const UsbDescriptorNode>, std::size_t>> stack;
  stack.emplace_back(nodes, 0);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list.size()) {
      stack.pop_back();
      continue;
    }
    const UsbDescriptorNode& node = list[next++];
    visit(node);
    if (!node.children.empty()) stack.emplace_back(std::span<const UsbDescriptorNode>(node.children), 0);
  }
}

}  // namespace quillon
