#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/field_text.h"
#include "usb-core/decoder/hid_report.h"

namespace quillon {
namespace {

constexpr std::string_view kModifierNames[] = {"Left Ctrl",  "Left Shift",  "Left Alt",  "Left GUI",
                                               "Right Ctrl", "Right Shift", "Right Alt", "Right GUI"};

// Names of the keyboard usages 0x2D to 0x67: punctuation, locks, F1 to F12,
// the navigation block and the keypad.
constexpr std::string_view kKeyNames2D[] = {
    "-",           "=",           "[",          "]",         "\\",        "Non-US #",    ";",          "'",
    "`",           ",",           ".",          "/",         "Caps Lock",   "F1",          "F2",         "F3",
    "F4",          "F5",          "F6",         "F7",        "F8",          "F9",          "F10",        "F11",
    "F12",         "Print Screen", "Scroll Lock", "Pause",   "Insert",      "Home",        "Page Up",    "Delete",
    "End",         "Page Down",   "Right Arrow", "Left Arrow", "Down Arrow", "Up Arrow",   "Num Lock",   "Keypad /",
    "Keypad *",    "Keypad -",    "Keypad +",   "Keypad Enter", "Keypad 1", "Keypad 2",    "Keypad 3",   "Keypad 4",
    "Keypad 5",    "Keypad 6",    "Keypad 7",   "Keypad 8",  "Keypad 9",    "Keypad 0",    "Keypad .",   "Non-US \\",
    "Application", "Power",       "Keypad ="};

// Names of the keyboard usages 0x74 to 0x81.
constexpr std::string_view kKeyNames74[] = {"Execute", "Help", "Menu",  "Select", "Stop",  "Again",     "Undo",
                                            "Cut",     "Copy", "Paste", "Find",   "Mute",  "Volume Up", "Volume Down"};

void add_key_name(ShortText& out, std::uint32_t usage) {
  if (usage >= 0x04 && usage <= 0x1D) {
    out.add(static_cast<char>('A' + usage - 0x04));
    return;
  }
  if (usage >= 0x1E && usage <= 0x26) {
    out.add(static_cast<char>('1' + usage - 0x1E));
    return;
  }
  if (usage >= 0x2D && usage <= 0x67) {
    out.add(kKeyNames2D[usage - 0x2D]);
    return;
  }
  if (usage >= 0x68 && usage <= 0x73) {
    out.add("F").decimal(usage - 0x68 + 13);
    return;
  }
  if (usage >= 0x74 && usage <= 0x81) {
    out.add(kKeyNames74[usage - 0x74]);
    return;
  }
  if (usage >= 0xE0 && usage <= 0xE7) {
    out.add(kModifierNames[usage - 0xE0]);
    return;
  }
  switch (usage) {
    case 0x01: out.add("ErrorRollOver"); return;
    case 0x02: out.add("POSTFail"); return;
    case 0x03: out.add("ErrorUndefined"); return;
    case 0x27: out.add("0"); return;
    case 0x28: out.add("Enter"); return;
    case 0x29: out.add("Escape"); return;
    case 0x2A: out.add("Backspace"); return;
    case 0x2B: out.add("Tab"); return;
    case 0x2C: out.add("Space"); return;
    default:
      if (usage <= 0xFF) {
        out.add("Usage ").hex8(static_cast<std::uint8_t>(usage));
      } else {
        out.add("Usage 0x").hex_digits(usage & 0xFFFF, 4);
      }
      return;
  }
}

// The keys a report holds down, in its order.
struct KeyList {
  static constexpr std::size_t kMax = 32;
  std::uint32_t usages[kMax];
  std::size_t count = 0;

  void add(std::uint32_t usage) {
    if (count < kMax) usages[count++] = usage;
  }
};

DecodedEvent keyboard_event(const UsbTransfer& transfer, std::uint8_t modifiers, const KeyList& keys) {
  // The summary names the modifiers, then the keys, joined by " + "; the
  // detail lists the modifiers joined by "+" and the keys joined by ", ".
  ShortText summary;
  ShortText detail("modifiers=");
  const std::size_t modifiers_at = detail.size();
  for (int bit = 0; bit < 8; ++bit) {
    if (modifiers & (1u << bit)) {
      if (detail.size() != modifiers_at) {
        detail.add('+');
        summary.add(" + ");
      }
      detail.add(kModifierNames[bit]);
      summary.add(kModifierNames[bit]);
    }
  }
  const bool any_modifier = detail.size() != modifiers_at;
  if (!any_modifier) detail.add("none");
  detail.add(" keys=");

  const std::size_t keys_at = detail.size();
  for (std::size_t i = 0; i < keys.count; ++i) {
    const std::uint32_t usage = keys.usages[i];
    // Each key is named once: a keyboard that cannot tell its keys apart
    // fills every slot with ErrorRollOver, and some report a key in two
    // places at once (its array and its bitmap, or a modifier's bit and its
    // usage).
    if (usage == 0 || std::find(keys.usages, keys.usages + i, usage) != keys.usages + i) continue;
    if (usage >= 0xE0 && usage <= 0xE7 && (modifiers & (1u << (usage - 0xE0)))) continue;
    if (summary.size() != 0) summary.add(" + ");
    if (detail.size() != keys_at) detail.add(", ");
    const std::size_t name_at = summary.size();
    add_key_name(summary, usage);
    detail.add(summary.view().substr(name_at));
  }
  const bool any_key = detail.size() != keys_at;
  if (!any_key) detail.add("none");
  return new_decoded_event(transfer, "hid", any_key || any_modifier ? "Key Press" : "Key Release",
                           summary.size() != 0 ? summary.str() : std::string("No active keys"), detail.str(),
                           DiagnosticSeverity::Info);
}

DecodedEvent boot_keyboard_event(const UsbTransfer& transfer, ByteView p) {
  KeyList keys;
  for (std::size_t i = 2; i < 8 && i < p.size(); ++i) keys.add(p[i]);
  return keyboard_event(transfer, p[0], keys);
}

DecodedEvent pointer_event(const UsbTransfer& transfer, unsigned buttons, std::int32_t x, std::int32_t y,
                           std::int32_t wheel) {
  ShortText summary("buttons=");
  if (buttons <= 0xFF) {
    summary.hex8(static_cast<std::uint8_t>(buttons));
  } else {
    summary.add("0x").hex_digits(buttons & 0xFFFF, 4);
  }
  summary.add(" x=").decimal(x).add(" y=").decimal(y).add(" wheel=").decimal(wheel);
  return new_decoded_event(transfer, "hid", buttons ? "Button Click" : "Mouse Movement", summary.str(),
                           "HID mouse-style interrupt report", DiagnosticSeverity::Info);
}

DecodedEvent mouse_event(const UsbTransfer& transfer, ByteView p) {
  const unsigned buttons = p[0] & 0x1F;
  const int x = static_cast<std::int8_t>(p[1]);
  const int y = static_cast<std::int8_t>(p[2]);
  const int wheel = p.size() >= 4 ? static_cast<std::int8_t>(p[3]) : 0;
  return pointer_event(transfer, buttons, x, y, wheel);
}

// A report shown as it is. Its first byte is named as a report ID unless
// `numbered` is false: the interface's report descriptor declares none.
DecodedEvent interrupt_report_event(const UsbTransfer& transfer, ByteView p, std::string_view decoder,
                                    bool numbered = true) {
  ShortText summary;
  summary.decimal(p.size()).add(" bytes");
  if (numbered) summary.add(" (report ").hex8(p[0]).add(")");
  ShortText detail("Interrupt transfer payload (");
  detail.decimal(p.size()).add(" bytes)");
  return new_decoded_event(transfer, decoder, "Interrupt Report", summary.str(), detail.str(), DiagnosticSeverity::Info);
}

// A report read by its descriptor's layout; nothing when the report is too
// short for the fields it should hold.
std::optional<DecodedEvent> layout_event(const UsbTransfer& transfer, ByteView payload, const HidReportLayout& layout) {
  const HidInputReport* report = layout.find(payload);
  if (report == nullptr) return std::nullopt;
  const ByteView body = layout.report_ids ? payload.subspan(1) : payload;
  switch (report->kind) {
    case HidReportKind::Pointer: {
      const std::optional<std::int32_t> x = report->x.present() ? read_hid_field(body, report->x) : 0;
      const std::optional<std::int32_t> y = report->y.present() ? read_hid_field(body, report->y) : 0;
      if (!x || !y) return std::nullopt;
      const std::int32_t buttons = read_hid_field(body, report->buttons).value_or(0);
      const std::int32_t wheel = read_hid_field(body, report->wheel).value_or(0);
      return pointer_event(transfer, static_cast<unsigned>(buttons) & 0xFFFF, *x, *y, wheel);
    }
    case HidReportKind::Keyboard: {
      std::uint8_t modifiers = 0;
      if (report->modifiers.present()) {
        const std::optional<std::int32_t> bits = read_hid_field(body, report->modifiers);
        if (!bits) return std::nullopt;
        modifiers = static_cast<std::uint8_t>(*bits);
      }
      KeyList keys;
      for (std::uint32_t i = 0; i < report->key_count && keys.count < KeyList::kMax; ++i) {
        const HidReportField slot{report->keys.bit + i * report->keys.size, report->keys.size, false};
        const std::optional<std::int32_t> usage = read_hid_field(body, slot);
        if (!usage) break;
        keys.add(static_cast<std::uint32_t>(*usage));
      }
      for (std::uint32_t i = 0; i < report->key_bits.size && keys.count < KeyList::kMax; ++i) {
        const HidReportField key{report->key_bits.bit + i, 1, false};
        const std::optional<std::int32_t> down = read_hid_field(body, key);
        if (!down) return std::nullopt;
        if (*down != 0) keys.add(report->first_key_bit + i);
      }
      return keyboard_event(transfer, modifiers, keys);
    }
    case HidReportKind::Other: break;
  }
  return std::nullopt;
}

}  // namespace

void append_hid_events(const UsbTransfer& transfer, ByteView payload, std::vector<DecodedEvent>& out) {
  if (transfer.transferType != UsbTransferType::Interrupt || payload.empty()) return;
  // Alone, a report's bytes do not tell what it reads as (a mouse's report
  // with a report ID looks like a keyboard's), nor that the endpoint is a HID
  // one at all. Only the interface owning it can (append_hid_report_events).
  out.push_back(interrupt_report_event(transfer, payload, kInterruptReportDecoder));
}

std::vector<DecodedEvent> decode_hid_payload(const UsbTransfer& transfer, ByteView payload) {
  std::vector<DecodedEvent> out;
  append_hid_events(transfer, payload, out);
  return out;
}

void append_hid_report_events(const UsbTransfer& transfer, ByteView payload, const HidInterfaceContext& context,
                              std::vector<DecodedEvent>& out) {
  if (transfer.transferType != UsbTransferType::Interrupt || payload.empty()) return;
  bool report_ids = false;
  if (!context.layouts.empty()) {
    // A layout whose report has exactly the payload's size outranks one that
    // merely finds its report ID (or has none).
    const HidReportLayout* chosen = nullptr;
    for (const HidReportLayout* layout : context.layouts) {
      if (layout == nullptr) continue;
      report_ids = report_ids || layout->report_ids;
      const HidInputReport* report = layout->find(payload);
      if (report == nullptr || report->kind == HidReportKind::Other) continue;
      const std::size_t body = payload.size() - (layout->report_ids ? 1 : 0);
      if ((report->bits + 7) / 8 == body) {
        chosen = layout;
        break;
      }
      if (chosen == nullptr) chosen = layout;
    }
    if (chosen != nullptr) {
      if (auto event = layout_event(transfer, payload, *chosen)) {
        out.push_back(std::move(*event));
        return;
      }
    }
  }
  // In the report protocol a report is the device's own layout, which only
  // its report descriptor tells.
  const bool boot_layouts = context.protocol != HidProtocol::Report;
  if (boot_layouts && context.boot_protocol == kHidBootKeyboard && payload.size() == 8 && !report_ids) {
    // A keyboard's interface: its 8-byte reports are boot reports, also when
    // its report descriptor does not explain them (and numbers no reports
    // that an 8-byte one could be).
    out.push_back(boot_keyboard_event(transfer, payload));
    return;
  }
  if (boot_layouts && context.boot_protocol == kHidBootMouse && context.layouts.empty() && payload.size() >= 3 &&
      (payload.size() <= 5 || context.protocol == HidProtocol::Boot)) {
    // Buttons, X, Y and perhaps a wheel. Unless the host selected the boot
    // protocol, a longer report is the device's own layout (a report ID
    // first, 12- or 16-bit axes), not the boot one.
    out.push_back(mouse_event(transfer, payload));
    return;
  }
  // A report the interface does not explain is shown as it is, never guessed.
  out.push_back(interrupt_report_event(transfer, payload, "hid", hid_reports_numbered(context.layouts)));
}

bool hid_reports_numbered(std::span<const HidReportLayout* const> layouts) {
  bool any = false;
  for (const HidReportLayout* layout : layouts) {
    if (layout == nullptr) continue;
    if (layout->report_ids) return true;
    any = true;
  }
  // Without a report descriptor nothing says the first byte is not an ID.
  return !any;
}

void append_hid_output_report_events(const UsbTransfer& transfer, ByteView payload,
                                     const HidInterfaceContext& context, std::vector<DecodedEvent>& out) {
  if (transfer.transferType != UsbTransferType::Interrupt || payload.empty()) return;
  out.push_back(interrupt_report_event(transfer, payload, "hid", hid_reports_numbered(context.layouts)));
}

}  // namespace quillon
