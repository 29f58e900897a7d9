#include "usb-core/decoder/descriptor.h"

#include <fmt/format.h>

#include <utility>

#include "usb-core/decoder/configuration.h"
#include "usb-core/decoder/lossy_text.h"

namespace quillon {
namespace {

constexpr std::uint8_t kGetDescriptor = 6;

std::string decimal(unsigned value) { return fmt::format("{}", value); }

// Descriptors ride on standard or class GET_DESCRIPTOR requests, or on the
// completion, which carries no setup packet. Vendor requests can return
// anything and are never read as descriptors.
bool carries_descriptor(const UsbTransfer& transfer) {
  if (transfer.transferType != UsbTransferType::Control) return false;
  if (!transfer.setup) return true;
  return transfer.setup->bRequest == kGetDescriptor && (transfer.setup->bmRequestType & 0x40) == 0;
}

}  // namespace

std::string usb_interface_class_name(std::uint8_t class_code) {
  switch (class_code) {
    case 0x00: return "Per-interface";
    case 0x01: return "Audio";
    case 0x02: return "CDC Control";
    case 0x03: return "HID";
    case 0x08: return "Mass Storage";
    case 0x0A: return "CDC Data";
    case 0x0E: return "Video";
    case 0xEF: return "Miscellaneous";
    case 0xFF: return "Vendor Specific";
    default: return "Unknown";
  }
}

std::string format_hex8(std::uint8_t value) { return fmt::format("0x{:02x}", value); }

std::string format_hex16(std::uint16_t value) { return fmt::format("0x{:04x}", value); }

std::string format_bcd_version(std::uint16_t bcd) {
  return fmt::format("{:x}.{:02x}", bcd >> 8, bcd & 0xFF);
}

UsbDescriptorNode new_descriptor_node(const UsbTransfer& transfer, std::string kind,
                                      std::string title) {
  UsbDescriptorNode node;
  node.deviceKey = transfer.deviceKey;
  node.packetId = transfer.id;
  node.kind = std::move(kind);
  node.title = std::move(title);
  return node;
}

std::optional<UsbDescriptorNode> build_device_descriptor_node(const UsbTransfer& transfer,
                                                              ByteView data) {
  if (data.size() < 18) return std::nullopt;
  auto node = new_descriptor_node(transfer, "device-descriptor", "Device Descriptor");
  node.fields["USB Version"] = format_bcd_version(read_le16(data, 2));
  node.fields["Device Class"] = usb_interface_class_name(data[4]);
  node.fields["Max Packet Size"] = decimal(data[7]);
  node.fields["VID"] = format_hex16(read_le16(data, 8));
  node.fields["PID"] = format_hex16(read_le16(data, 10));
  node.fields["Device Version"] = format_bcd_version(read_le16(data, 12));
  node.fields["Configurations"] = decimal(data[17]);
  return node;
}

std::optional<UsbDescriptorNode> build_string_descriptor_node(const UsbTransfer& transfer,
                                                              ByteView data) {
  if (data.size() < 4 || data[1] != 3) return std::nullopt;
  auto node = new_descriptor_node(transfer, "string-descriptor", "String Descriptor");
  node.fields["Length"] = decimal(data[0]);
  // Index 0 (the language list) decodes the same way: its codes become characters.
  node.fields["String"] = decode_utf16le_lossy(data.subspan(2));
  return node;
}

std::optional<UsbDescriptorNode> build_interface_descriptor_node(const UsbTransfer& transfer,
                                                                 ByteView data) {
  if (data.size() < 9) return std::nullopt;
  auto node = new_descriptor_node(
      transfer, "interface-descriptor",
      fmt::format("Interface {} {}", data[2], usb_interface_class_name(data[5])));
  node.fields["Interface"] = decimal(data[2]);
  node.fields["Alternate Setting"] = decimal(data[3]);
  node.fields["Endpoints"] = decimal(data[4]);
  node.fields["Class"] = usb_interface_class_name(data[5]);
  node.fields["Subclass"] = format_hex8(data[6]);
  node.fields["Protocol"] = format_hex8(data[7]);
  return node;
}

std::optional<UsbDescriptorNode> build_endpoint_descriptor_node(const UsbTransfer& transfer,
                                                                ByteView data) {
  if (data.size() < 7) return std::nullopt;
  const std::uint8_t address = data[2];
  const char* dir = (address & 0x80) ? "IN" : "OUT";
  auto node = new_descriptor_node(transfer, "endpoint-descriptor",
                                  fmt::format("Endpoint 0x{:02x} {}", address, dir));
  static constexpr const char* kTypes[] = {"Control", "Isochronous", "Bulk", "Interrupt"};
  const std::uint16_t max_packet = read_le16(data, 4);
  const unsigned size = max_packet & 0x07FF;
  const unsigned extra = (max_packet >> 11) & 0x3;  // additional transactions per microframe
  node.fields["Endpoint"] = fmt::format("0x{:02x} {}", address, dir);
  node.fields["Transfer Type"] = kTypes[data[3] & 0x3];
  node.fields["Max Packet Size"] =
      extra == 0 ? decimal(size) : fmt::format("{} ({}x/uframe)", size, extra + 1);
  node.fields["Interval"] = decimal(data[6]);
  return node;
}

std::optional<UsbDescriptorNode> build_iad_descriptor_node(const UsbTransfer& transfer,
                                                           ByteView data) {
  if (data.size() < 8 || data[1] != 11) return std::nullopt;
  const std::uint8_t first = data[2];
  const std::uint8_t count = data[3];
  auto node = new_descriptor_node(
      transfer, "iad-descriptor",
      fmt::format("Interface Association (if {}..{})", first,
                  static_cast<std::uint8_t>(first + count)));
  node.fields["First Interface"] = decimal(first);
  node.fields["Interface Count"] = decimal(count);
  node.fields["Function Class"] = usb_interface_class_name(data[4]);
  node.fields["Subclass"] = format_hex8(data[5]);
  node.fields["Protocol"] = format_hex8(data[6]);
  return node;
}

std::optional<UsbDescriptorNode> build_bos_descriptor_node(const UsbTransfer& transfer,
                                                           ByteView data) {
  if (data.size() < 5 || data[1] != 15) return std::nullopt;
  auto node = new_descriptor_node(transfer, "bos-descriptor", "BOS Descriptor");
  node.fields["Total Length"] = decimal(read_le16(data, 2));
  node.fields["Device Capabilities"] = decimal(data[4]);
  return node;
}

UsbDescriptorNode build_generic_descriptor_node(const UsbTransfer& transfer, ByteView data,
                                                std::string kind, std::string title) {
  auto node = new_descriptor_node(transfer, std::move(kind), std::move(title));
  node.fields["Length"] = decimal(byte_at(data, 0));
  node.fields["Descriptor Type"] = data.size() >= 2 ? format_hex8(data[1]) : std::string();
  return node;
}

std::optional<UsbDescriptorNode> decode_standard_descriptor(const UsbTransfer& transfer,
                                                            ByteView payload) {
  if (payload.size() < 2 || !carries_descriptor(transfer)) return std::nullopt;
  const std::size_t length = payload[0];
  const std::size_t size = payload.size();
  if (length < 2 || length > size) return std::nullopt;

  switch (payload[1]) {
    case 1:
      if (length == 18) return build_device_descriptor_node(transfer, payload);
      break;
    case 2:
      if (length == 9) return decode_configuration_bundle(transfer, payload);
      break;
    case 3:
      if (length == size && length % 2 == 0 && length >= 4) {
        return build_string_descriptor_node(transfer, payload);
      }
      break;
    case 4:
      if (length == 9) return build_interface_descriptor_node(transfer, payload);
      break;
    case 5:
      if (length == size && length >= 7) return build_endpoint_descriptor_node(transfer, payload);
      break;
    case 6:
      if (length == 10) {
        return build_generic_descriptor_node(transfer, payload, "device-qualifier",
                                             "Device Qualifier");
      }
      break;
    case 11:
      if (length == 8) return build_iad_descriptor_node(transfer, payload);
      break;
    case 15:
      if (length == 5) return build_bos_descriptor_node(transfer, payload);
      break;
    case 0x21:
      if (length == size && length >= 9) {
        return build_generic_descriptor_node(transfer, payload, "hid-descriptor", "HID Descriptor");
      }
      break;
    case 0x29:
      if (length == size && length >= 9) {
        return build_generic_descriptor_node(transfer, payload, "hub-descriptor", "Hub Descriptor");
      }
      break;
    case 0x30:
      if (length == 6) {
        return build_generic_descriptor_node(transfer, payload, "ss-endpoint-companion",
                                             "SuperSpeed Endpoint Companion");
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace quillon
