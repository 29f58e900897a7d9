#include "domain/brief/reproducer.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace quillon {
namespace {

constexpr std::size_t kSnippetPayloadLimit = 64;
constexpr std::string_view kDefaultVendor = "1209";
constexpr std::string_view kDefaultProduct = "B501";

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
std::string_view id_text(const std::optional<std::string>* value, std::string_view fallback) {
  if (!value || !*value || (*value)->empty() || (*value)->size() > 4) return fallback;
  for (char c : **value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return fallback;
  }
  return **value;
}

// Context shared by every language.
struct Snippet {
  std::string_view vid;
  std::string_view pid;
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

std::string python_snippet(const TransactionRow& row, const Snippet& s) {
  std::string out = fmt::format(
      "import usb.core\n\ndev = usb.core.find(idVendor=0x{}, idProduct=0x{})\nassert dev is not None, \"USB device "
      "not found\"\n",
      s.vid, s.pid);
  if (row.setup) {
    const UsbSetupPacket& p = *row.setup;
    const std::string last =
        (p.bmRequestType & 0x80) ? std::to_string(p.wLength) : "b\"" + format_hex_compact(s.bytes) + "\"";
    fmt::format_to(std::back_inserter(out), "resp = dev.ctrl_transfer(0x{:02x}, 0x{:02x}, 0x{:04x}, 0x{:04x}, {})\nprint(resp)\n",
                   p.bmRequestType, p.bRequest, p.wValue, p.wIndex, last);
  } else if (row.direction == UsbDirection::In) {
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
      "d.product_id() == 0x{}).expect(\"device\");\nlet dev = info.open()?;\nlet iface = dev.claim_interface(0)?;\n",
      s.vid, s.pid);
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
      "0x{});\n",
      s.vid, s.pid);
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

std::string display_filter(const TransactionRow& row, const Snippet& s) {
  std::string out = fmt::format("usb.endpoint_address == 0x{:02x}", s.endpoint);
  if (row.setup) fmt::format_to(std::back_inserter(out), " && usb.setup.bRequest == 0x{:02x}", row.setup->bRequest);
  if (row.status && *row.status < 0) fmt::format_to(std::back_inserter(out), " && usb.urb_status == {}", *row.status);
  return out;
}

}  // namespace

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
  s.vid = id_text(device ? &device->vid : nullptr, kDefaultVendor);
  s.pid = id_text(device ? &device->pid : nullptr, kDefaultProduct);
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
