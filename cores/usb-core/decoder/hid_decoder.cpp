#include <string>
#include <string_view>

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/field_text.h"

namespace quillon {
namespace {

constexpr std::string_view kModifierNames[] = {"Left Ctrl",  "Left Shift",  "Left Alt",  "Left Meta",
                                               "Right Ctrl", "Right Shift", "Right Alt", "Right Meta"};

void append_key_name(std::string& out, std::uint8_t usage) {
  if (usage >= 0x04 && usage <= 0x1D) {
    out.push_back(static_cast<char>('A' + usage - 0x04));
    return;
  }
  if (usage >= 0x1E && usage <= 0x26) {
    out.push_back(static_cast<char>('1' + usage - 0x1E));
    return;
  }
  switch (usage) {
    case 0x27: out += "0"; return;
    case 0x28: out += "Enter"; return;
    case 0x29: out += "Escape"; return;
    case 0x2A: out += "Backspace"; return;
    case 0x2B: out += "Tab"; return;
    case 0x2C: out += "Space"; return;
    default:
      out += "Usage ";
      append_hex8(out, usage);
      return;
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
  std::string detail = "modifiers=";
  const std::size_t modifiers_at = detail.size();
  for (int bit = 0; bit < 8; ++bit) {
    if (p[0] & (1u << bit)) {
      if (detail.size() != modifiers_at) detail += "+";
      detail += kModifierNames[bit];
    }
  }
  const bool any_modifier = detail.size() != modifiers_at;
  if (!any_modifier) detail += "none";
  detail += " keys=";

  // The key names go into the summary joined by " + " and into the detail
  // joined by ", ".
  std::string summary;
  for (std::size_t i = 2; i < 8; ++i) {
    if (p[i] == 0) continue;
    if (!summary.empty()) summary += " + ";
    const std::size_t name_at = summary.size();
    append_key_name(summary, p[i]);
    if (name_at != 0) detail += ", ";
    detail.append(summary, name_at, std::string::npos);
  }
  const bool any_key = !summary.empty();
  if (!any_key) {
    detail += "none";
    summary = "No active keys";
  }
  return new_decoded_event(transfer, "hid", any_key || any_modifier ? "Key Press" : "Key Release",
                           std::move(summary), std::move(detail), DiagnosticSeverity::Info);
}

DecodedEvent mouse_event(const UsbTransfer& transfer, ByteView p) {
  const unsigned buttons = p[0] & 0x1F;
  const int x = static_cast<std::int8_t>(p[1]);
  const int y = static_cast<std::int8_t>(p[2]);
  const int wheel = p.size() >= 4 ? static_cast<std::int8_t>(p[3]) : 0;
  std::string summary = "buttons=";
  append_hex8(summary, static_cast<std::uint8_t>(buttons));
  summary += " x=";
  append_decimal(summary, x);
  summary += " y=";
  append_decimal(summary, y);
  summary += " wheel=";
  append_decimal(summary, wheel);
  return new_decoded_event(transfer, "hid", buttons ? "Button Click" : "Mouse Movement", std::move(summary),
                           "HID mouse-style interrupt report", DiagnosticSeverity::Info);
}

DecodedEvent interrupt_report_event(const UsbTransfer& transfer, ByteView p) {
  std::string summary;
  summary.reserve(32);
  append_decimal(summary, p.size());
  summary += " bytes (report ";
  append_hex8(summary, p[0]);
  summary += ")";
  std::string detail;
  detail.reserve(48);
  detail += "Interrupt transfer payload (";
  append_decimal(detail, p.size());
  detail += " bytes)";
  return new_decoded_event(transfer, "hid", "Interrupt Report", std::move(summary), std::move(detail),
                           DiagnosticSeverity::Info);
}

}  // namespace

void append_hid_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  if (transfer.transferType != UsbTransferType::Interrupt || payload.empty()) return;
  if (is_keyboard_report(payload)) {
    out.push_back(keyboard_event(transfer, payload));
  } else if (payload.size() >= 3 && payload.size() <= 5) {
    out.push_back(mouse_event(transfer, payload));
  } else {
    out.push_back(interrupt_report_event(transfer, payload));
  }
}

std::vector<DecodedEvent> decode_hid_payload(const UsbTransfer& transfer, ByteView payload) {
  std::vector<DecodedEvent> out;
  append_hid_events(transfer, payload, out);
  return out;
}

}  // namespace quillon
