#pragma once
// Which device the traffic of an enumeration belongs to. A device answers at
// address 0 until it is given its address, by a SET_ADDRESS(n) on the wire
// or, under xHCI, by the host controller itself (the device then simply shows
// up at a new address on the same bus). What was said at address 0 belongs to
// the device addressed next on that bus. Pure functions over a session's
// lists; run on whichever thread builds the session.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"

namespace quillon {

// The positions of the records sent to address 0, in order.
std::vector<std::size_t> address_zero_positions(std::span<const PreviewedTransfer> records);

// Gives each record at address 0 (listed in `zero_positions`, ascending) the
// device key of the device addressed next on its bus: the address its
// SET_ADDRESS names, else the first device that appears on that bus after it.
// Records with no such device keep their key. The descriptors and decoded
// events of those records follow. Returns the keys records were moved from.
std::vector<std::string> attribute_address_zero(std::vector<PreviewedTransfer>& records,
                                                std::span<const std::size_t> zero_positions,
                                                std::vector<UsbDescriptorNode>& descriptors,
                                                std::vector<DecodedEvent>& events);

// The record whose id is `packet_id`, by the number at the end of the id
// (records are in ascending order of it), else by a search.
std::optional<std::size_t> find_record_position(std::span<const PreviewedTransfer> records,
                                                 std::string_view packet_id);

// The setup packet of the request a descriptor answered: the record that
// carried the descriptor, else the control request before it on the same
// device (the same URB where the source numbers them).
std::optional<UsbSetupPacket> descriptor_request_setup(std::span<const PreviewedTransfer> records,
                                                       std::string_view packet_id);

// Marks every top-level string descriptor with the index and language id its
// request asked for; string 0 becomes the list of language ids.
void note_string_descriptor_requests(std::vector<UsbDescriptorNode>& descriptors,
                                     std::span<const PreviewedTransfer> records, const PayloadMap& payloads);

}  // namespace quillon
