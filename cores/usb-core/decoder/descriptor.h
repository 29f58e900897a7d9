#pragma once
// Standard USB descriptors found in the data stage of control transfers,
// turned into descriptor-tree nodes. Nothing here fails: bytes that are not a
// descriptor we know give no node.
#include <cstdint>
#include <optional>
#include <string>

#include "usb-core/decoder/byte_view.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// Name of a device, interface or function class code ("HID", "Unknown", ...).
std::string usb_interface_class_name(std::uint8_t class_code);
// The name with the class and subclass codes, and the subclass's name where it
// has a common one: "Application Specific 0xFE/0x01 (DFU)", "HID 0x03/0x00".
std::string usb_interface_class_text(std::uint8_t class_code, std::uint8_t subclass);

// Whether a control request asks the device for a descriptor: a standard or
// class GET_DESCRIPTOR, device to host. The data of any other request (a
// vendor request, anything the host sends) is never read as a descriptor.
bool setup_asks_for_descriptor(const UsbSetupPacket& setup);

// At most one node for the payload of one transfer; a configuration
// descriptor comes back with its whole bundle as children. A descriptor is
// read by its bLength, whatever follows it.
std::optional<UsbDescriptorNode> decode_standard_descriptor(const UsbTransfer& transfer,
                                                            ByteView payload);

// Builders for single descriptors, each given the bytes of exactly one
// descriptor. The configuration walk uses them too.
std::optional<UsbDescriptorNode> build_device_descriptor_node(const UsbTransfer& transfer,
                                                              ByteView data);
std::optional<UsbDescriptorNode> build_string_descriptor_node(const UsbTransfer& transfer,
                                                              ByteView data);
std::optional<UsbDescriptorNode> build_interface_descriptor_node(const UsbTransfer& transfer,
                                                                 ByteView data);
std::optional<UsbDescriptorNode> build_endpoint_descriptor_node(const UsbTransfer& transfer,
                                                                ByteView data);
std::optional<UsbDescriptorNode> build_iad_descriptor_node(const UsbTransfer& transfer,
                                                           ByteView data);
std::optional<UsbDescriptorNode> build_bos_descriptor_node(const UsbTransfer& transfer,
                                                           ByteView data);
// Always builds: "Length" and "Descriptor Type" of whatever bytes it is given.
UsbDescriptorNode build_generic_descriptor_node(const UsbTransfer& transfer, ByteView data,
                                                std::string kind, std::string title);

// Whether a device descriptor node is of a device that runs at SuperSpeed:
// from USB 3.0 on (bcdUSB 3.00 or above) a bMaxPacketSize0 of 9 is the
// exponent of 512 bytes, the only size EP0 has at SuperSpeed.
bool device_node_runs_superspeed(const UsbDescriptorNode& node);

// An empty node of the given kind tied to the transfer's device and packet.
UsbDescriptorNode new_descriptor_node(const UsbTransfer& transfer, std::string kind,
                                      std::string title);

// A USB language id with its name where it is a common one:
// "0x0409 English (United States)", "0x0C1A" for one without.
std::string usb_language_text(std::uint16_t language);

// Marks a string descriptor node with the request that read it (string index
// and language id, from GET_DESCRIPTOR's wValue and wIndex). String 0 is the
// list of language ids the device supports, not text: its node lists them
// under "Languages" from the descriptor's bytes in `data`.
void note_string_descriptor_request(UsbDescriptorNode& node, std::uint8_t index, std::uint16_t language,
                                    ByteView data);

// Value forms shared by the descriptor fields.
std::string format_hex8(std::uint8_t value);
std::string format_hex16(std::uint16_t value);
std::string format_bcd_version(std::uint16_t bcd);

}  // namespace quillon
