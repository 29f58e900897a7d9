#include "domain/brief/reproducer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "domain/transaction/drop_spans.h"
#include "domain/transaction/status_explanation.h"

namespace quillon {
namespace {

constexpr std::size_t kSnippetPayloadLimit = 64;
// Without the device descriptor the ids are unknown: the snippet holds zeros
// that match no device and says at that place that they are to be filled in.
constexpr std::string_view kPlaceholderId = "0000";
constexpr std::string_view kPlaceholderNote =
    "placeholder ids: the capture holds no device descriptor, fill in the device's vendor and product id";

struct LanguageInfo {
  std::string_view name;
  std::string_view fence;
};
constexpr std::array<LanguageInfo, kSnippetLanguageCount> kLanguages{{
    {"Python (pyusb)", "python"},
    {"Rust (nusb)", "rust"},
    {"C (libusb)", "c"},
    {"Wireshark Filter", "text"},
}};

SnippetLanguage language_of(std::uint8_t index) {
  return static_cast<SnippetLanguage>(std::min<std::uint8_t>(index, kSnippetLanguageCount - 1));
}

// The id texts are pasted into code the user runs, so a value read from a
// session file that is not a plain hex number is replaced by the default.
const std::string* id_text(const std::optional<std::string>* value) {
  if (!value || !*value || (*value)->empty() || (*value)->size() > 4) return nullptr;
  for (char c : **value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return nullptr;
  }
  return &**value;
}

// Context shared by every language.
struct Snippet {
  std::string_view vid;
  std::string_view pid;
  bool placeholder_ids = false;
  std::uint8_t endpoint = 0;  // address with the direction bit for IN
  std::span<const std::uint8_t> bytes;
};

std::string byte_list(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 6);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    fmt::format_to(std::back_inserter(out), "0x{:02x}", bytes[i]);
  }
  return out;
}

// " <comment> placeholder note" at the end of the line that holds the ids.
std::string id_note(const Snippet& s, std::string_view comment) {
  if (!s.placeholder_ids) return {};
  return fmt::format("  {} {}", comment, kPlaceholderNote);
}

std::string python_snippet(const TransactionRow& row, const Snippet& s) {
  std::string out = fmt::format(
      "import usb.core\n\ndev = usb.core.find(idVendor=0x{}, idProduct=0x{}){}\nassert dev is not None, \"USB "
      "device not found\"\n",
      s.vid, s.pid, id_note(s, "#"));
  if (row.setup) {
    const UsbSetupPacket& p = *row.setup;
    const std::string last =
        (p.bmRequestType & 0x80) ? std::to_string(p.wLength) : "b\"" + format_hex_compact(s.bytes) + "\"";
    fmt::format_to(std::back_inserter(out), "resp = dev.ctrl_transfer(0x{:02x}, 0x{:02x}, 0x{:04x}, 0x{:04x}, {})\nprint(resp)\n",
                   p.bmRequestType, p.bRequest, p.wValue, p.wIndex, last);
    return out;
  }
  // On Linux a bound kernel driver keeps the interface: detach it and claim
  // the interface that holds the endpoint before reading or writing.
  fmt::format_to(std::back_inserter(out),
                 "import usb.util\n"
                 "intf = usb.util.find_descriptor(dev.get_active_configuration(),\n"
                 "                                custom_match=lambda i: any(e.bEndpointAddress == 0x{0:02x} for e in i))\n"
                 "assert intf is not None, \"endpoint 0x{0:02x} is not in the active configuration\"\n"
                 "if dev.is_kernel_driver_active(intf.bInterfaceNumber):\n"
                 "    dev.detach_kernel_driver(intf.bInterfaceNumber)\n"
                 "usb.util.claim_interface(dev, intf)\n",
                 s.endpoint);
  if (row.direction == UsbDirection::In) {
    fmt::format_to(std::back_inserter(out), "data = dev.read(0x{:02x}, {}, timeout=1000)\nprint(bytes(data).hex())\n",
                   s.endpoint, std::max<std::uint64_t>(row.requestedLength, 64));
  } else {
    fmt::format_to(std::back_inserter(out),
                   "written = dev.write(0x{:02x}, b\"{}\", timeout=1000)\nprint(f\"wrote {{written}} bytes\")\n",
                   s.endpoint, format_hex_compact(s.bytes));
  }
  return out;
}

std::string_view rust_control_type(std::uint8_t request_type) {
  switch ((request_type >> 5) & 0x03) {
    case 1: return "Class";
    case 2: return "Vendor";
    default: return "Standard";
  }
}

std::string_view rust_recipient(std::uint8_t request_type) {
  switch (request_type & 0x1F) {
    case 1: return "Interface";
    case 2: return "Endpoint";
    case 3: return "Other";
    default: return "Device";
  }
}

std::string rust_snippet(const TransactionRow& row, const Snippet& s) {
  std::string out = fmt::format(
      "// Cargo.toml: nusb = \"0.1\"\nlet info = nusb::list_devices()?.find(|d| d.vendor_id() == 0x{} && "
      "d.product_id() == 0x{}).expect(\"device\");{}\nlet dev = info.open()?;\nlet iface = dev.claim_interface(0)?;\n",
      s.vid, s.pid, id_note(s, "//"));
  auto it = std::back_inserter(out);
  const bool in = row.direction == UsbDirection::In;
  if (row.setup) {
    const UsbSetupPacket& p = *row.setup;
    if (p.bmRequestType & 0x80) {
      fmt::format_to(it,
                     "let data = iface.control_in(nusb::transfer::ControlIn {{\n"
                     "    control_type: nusb::transfer::ControlType::{},\n"
                     "    recipient: nusb::transfer::Recipient::{},\n"
                     "    request: 0x{:02x}, value: 0x{:04x}, index: 0x{:04x}, length: {},\n"
                     "}}).await.into_result()?;\n",
                     rust_control_type(p.bmRequestType), rust_recipient(p.bmRequestType), p.bRequest, p.wValue,
                     p.wIndex, p.wLength);
    } else {
      fmt::format_to(it,
                     "iface.control_out(nusb::transfer::ControlOut {{\n"
                     "    control_type: nusb::transfer::ControlType::{},\n"
                     "    recipient: nusb::transfer::Recipient::{},\n"
                     "    request: 0x{:02x}, value: 0x{:04x}, index: 0x{:04x}, data: &[{}],\n"
                     "}}).await.into_result()?;\n",
                     rust_control_type(p.bmRequestType), rust_recipient(p.bmRequestType), p.bRequest, p.wValue,
                     p.wIndex, byte_list(s.bytes));
    }
  } else if (row.transferType == UsbTransferType::Interrupt) {
    if (in) {
      fmt::format_to(it,
                     "let buf = iface.interrupt_in(0x{:02x}, nusb::transfer::RequestBuffer::new({})).await.into_result()?;\n",
                     s.endpoint, std::max<std::uint64_t>(row.requestedLength, 8));
    } else {
      fmt::format_to(it, "iface.interrupt_out(0x{:02x}, vec![{}]).await.into_result()?;\n", s.endpoint,
                     byte_list(s.bytes));
    }
  } else if (in) {
    fmt::format_to(it, "let buf = iface.bulk_in(0x{:02x}, nusb::transfer::RequestBuffer::new({})).await.into_result()?;\n",
                   s.endpoint, std::max<std::uint64_t>(row.requestedLength, 64));
  } else {
    fmt::format_to(it, "iface.bulk_out(0x{:02x}, vec![{}]).await.into_result()?;\n", s.endpoint, byte_list(s.bytes));
  }
  return out;
}

std::string c_snippet(const TransactionRow& row, const Snippet& s) {
  std::string out = fmt::format(
      "// gcc repro.c -lusb-1.0 -o repro\nlibusb_device_handle *h = libusb_open_device_with_vid_pid(NULL, 0x{}, "
      "0x{});{}\n",
      s.vid, s.pid, id_note(s, "//"));
  auto it = std::back_inserter(out);
  if (row.setup) {
    // The captured bytes initialise the buffer whatever the direction.
    const UsbSetupPacket& p = *row.setup;
    const std::string list = s.bytes.empty() ? std::string("0") : byte_list(s.bytes);
    fmt::format_to(it,
                   "unsigned char buf[{}] = {{ {} }};\nint rc = libusb_control_transfer(h, 0x{:02x}, 0x{:02x}, "
                   "0x{:04x}, 0x{:04x}, buf, {}, 1000);\n",
                   std::max<std::uint16_t>(p.wLength, 1), list, p.bmRequestType, p.bRequest, p.wValue, p.wIndex,
                   p.wLength);
    return out;
  }
  const std::string_view function =
      row.transferType == UsbTransferType::Interrupt ? "libusb_interrupt_transfer" : "libusb_bulk_transfer";
  if (s.bytes.empty()) {
    fmt::format_to(it,
                   "unsigned char buf[{}] = {{ 0 }};\nint transferred = 0;\nint rc = {}(h, 0x{:02x}, buf, {}, "
                   "&transferred, 1000);\n",
                   std::max<std::uint64_t>(row.requestedLength, 1), function, s.endpoint, row.requestedLength);
  } else {
    fmt::format_to(it,
                   "unsigned char buf[{}] = {{ {} }};\nint transferred = 0;\nint rc = {}(h, 0x{:02x}, buf, "
                   "sizeof(buf), &transferred, 1000);\n",
                   s.bytes.size(), byte_list(s.bytes), function, s.endpoint);
  }
  return out;
}

// The platform and the bus and address numbers of a device key such as
// "linux:1:7"; nothing when the key is not of that form.
struct DeviceNumbers {
  std::string_view platform;
  std::uint32_t bus = 0;
  std::uint32_t address = 0;
};

std::optional<std::uint32_t> small_number(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

std::optional<DeviceNumbers> device_numbers(std::string_view key) {
  const std::size_t first = key.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = key.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto bus = small_number(key.substr(first + 1, second - first - 1));
  const auto address = small_number(key.substr(second + 1));
  if (!bus || !address) return std::nullopt;
  return DeviceNumbers{key.substr(0, first), *bus, *address};
}

void out_char(std::back_insert_iterator<std::string>& it, char c) { *it++ = c; }

// The request of a control transfer. tshark names a request's code by the
// dissector that reads it: a class dissector (CDC, HID, hub, mass storage,
// video) takes its class's requests into a field of its own, so a class
// request's code is looked for in each of them. The request type tells
// standard, class and vendor requests with the same code apart.
void append_request_terms(std::back_insert_iterator<std::string> it, const UsbSetupPacket& setup) {
  fmt::format_to(it, "usb.bmRequestType == 0x{:02x} && ", setup.bmRequestType);
  constexpr std::uint8_t kClassType = 1;
  if (((setup.bmRequestType >> 5) & 0x03) != kClassType) {
    fmt::format_to(it, "usb.setup.bRequest == 0x{:02x}", setup.bRequest);
    return;
  }
  static constexpr std::string_view kClassRequestFields[] = {
      "usb.setup.bRequest",    "usbcom.control.request_code", "usbhid.setup.bRequest",
      "usbhub.setup.bRequest", "usbms.setup.bRequest",        "usbvideo.setup.bRequest"};
  out_char(it, '(');
  for (std::size_t i = 0; i < std::size(kClassRequestFields); ++i) {
    fmt::format_to(it, "{}{} == 0x{:02x}", i == 0 ? "" : " || ", kClassRequestFields[i], setup.bRequest);
  }
  out_char(it, ')');
}

// macOS captures carry their own header fields; a Windows or macOS status
// is a hexadecimal code of its own field, not a Linux errno. A control
// transfer's submission holds the request and its completion the status,
// so either one finds a frame of the transaction.
std::string display_filter(const TransactionRow& row, const Snippet& s) {
  const std::optional<DeviceNumbers> device = device_numbers(row.deviceKey.view());
  const bool macos = device && device->platform == "macos";
  std::string out;
  auto it = std::back_inserter(out);
  if (macos) {
    // The key holds only the top byte of the location id, which is no filter term.
    fmt::format_to(it, "usb.darwin.device_address == {} && ", device->address);
  } else if (device) {
    fmt::format_to(it, "usb.bus_id == {} && usb.device_address == {} && ", device->bus, device->address);
  }
  fmt::format_to(it, "{} == 0x{:02x}", macos ? "usb.darwin.endpoint_address" : "usb.endpoint_address", s.endpoint);
  std::string status;
  // A status borrowed across a kernel drop is none of the row's.
  if (own_status(row).value_or(0) < 0) {
    const std::string_view platform = device ? device->platform : std::string_view();
    const auto code = static_cast<std::uint32_t>(*row.status);
    if (platform == "macos") {
      status = fmt::format("usb.darwin.io_status == 0x{:08x}", code);
    } else if (platform == "windows" || (platform != "linux" && format_status_code(*row.status).starts_with("0x"))) {
      status = fmt::format("usb.usbd_status == 0x{:08x}", code);
    } else {
      status = fmt::format("usb.urb_status == {}", *row.status);
    }
  }
  if (row.setup) {
    out += " && ";
    if (!status.empty()) out += "((";
    append_request_terms(it, *row.setup);
    if (!status.empty()) fmt::format_to(it, ") || {})", status);
  } else if (!status.empty()) {
    fmt::format_to(it, " && {}", status);
  }
  return out;
}

}  // namespace

bool reproducer_ids_are_placeholders(const UsbDeviceSummary* device) {
  return !id_text(device ? &device->vid : nullptr) || !id_text(device ? &device->pid : nullptr);
}

std::string_view snippet_language_name(std::uint8_t language) {
  return kLanguages[static_cast<std::size_t>(language_of(language))].name;
}

std::string_view snippet_fence_tag(std::uint8_t language) {
  return kLanguages[static_cast<std::size_t>(language_of(language))].fence;
}

std::string format_hex_compact(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 4);
  for (std::uint8_t b : bytes) {
    out += '\\';
    out += 'x';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string generate_reproducer(const TransactionRow& row, std::span<const std::uint8_t> payload,
                                const UsbDeviceSummary* device, std::uint8_t language) {
  Snippet s;
  const std::string* vid = id_text(device ? &device->vid : nullptr);
  const std::string* pid = id_text(device ? &device->pid : nullptr);
  s.vid = vid ? std::string_view(*vid) : kPlaceholderId;
  s.pid = pid ? std::string_view(*pid) : kPlaceholderId;
  s.placeholder_ids = !vid || !pid;
  s.endpoint = row.direction == UsbDirection::In ? static_cast<std::uint8_t>(row.endpoint | 0x80)
                                                 : static_cast<std::uint8_t>(row.endpoint & 0x0F);
  s.bytes = payload.first(std::min(payload.size(), kSnippetPayloadLimit));
  switch (language_of(language)) {
    case SnippetLanguage::Python: return python_snippet(row, s);
    case SnippetLanguage::Rust: return rust_snippet(row, s);
    case SnippetLanguage::C: return c_snippet(row, s);
    case SnippetLanguage::DisplayFilter: break;
  }
  return display_filter(row, s);
}

}  // namespace quillon
