#include <fmt/format.h>

#include <string>

#include "usb-core/decoder/class_decoders.h"

namespace quillon {
namespace {

constexpr const char* kModifierNames[] = {"Left Ctrl",  "Left Shift",  "Left Alt",  "Left Meta",
                                          "Right Ctrl", "Right Shift", "Right Alt", "Right Meta"};

std::string key_name(std::uint8_t usage) {
  if (usage >= 0x04 && usage <= 0x1D) return std::string(1, static_cast<char>('A' + usage - 0x04));
  if (usage >= 0x1E && usage <= 0x26) return std::string(1, static_cast<char>('1' + usage - 0x1E));
  switch (usage) {
    case 0x27: return "0";
    case 0x28: return "Enter";
    case 0x29: return "Escape";
    case 0x2A: return "Backspace";
    case 0x2B: return "Tab";
    case 0x2C: return "Space";
    default: return fmt::format("Usage 0x{:02x}", usage);
  }
}

// Boot keyboard report: modifiers, a reserved zero byte and six key usages
// that stay within the keyboard usage page's defined range.
bool is_keyboard_report(ByteView p) {
  if (p.size() != 8 || p[1] != 0) return false;
  for (std::size_t i = 2; i < 8; ++i) {
    if (p[i] > 0xE7) return false;
  }
  return true;
}

DecodedEvent keyboard_event(const UsbTransfer& transfer, ByteView p) {
  std::string modifiers;
  for (int bit = 0; bit < 8; ++bit) {
    if (p[0] & (1u << bit)) {
      if (!modifiers.empty()) modifiers += "+";
      modifiers += kModifierNames[bit];
    }
  }
  std::string summary;
  std::string keys;
  for (std::size_t i = 2; i < 8; ++i) {
    if (p[i] == 0) continue;
    const std::string name = key_name(p[i]);
    if (!keys.empty()) {
      keys += ", ";
      summary += " + ";
    }
    keys += name;
    summary += name;
  }
  const bool pressed = !keys.empty() || !modifiers.empty();
  std::string detail = fmt::format("modifiers={} keys={}", modifiers.empty() ? "none" : modifiers,
                                   keys.empty() ? "none" : keys);
  return new_decoded_event(transfer, "hid", pressed ? "Key Press" : "Key Release",
                           summary.empty() ? std::string("No active keys") : std::move(summary),
                           std::move(detail), DiagnosticSeverity::Info);
}

DecodedEvent mouse_event(const UsbTransfer& transfer, ByteView p) {
  const unsigned buttons = p[0] & 0x1F;
  const int x = static_cast<std::int8_t>(p[1]);
  const int y = static_cast<std::int8_t>(p[2]);
  const int wheel = p.size() >= 4 ? static_cast<std::int8_t>(p[3]) : 0;
  return new_decoded_event(transfer, "hid", buttons ? "Button Click" : "Mouse Movement",
                           fmt::format("buttons=0x{:02x} x={} y={} wheel={}", buttons, x, y, wheel),
                           "HID mouse-style interrupt report", DiagnosticSeverity::Info);
}

}  // namespace

std::vector<DecodedEvent> decode_hid_payload(const UsbTransfer& transfer, ByteView payload) {
  if (transfer.transferType != UsbTransferType::Interrupt || payload.empty()) return {};
  std::vector<DecodedEvent> out;
  if (is_keyboard_report(payload)) {
    out.push_back(keyboard_event(transfer, payload));
  } else if (payload.size() >= 3 && payload.size() <= 5) {
    out.push_back(mouse_event(transfer, payload));
  } else {
    out.push_back(new_decoded_event(
        transfer, "hid", "Interrupt Report",
        fmt::format("{} bytes (report 0x{:02x})", payload.size(), payload[0]),
        fmt::format("Interrupt transfer payload ({} bytes)", payload.size()),
        DiagnosticSeverity::Info));
  }
  return out;
}

}  // namespace quillon
