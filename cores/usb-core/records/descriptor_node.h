#pragma once
// One node of a decoded descriptor tree.
#include <optional>
#include <string>
#include <vector>

#include "usb-core/records/text_map.h"

namespace quillon {

struct UsbDescriptorNode {
  std::string id;  // empty from the decoders; "desc-N" for top-level nodes of a session
  std::string deviceKey;
  std::optional<std::string> packetId;
  std::string kind;   // e.g. "configuration-descriptor"
  std::string title;  // e.g. "Configuration Descriptor"
  TextMap fields;     // ascending byte order of the keys
  std::vector<UsbDescriptorNode> children;

  bool operator==(const UsbDescriptorNode&) const = default;
};

}  // namespace quillon
