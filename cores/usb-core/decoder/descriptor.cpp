/*
 * Turns raw USB descriptor bytes into nodes of display text. decode_standard_descriptor is the
 * gate: it checks that the transfer can carry a descriptor and that the length byte fits, then
 * picks a builder by type, handing configurations on to decode_configuration_bundle. That decoder
 * calls back into the interface, endpoint, association and generic builders here for the
 * descriptors it walks over. Builders start from new_descriptor_node and return nothing when the
 * bytes are too few for the fields they read. Fields are kept in a sorted map and added in key
 * order.
 */
#include "usb-core/decoder/descriptor.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "usb-core/decoder/configuration.h"
#include "usb-core/decoder/field_text.h"
#include "usb-core/decoder/lossy_text.h"

namespace quillon {
namespace {

constexpr std::uint8_t kGetDescriptor = 6;
// EP0's size at SuperSpeed, as a device descriptor node shows it.
constexpr std::string_view kSuperSpeedEp0Size = "512 (2^9)";

std::string decimal(unsigned value) { return ShortText().decimal(value).str(); }

// The views point at string literals, so they stay valid for good. A code outside the table gives
// "Unknown", never an empty view.
std::string_view class_name(std::uint8_t class_code) {
  switch (class_code) {
    case 0x00: return "Per-interface";
    case 0x01: return "Audio";
    case 0x02: return "CDC Control";
    case 0x03: return "HID";
    case 0x05: return "Physical";
    case 0x06: return "Image";
    case 0x07: return "Printer";
    case 0x08: return "Mass Storage";
    case 0x09: return "Hub";
    case 0x0A: return "CDC Data";
    case 0x0B: return "Smart Card";
    case 0x0D: return "Content Security";
    case 0x0E: return "Video";
    case 0x0F: return "Personal Healthcare";
    case 0x10: return "Audio/Video";
    case 0x11: return "Billboard";
    case 0x12: return "USB Type-C Bridge";
    case 0xDC: return "Diagnostic";
    case 0xE0: return "Wireless Controller";
    case 0xEF: return "Miscellaneous";
    case 0xFE: return "Application Specific";
    case 0xFF: return "Vendor Specific";
    default: return "Unknown";
  }
}

// The common subclasses worth a word beside the codes.
std::string_view subclass_name(std::uint8_t class_code, std::uint8_t subclass) {
  // The same number means different things under different classes: 0x01 is "Control" for audio,
  // "Boot" for HID and "DFU" for 0xFE. An empty result tells the caller to add nothing.
  switch (class_code) {
    case 0x01:
      if (subclass == 0x01) return "Control";
      if (subclass == 0x02) return "Streaming";
      if (subclass == 0x03) return "MIDI Streaming";
      break;
    case 0x02:
      if (subclass == 0x02) return "ACM";
      if (subclass == 0x06) return "ECM";
      if (subclass == 0x0D) return "NCM";
      break;
    case 0x03:
      if (subclass == 0x01) return "Boot";
      break;
    case 0x08:
      if (subclass == 0x06) return "SCSI";
      break;
    case 0x0E:
      if (subclass == 0x01) return "Control";
      if (subclass == 0x02) return "Streaming";
      break;
    case 0xE0:
      if (subclass == 0x01) return "Bluetooth";
      break;
    case 0xFE:
      if (subclass == 0x01) return "DFU";
      if (subclass == 0x02) return "IrDA Bridge";
      if (subclass == 0x03) return "Test and Measurement";
      break;
    default:
      break;
  }
  return {};
}

// Fields are added in ascending key order, so each insert lands at the end of
// the map without a search.
void add_field(TextMap& fields, std::string_view key, std::string value) {
  // A key out of order still lands in the right place, at the cost of a search. A key already
  // present keeps its old value, so code that must replace a field uses insert_or_assign.
  fields.emplace_hint(fields.end(), std::string(key), std::move(value));
}

// Descriptors ride on standard or class GET_DESCRIPTOR requests, or on the
// completion, which carries no setup packet (whose request the importer
// checks, see setup_asks_for_descriptor).
bool carries_descriptor(const UsbTransfer& transfer) {
  // A transfer without a setup packet passes, so for a completion the decision rests on the
  // descriptor's own bytes and on the caller.
  if (transfer.transferType != UsbTransferType::Control) return false;
  return !transfer.setup || setup_asks_for_descriptor(*transfer.setup);
}

}  // namespace

// Bit 7 asks for device-to-host, and a clear bit 6 leaves the standard and class request types:
// 0x80, 0x81 and 0xA0 pass, while a vendor request such as 0xC0 or a host-to-device 0x00 does not.
bool setup_asks_for_descriptor(const UsbSetupPacket& setup) {
  return setup.bRequest == kGetDescriptor && (setup.bmRequestType & 0x80) != 0 && (setup.bmRequestType & 0x40) == 0;
}

std::string usb_interface_class_name(std::uint8_t class_code) { return std::string(class_name(class_code)); }

std::string usb_interface_class_text(std::uint8_t class_code, std::uint8_t subclass) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Built by hand to get uppercase digits. The array has no terminating zero, so it must be passed
  // on with its size.
  const char codes[] = {' ', '0', 'x', kDigits[class_code >> 4], kDigits[class_code & 0xF], '/',
                        '0', 'x', kDigits[subclass >> 4],   kDigits[subclass & 0xF]};
  ShortText text(class_name(class_code));
  text.add(std::string_view(codes, sizeof codes));
  // Without a known subclass the text ends at the codes, as in "Hub 0x09/0x00".
  if (const std::string_view sub = subclass_name(class_code, subclass); !sub.empty()) text.add(" (").add(sub).add(')');
  return text.str();
}

// The code comes first and is shown even when the language has no name in the table.
std::string usb_language_text(std::uint16_t language) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char code[] = {'0', 'x', kDigits[(language >> 12) & 0xF], kDigits[(language >> 8) & 0xF],
                       kDigits[(language >> 4) & 0xF], kDigits[language & 0xF]};
  std::string_view name;
  // Matches the full 16 bits, region included, so a listed language with an unlisted region shows
  // its code alone.
  switch (language) {
    case 0x0401: name = "Arabic (Saudi Arabia)"; break;
    case 0x0404: name = "Chinese (Taiwan)"; break;
    case 0x0405: name = "Czech"; break;
    case 0x0406: name = "Danish"; break;
    case 0x0407: name = "German (Germany)"; break;
    case 0x0408: name = "Greek"; break;
    case 0x0409: name = "English (United States)"; break;
    case 0x040B: name = "Finnish"; break;
    case 0x040C: name = "French (France)"; break;
    case 0x040D: name = "Hebrew"; break;
    case 0x040E: name = "Hungarian"; break;
    case 0x0410: name = "Italian (Italy)"; break;
    case 0x0411: name = "Japanese"; break;
    case 0x0412: name = "Korean"; break;
    case 0x0413: name = "Dutch (Netherlands)"; break;
    case 0x0414: name = "Norwegian (Bokmal)"; break;
    case 0x0415: name = "Polish"; break;
    case 0x0416: name = "Portuguese (Brazil)"; break;
    case 0x0419: name = "Russian"; break;
    case 0x041D: name = "Swedish"; break;
    case 0x041F: name = "Turkish"; break;
    case 0x0804: name = "Chinese (PRC)"; break;
    case 0x0809: name = "English (United Kingdom)"; break;
    case 0x0816: name = "Portuguese (Portugal)"; break;
    case 0x0C0A: name = "Spanish (Spain)"; break;
    default: break;
  }
  ShortText text(std::string_view(code, sizeof code));
  if (!name.empty()) text.add(' ').add(name);
  return text.str();
}

// Completes a string node once the request behind it is known; the descriptor's bytes do not say
// which index or language was asked for. Existing fields are replaced, so a repeated call leaves
// the latest values.
void note_string_descriptor_request(UsbDescriptorNode& node, std::uint8_t index, std::uint16_t language,
                                    ByteView data) {
  node.fields.insert_or_assign("Index", decimal(index));
  // Index 0 is not text but the list of languages the device supports, so the language asked for
  // says nothing there and the data is read as codes instead.
  if (index != 0) {
    node.fields.insert_or_assign("Language ID", usb_language_text(language));
    node.title = ShortText("String Descriptor ").decimal(index).str();
    return;
  }
  std::string languages;
  // Stops at the shorter of the bytes present and the length the descriptor claims. Without a
  // complete two-byte header it is 0 and the loop below does not run.
  const std::size_t end = data.size() >= 2 ? std::min<std::size_t>(data.size(), data[0]) : 0;
  // Takes whole pairs and ignores an odd last byte. For 04 03 09 04 the end is 4, and the single
  // pass reads 0x0409.
  for (std::size_t i = 2; i + 1 < end; i += 2) {
    if (!languages.empty()) languages += ", ";
    languages += usb_language_text(read_le16(data, i));
  }
  // The builder decoded these codes as if they were characters; that text goes away in favour of
  // the list.
  node.fields.erase("String");
  node.fields.insert_or_assign("Languages", std::move(languages));
  node.title = "String Descriptor 0 (Languages)";
}

std::string format_hex8(std::uint8_t value) { return ShortText().hex8(value).str(); }

// Keeps leading zeros, so 0x46D becomes four digits after the prefix.
std::string format_hex16(std::uint16_t value) { return ShortText("0x").hex_digits(value, 4).str(); }

// In BCD the hex digits are the decimal ones, so no conversion is needed: 0x0110 gives "1.10" and
// 0x0200 gives "2.00". The low byte keeps its leading zero, the high byte does not.
std::string format_bcd_version(std::uint16_t bcd) {
  return ShortText().hex(static_cast<std::uint32_t>(bcd >> 8)).add('.').hex_digits(bcd & 0xFFu, 2).str();
}

// Copies the device key and packet id from the transfer, which ties the node, and any child built
// the same way, to its packet. Fields and children are left for the caller.
UsbDescriptorNode new_descriptor_node(const UsbTransfer& transfer, std::string kind,
                                      std::string title) {
  UsbDescriptorNode node;
  node.deviceKey = transfer.deviceKey;
  node.packetId = transfer.id;
  node.kind = std::move(kind);
  node.title = std::move(title);
  return node;
}

// Reads the speed back from the displayed text, which works because build_device_descriptor_node
// writes the same constant. Changing the field's name or its text in one place alone would make
// this return false for SuperSpeed devices.
bool device_node_runs_superspeed(const UsbDescriptorNode& node) {
  if (node.kind != "device-descriptor") return false;
  const auto it = node.fields.find("Max Packet Size");
  return it != node.fields.end() && it->second == kSuperSpeedEp0Size;
}

std::optional<UsbDescriptorNode> build_device_descriptor_node(const UsbTransfer& transfer,
                                                              ByteView data) {
  // The last byte read is index 17. The type byte is not checked here; decode_standard_descriptor
  // has matched it.
  if (data.size() < 18) return std::nullopt;
  std::optional<UsbDescriptorNode> node = new_descriptor_node(transfer, "device-descriptor", "Device Descriptor");
  TextMap& f = node->fields;
  add_field(f, "Configurations", decimal(data[17]));
  add_field(f, "Device Class", std::string(class_name(data[4])));
  add_field(f, "Device Version", format_bcd_version(read_le16(data, 12)));
  // At SuperSpeed byte 7 is an exponent, so 9 stands for 2^9 = 512 bytes. Both tests are needed:
  // under an older version, or with a value such as 64, the byte is shown as a plain size.
  if (read_le16(data, 2) >= 0x0300 && data[7] == 9) {
    add_field(f, "Max Packet Size", std::string(kSuperSpeedEp0Size));
  } else {
    add_field(f, "Max Packet Size", decimal(data[7]));
  }
  // Capitals sort by letter, so "PID" comes before "USB Version" and "VID" last, whatever the byte
  // offsets.
  add_field(f, "PID", format_hex16(read_le16(data, 10)));
  add_field(f, "USB Version", format_bcd_version(read_le16(data, 2)));
  add_field(f, "VID", format_hex16(read_le16(data, 8)));
  return node;
}

std::optional<UsbDescriptorNode> build_string_descriptor_node(const UsbTransfer& transfer,
                                                              ByteView data) {
  // Needs the two header bytes and at least one UTF-16 unit. Everything after byte 2 is decoded,
  // so the caller cuts data to the descriptor's own length first.
  if (data.size() < 4 || data[1] != 3) return std::nullopt;
  std::optional<UsbDescriptorNode> node = new_descriptor_node(transfer, "string-descriptor", "String Descriptor");
  add_field(node->fields, "Length", decimal(data[0]));
  // Index 0 (the language list) decodes the same way: its codes become characters.
  add_field(node->fields, "String", decode_utf16le_lossy(data.subspan(2)));
  return node;
}

std::optional<UsbDescriptorNode> build_interface_descriptor_node(const UsbTransfer& transfer,
                                                                 ByteView data) {
  // The configuration walk relies on this refusal: it reads bytes 5 and 6 itself after a node
  // comes back, and keeps the previous interface when none does.
  if (data.size() < 9) return std::nullopt;
  const std::string_view class_text = class_name(data[5]);
  std::optional<UsbDescriptorNode> node = new_descriptor_node(
      transfer, "interface-descriptor", ShortText("Interface ").decimal(data[2]).add(' ').add(class_text).str());
  TextMap& f = node->fields;
  add_field(f, "Alternate Setting", decimal(data[3]));
  // The name with its codes: "Application Specific 0xFE/0x01 (DFU)".
  add_field(f, "Class", usb_interface_class_text(data[5], data[6]));
  // "Class" is a prefix of "Class Code" and therefore sorts before it.
  add_field(f, "Class Code", format_hex8(data[5]));
  add_field(f, "Endpoints", decimal(data[4]));
  add_field(f, "Interface", decimal(data[2]));
  add_field(f, "Protocol", format_hex8(data[7]));
  add_field(f, "Subclass", format_hex8(data[6]));
  return node;
}

std::optional<UsbDescriptorNode> build_endpoint_descriptor_node(const UsbTransfer& transfer,
                                                                ByteView data) {
  // Longer descriptors are accepted, and bytes after the seventh are ignored.
  if (data.size() < 7) return std::nullopt;
  const std::uint8_t address = data[2];
  // "0x81 IN": the endpoint field and, after "Endpoint ", the title.
  ShortText endpoint;
  // Bit 7 of the address is the direction, and the address is shown with that bit included.
  endpoint.hex8(address).add((address & 0x80) ? " IN" : " OUT");
  std::optional<UsbDescriptorNode> node = new_descriptor_node(
      transfer, "endpoint-descriptor", ShortText("Endpoint ").add(endpoint.view()).str());
  static constexpr const char* kTypes[] = {"Control", "Isochronous", "Bulk", "Interrupt"};
  const std::uint16_t max_packet = read_le16(data, 4);
  // The field packs two numbers: bits 0 to 10 are the size, bits 11 and 12 the extra transactions.
  // 0x1400 splits into 1024 and 2, shown as "1024 (3x/uframe)".
  const unsigned size = max_packet & 0x07FF;
  const unsigned extra = (max_packet >> 11) & 0x3;  // additional transactions per microframe
  ShortText max_packet_text;
  max_packet_text.decimal(size);
  // The stored number counts transactions beyond the first, hence the + 1; with 0 the size stands
  // alone.
  if (extra != 0) max_packet_text.add(" (").decimal(extra + 1).add("x/uframe)");
  TextMap& f = node->fields;
  add_field(f, "Endpoint", endpoint.str());
  add_field(f, "Interval", decimal(data[6]));
  add_field(f, "Max Packet Size", max_packet_text.str());
  // The low two bits pick the type, so the mask keeps the index inside the table and drops the
  // attribute bits above them.
  add_field(f, "Transfer Type", kTypes[data[3] & 0x3]);
  return node;
}

std::optional<UsbDescriptorNode> build_iad_descriptor_node(const UsbTransfer& transfer,
                                                           ByteView data) {
  // Checks the type byte itself, so calling it directly on other bytes gives nothing.
  if (data.size() < 8 || data[1] != 11) return std::nullopt;
  const std::uint8_t first = data[2];
  const std::uint8_t count = data[3];
  // The interfaces it groups, first to first + count - 1.
  ShortText title("Interface Association (");
  if (count == 0) {
    title.add("no interfaces)");
  } else if (count == 1) {
    title.add("interface ").decimal(first).add(')');
  } else {
    // The count is at least 2 here, so the subtraction cannot go below first. The sum is made in
    // unsigned, not in a byte: first 1 and count 2 end at 2, and first 200 with count 100 at 299.
    title.add("interfaces ").decimal(first).add("\u2013").decimal(unsigned{first} + count - 1).add(')');
  }
  std::optional<UsbDescriptorNode> node = new_descriptor_node(transfer, "iad-descriptor", title.str());
  TextMap& f = node->fields;
  add_field(f, "First Interface", decimal(first));
  add_field(f, "Function Class", usb_interface_class_text(data[4], data[5]));
  add_field(f, "Interface Count", decimal(count));
  add_field(f, "Protocol", format_hex8(data[6]));
  add_field(f, "Subclass", format_hex8(data[5]));
  return node;
}

std::optional<UsbDescriptorNode> build_bos_descriptor_node(const UsbTransfer& transfer,
                                                           ByteView data) {
  // Reads the header alone. The capability count and total length are the device's own claims and
  // are not compared with the bytes that follow.
  if (data.size() < 5 || data[1] != 15) return std::nullopt;
  std::optional<UsbDescriptorNode> node = new_descriptor_node(transfer, "bos-descriptor", "BOS Descriptor");
  add_field(node->fields, "Device Capabilities", decimal(data[4]));
  add_field(node->fields, "Total Length", decimal(read_le16(data, 2)));
  return node;
}

// Always returns a node, unlike the optional builders, so the configuration walk can file the
// result without a check.
UsbDescriptorNode build_generic_descriptor_node(const UsbTransfer& transfer, ByteView data,
                                                std::string kind, std::string title) {
  auto node = new_descriptor_node(transfer, std::move(kind), std::move(title));
  // With fewer than two bytes the field is present but empty.
  add_field(node.fields, "Descriptor Type", data.size() >= 2 ? format_hex8(data[1]) : std::string());
  add_field(node.fields, "Length", decimal(byte_at(data, 0)));
  return node;
}

// Returns nothing when the transfer, the length or the type does not fit. A known type with an
// unexpected length is also refused, which keeps unrelated data that happens to start with similar
// bytes from being shown as a descriptor.
std::optional<UsbDescriptorNode> decode_standard_descriptor(const UsbTransfer& transfer,
                                                            ByteView payload) {
  if (payload.size() < 2 || !carries_descriptor(transfer)) return std::nullopt;
  const std::size_t length = payload[0];
  // A length under 2 does not cover the header, and one beyond the payload means the descriptor
  // was not captured in full.
  if (length < 2 || length > payload.size()) return std::nullopt;
  // A descriptor is read by its own length: a device may answer with more
  // bytes than it (a longer buffer, bytes left from an earlier answer).
  const ByteView descriptor = payload.first(length);

  switch (payload[1]) {
    case 1:
      // Where the length must match exactly, the whole payload can be passed: the builder reads
      // fixed offsets inside that length and ignores the rest.
      if (length == 18) return build_device_descriptor_node(transfer, payload);
      break;
    case 2:
      // Takes the whole payload, not the 9-byte cut, because the interfaces and endpoints lie
      // behind the header.
      if (length == 9) return decode_configuration_bundle(transfer, payload);
      break;
    case 3:
      // Text comes in two-byte units after a two-byte header, so an odd length cannot be right.
      // The cut view matters here, as the builder decodes to the end of what it gets.
      if (length % 2 == 0 && length >= 4) return build_string_descriptor_node(transfer, descriptor);
      break;
    case 4:
      if (length == 9) return build_interface_descriptor_node(transfer, payload);
      break;
    case 5:
      if (length >= 7) return build_endpoint_descriptor_node(transfer, descriptor);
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
      // Read by itself, the descriptor has no interface in front of it to tell its class, so it is
      // taken as HID and gets the generic fields only. Inside a configuration,
      // class_descriptor_0x21 decides instead.
      if (length >= 9) return build_generic_descriptor_node(transfer, descriptor, "hid-descriptor", "HID Descriptor");
      break;
    case 0x29:
      if (length >= 9) return build_generic_descriptor_node(transfer, descriptor, "hub-descriptor", "Hub Descriptor");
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
