#pragma once
// JSON form of descriptor nodes, each with its whole subtree.
#include <string>
#include <string_view>

#include "usb-core/json/reader.h"
#include "usb-core/json/writer.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/result.h"

namespace quillon {

void write_descriptor_node_json(std::string& out, const UsbDescriptorNode& node);
void write_descriptor_node_pretty(JsonWriter& w, const UsbDescriptorNode& node);
Result<UsbDescriptorNode> read_descriptor_node_json(std::string_view text);

bool read_value(JsonReader& r, UsbDescriptorNode& out);
void write_value(JsonWriter& w, const UsbDescriptorNode& node);

}  // namespace quillon
