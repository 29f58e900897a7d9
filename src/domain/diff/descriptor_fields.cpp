/*
 * Flattens descriptor trees into a caller's map, reusing one key buffer for all fields; entries
 * already there stay unless their key recurs.
 */
#include "domain/diff/descriptor_fields.h"

#include "domain/descriptor_walk.h"

namespace quillon {

void flatten_descriptor_fields(std::span<const UsbDescriptorNode> nodes, FlatDescriptorFields& out) {
  std::string key;
  for_each_descriptor_preorder(nodes, [&](const UsbDescriptorNode& node) {
    for (const auto& [field, value] : node.fields) {
      key.assign(node.title).append("::").append(field);
      out.insert_or_assign(key, value);
    }
  });
}

}  // namespace quillon
