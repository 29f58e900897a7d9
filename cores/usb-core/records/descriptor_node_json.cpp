/*
 * Maps descriptor trees to and from JSON with a single field table. The children row holds the
 * same record type, so each level of the tree is handled with that table again.
 */
#include "usb-core/records/descriptor_node_json.h"

#include "usb-core/json/binding.h"

namespace quillon {
namespace {

// packetId may be missing or null in the input, and is still written as null when empty. The other
// keys are required even when fields or children is empty.
constexpr std::array kNodeFields{
    field<&UsbDescriptorNode::id>("id"),
    field<&UsbDescriptorNode::deviceKey>("deviceKey"),
    field<&UsbDescriptorNode::packetId>("packetId", Presence::Optional),
    field<&UsbDescriptorNode::kind>("kind"),
    field<&UsbDescriptorNode::title>("title"),
    field<&UsbDescriptorNode::fields>("fields"),
    field<&UsbDescriptorNode::children>("children"),
};

}  // namespace

// Reading recurses through `children`; the reader's nesting limit bounds it.
bool read_value(JsonReader& r, UsbDescriptorNode& out) {
  return read_record(r, kNodeFields, "UsbDescriptorNode", out);
}
void write_value(JsonWriter& w, const UsbDescriptorNode& node) { write_record(w, kNodeFields, node); }

void write_descriptor_node_json(std::string& out, const UsbDescriptorNode& node) { append_compact_json(out, node); }
void write_descriptor_node_pretty(JsonWriter& w, const UsbDescriptorNode& node) { write_value(w, node); }
Result<UsbDescriptorNode> read_descriptor_node_json(std::string_view text) {
  return read_json_document<UsbDescriptorNode>(text);
}

}  // namespace quillon
