#include <string>
#include <string_view>

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/field_text.h"

namespace quillon {
namespace {

constexpr std::string_view kModifierNames[] = {"Left Ctrl",  "Left Shift",  "Left Alt",  "Left Meta",
                                               "Right Ctrl", "Right Shift", "Right Alt", "Right Meta"};

void add_key_name(ShortText& out, std::uint8_t usage) {
  if (usage >= 0x04 && usage <= 0x1D) {
    out.add(static_cast<char>('A' + usage - 0x04));
    return;
  }
  if (usage >= 0x1E && usage <= 0x26) {
    out.add(static_cast<char>('1' + usage - 0x1E));
    return;
  }
  switch (usage) {
    case 0x27: out.add("0"); return;
    case 0x28: out.add("Enter"); return;
    case 0x29: out.add("Escape"); return;
    case 0x2A: out.add("Backspace"); return;
    case 0x2B: out.add("Tab"); return;
    case 0x2C: out.add("Space"); return;
    default: out.add("Usage ").hex8(usage); return;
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
  ShortText detail("modifiers=");
  const std::size_t modifiers_at = detail.size();
  for (int bit = 0; bit < 8; ++bit) {
    if (p[0] & (1u << bit)) {
      if (detail.size() != modifiers_at) detail.add('+');
      detail.add(kModifierNames[bit]);
    }
  }
  const bool any_modifier = detail.size() != modifiers_at;
  if (!any_modifier) detail.add("none");
  detail.add(" keys=");

  // The key names go into the summary joined by " + " and into the detail
  // joined by ", ".
  ShortText summary;
  for (std::size_t i = 2; i < 8; ++i) {
    if (p[i] == 0) continue;
    if (summary.size() != 0) {
      summary.add(" + ");
      detail.add(", ");
    }
    const std::size_t name_at = summary.size();
    add_key_name(summary, p[i]);
    detail.add(summary.view().substr(name_at));
  }
  const bool any_key = summary.size() != 0;
  if (!any_key) detail.add("none");
  return new_decoded_event(transfer, "hid", any_key || any_modifier ? "Key Press" : "Key Release",
                           any_key ? summary.str() : std::string("No active keys"), detail.str(),
                           DiagnosticSeverity::Info);
}

DecodedEvent mouse_event(const UsbTransfer& transfer, ByteView p) {
  const unsigned buttons = p[0] & 0x1F;
  const int x = static_cast<std::int8_t>(p[1]);
  const int y = static_cast<std::int8_t>(p[2]);
  const int wheel = p.size() >= 4 ? static_cast<std::int8_t>(p[3]) : 0;
  ShortText summary("buttons=");
  summary.hex8(static_cast<std::uint8_t>(buttons)).add(" x=").decimal(x).add(" y=").decimal(y).add(" wheel=").decimal(wheel);
  return new_decoded_event(transfer, "hid", buttons ? "Button Click" : "Mouse Movement", summary.str(),
                           "HID mouse-style interrupt report", DiagnosticSeverity::Info);
}

DecodedEvent interrupt_report_event(const UsbTransfer& transfer, ByteView p) {
  ShortText summary;
  summary.decimal(p.size()).add(" bytes (report ").hex8(p[0]).add(")");
  ShortText detail("Interrupt transfer payload (");
  detail.decimal(p.size()).add(" bytes)");
  return new_decoded_event(transfer, "hid", "Interrupt Report", summary.str(), detail.str(), DiagnosticSeverity::Info);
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
