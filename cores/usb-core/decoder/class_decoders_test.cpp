#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/hid_report.h"
#include "usb-core/decoder/test_transfers.h"
#include "usb-core/decoder/transfer_payload.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex_bytes;
using testing::make_transfer;
using testing::text_bytes;
using testing::with_setup;

struct Expected {
  const char* event;
  const char* summary;
  const char* detail;
  DiagnosticSeverity severity = DiagnosticSeverity::Info;
};

// Decodes and expects exactly one event and no descriptor node.
DecodedEvent single_event(const UsbTransfer& t, const Bytes& payload) {
  auto result = decode_transfer_payload(t, payload);
  EXPECT_TRUE(result.descriptors.empty());
  EXPECT_EQ(result.events.size(), 1u);
  return result.events.empty() ? DecodedEvent{} : result.events.front();
}

void expect_event(const DecodedEvent& e, const char* decoder, const Expected& x, const std::string& context) {
  EXPECT_EQ(e.decoder, decoder) << context;
  EXPECT_EQ(e.event, x.event) << context;
  EXPECT_EQ(e.summary, x.summary) << context;
  EXPECT_EQ(e.detail, x.detail) << context;
  EXPECT_EQ(e.severity, x.severity) << context;
}

bool no_output(const UsbTransfer& t, const Bytes& payload) {
  auto result = decode_transfer_payload(t, payload);
  return result.events.empty() && result.descriptors.empty();
}

TEST(ClassDecoders, EventIsTiedToItsTransfer) {
  const auto t = make_transfer(UsbTransferType::Interrupt, 0x81);
  const auto e = single_event(t, hex_bytes("00 01 02"));
  EXPECT_EQ(e.id, "");
  EXPECT_EQ(e.packetId, t.id);
  EXPECT_EQ(e.timestamp, t.timestamp);
  EXPECT_EQ(e.deviceKey, t.deviceKey);
}

// Alone, an interrupt payload's bytes tell nothing of what they read as: a
// mouse's report with a report ID looks like a keyboard's boot report. Nor do
// they say the endpoint is a HID one: the event is not named as HID's.
TEST(HidDecoder, WithoutItsInterfaceAReportIsShownAsItIs) {
  // A keyboard's boot report, a mouse's with a report ID, boot mouse reports.
  const char* cases[][2] = {
      {"02 00 04 00 00 00 00 00", "8 bytes (report 0x02)"}, {"1a 00 01 02 01 00 00 00", "8 bytes (report 0x1a)"},
      {"01 ff 02", "3 bytes (report 0x01)"},                  {"00 05 fb ff", "4 bytes (report 0x00)"},
      {"3f", "1 bytes (report 0x3f)"},
  };
  for (const auto endpoint : {std::uint8_t{0x81}, std::uint8_t{0x02}}) {
    const auto t = make_transfer(UsbTransferType::Interrupt, endpoint);
    for (const auto& [bytes, summary] : cases) {
      const DecodedEvent e = single_event(t, hex_bytes(bytes));
      EXPECT_EQ(e.decoder, kInterruptReportDecoder) << bytes;
      EXPECT_EQ(e.event, "Interrupt Report") << bytes;
      EXPECT_EQ(e.summary, summary) << bytes;
    }
    EXPECT_EQ(single_event(t, hex_bytes("01 ff 02")).detail, "Interrupt transfer payload (3 bytes)");
    EXPECT_TRUE(no_output(t, {}));
  }
  // The same bytes on a bulk endpoint are not HID.
  EXPECT_TRUE(no_output(make_transfer(UsbTransferType::Bulk, 0x81), hex_bytes("02 00 04 00 00 00 00 00")));
}

// Boot keyboard reports on an interface that says keyboard: modifiers and
// keys by name, each key named once.
TEST(HidDecoder, BootKeyboardReports) {
  const struct {
    const char* bytes;
    Expected x;
  } cases[] = {
      {"02 00 04 00 00 00 00 00", {"Key Press", "Left Shift + A", "modifiers=Left Shift keys=A"}},
      {"00 00 00 00 00 00 00 00", {"Key Release", "No active keys", "modifiers=none keys=none"}},
      {"01 00 00 00 00 00 00 00", {"Key Press", "Left Ctrl", "modifiers=Left Ctrl keys=none"}},
      {"a5 00 00 00 00 00 00 00",
       {"Key Press", "Left Ctrl + Left Alt + Right Shift + Right GUI",
        "modifiers=Left Ctrl+Left Alt+Right Shift+Right GUI keys=none"}},
      {"08 00 15 00 00 00 00 00", {"Key Press", "Left GUI + R", "modifiers=Left GUI keys=R"}},
      {"00 00 04 1d 1e 26 27 28",
       {"Key Press", "A + Z + 1 + 9 + 0 + Enter", "modifiers=none keys=A, Z, 1, 9, 0, Enter"}},
      {"00 00 29 00 2a 2b 2c e7",
       {"Key Press", "Escape + Backspace + Tab + Space + Right GUI",
        "modifiers=none keys=Escape, Backspace, Tab, Space, Right GUI"}},
      // Punctuation, F-keys, arrows, the keypad; usages without a name keep their code.
      {"00 00 2d 2f 38 3a 45 4f", {"Key Press", "- + [ + / + F1 + F12 + Right Arrow",
                                   "modifiers=none keys=-, [, /, F1, F12, Right Arrow"}},
      {"00 00 52 58 62 68 73 7f", {"Key Press", "Up Arrow + Keypad Enter + Keypad 0 + F13 + F24 + Mute",
                                   "modifiers=none keys=Up Arrow, Keypad Enter, Keypad 0, F13, F24, Mute"}},
      {"00 00 82 a0 e0 00 00 00", {"Key Press", "Usage 0x82 + Usage 0xa0 + Left Ctrl",
                                   "modifiers=none keys=Usage 0x82, Usage 0xa0, Left Ctrl"}},
      // Too many keys at once: every slot says ErrorRollOver, named once.
      {"02 00 01 01 01 01 01 01", {"Key Press", "Left Shift + ErrorRollOver", "modifiers=Left Shift keys=ErrorRollOver"}},
      // A key held with a modifier is named once, as without one: also when
      // the report repeats it, or lists the modifier's own usage as a key.
      {"00 00 0e 00 00 00 00 00", {"Key Press", "K", "modifiers=none keys=K"}},
      {"01 00 0e 00 00 00 00 00", {"Key Press", "Left Ctrl + K", "modifiers=Left Ctrl keys=K"}},
      {"01 00 0e 0e 00 00 00 00", {"Key Press", "Left Ctrl + K", "modifiers=Left Ctrl keys=K"}},
      {"01 00 e0 0e 00 00 00 00", {"Key Press", "Left Ctrl + K", "modifiers=Left Ctrl keys=K"}},
      // Whatever the bytes, an 8-byte report of a keyboard reads as keys.
      {"01 05 00 00 00 00 00 00", {"Key Press", "Left Ctrl", "modifiers=Left Ctrl keys=none"}},
      {"00 00 e8 00 00 00 00 00", {"Key Press", "Usage 0xe8", "modifiers=none keys=Usage 0xe8"}},
      // Not a boot report's size.
      {"02 00 00 00 00 00", {"Interrupt Report", "6 bytes (report 0x02)", "Interrupt transfer payload (6 bytes)"}},
  };
  const auto t = make_transfer(UsbTransferType::Interrupt, 0x81);
  for (const auto& c : cases) {
    std::vector<DecodedEvent> out;
    append_hid_report_events(t, hex_bytes(c.bytes), HidInterfaceContext{kHidBootKeyboard, {}}, out);
    ASSERT_EQ(out.size(), 1u) << c.bytes;
    expect_event(out[0], "hid", c.x, c.bytes);
  }
}

// Report descriptors written here: a wheel mouse without report IDs, a mouse
// with 16 buttons and 16-bit X/Y as report 2 beside a consumer control
// report 3, and a keyboard as report 1.
const Bytes kWheelMouse = hex_bytes(
    "05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 05 15 00 25 01 95 05 75 01 81 02"
    " 95 01 75 03 81 01 05 01 09 30 09 31 09 38 15 81 25 7f 75 08 95 03 81 06 c0 c0");
const Bytes kWideMouse = hex_bytes(
    "05 01 09 02 a1 01 85 02 09 01 a1 00 05 09 19 01 29 10 15 00 25 01 95 10 75 01 81 02"
    " 05 01 16 01 80 26 ff 7f 75 10 95 02 09 30 09 31 81 06 15 81 25 7f 75 08 95 01 09 38 81 06 c0 c0"
    " 05 0c 09 01 a1 01 85 03 75 10 95 01 15 01 26 ff 02 19 01 2a ff 02 81 00 c0");
const Bytes kKeyboard = hex_bytes(
    "05 01 09 06 a1 01 85 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 06 75 08 15 00 26 ff 00 05 07 19 00 2a ff 00 81 00 c0");

// A keyboard that reports every key as a bit of its own (report 4): the
// modifiers, then one bit for each usage from 0x04 (A) to 0x2B (Tab).
const Bytes kBitmapKeyboard = hex_bytes(
    "05 01 09 06 a1 01 85 04 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02"
    " 19 04 29 2b 95 28 81 02 c0");

// A keyboard that reports its keys twice (report 5): in a six-key array and
// as bits from 0x04 (A) to 0x2B (Tab).
const Bytes kArrayAndBitmapKeyboard = hex_bytes(
    "05 01 09 06 a1 01 85 05 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02"
    " 95 06 75 08 15 00 26 ff 00 19 00 2a ff 00 81 00"
    " 19 04 29 2b 15 00 25 01 75 01 95 28 81 02 c0");

TEST(HidReportDescriptor, FindsPointerAndKeyboardFields) {
  const HidReportLayout mouse = parse_hid_report_descriptor(kWheelMouse);
  EXPECT_FALSE(mouse.report_ids);
  ASSERT_EQ(mouse.reports.size(), 1u);
  const HidInputReport& m = mouse.reports[0];
  EXPECT_EQ(m.kind, HidReportKind::Pointer);
  EXPECT_EQ(m.buttons, (HidReportField{0, 5, false}));
  EXPECT_EQ(m.x, (HidReportField{8, 8, true}));
  EXPECT_EQ(m.y, (HidReportField{16, 8, true}));
  EXPECT_EQ(m.wheel, (HidReportField{24, 8, true}));
  EXPECT_EQ(m.bits, 32u);

  const HidReportLayout wide = parse_hid_report_descriptor(kWideMouse);
  EXPECT_TRUE(wide.report_ids);
  ASSERT_EQ(wide.reports.size(), 2u);
  EXPECT_EQ(wide.reports[0].id, 2);
  EXPECT_EQ(wide.reports[0].buttons, (HidReportField{0, 16, false}));
  EXPECT_EQ(wide.reports[0].x, (HidReportField{16, 16, true}));
  EXPECT_EQ(wide.reports[0].y, (HidReportField{32, 16, true}));
  EXPECT_EQ(wide.reports[0].wheel, (HidReportField{48, 8, true}));
  EXPECT_EQ(wide.reports[1].id, 3);
  EXPECT_EQ(wide.reports[1].kind, HidReportKind::Other);

  const HidReportLayout keyboard = parse_hid_report_descriptor(kKeyboard);
  ASSERT_EQ(keyboard.reports.size(), 1u);
  const HidInputReport& k = keyboard.reports[0];
  EXPECT_EQ(k.kind, HidReportKind::Keyboard);
  EXPECT_EQ(k.modifiers, (HidReportField{0, 8, false}));
  EXPECT_EQ(k.keys, (HidReportField{16, 8, false}));
  EXPECT_EQ(k.key_count, 6);

  const HidReportLayout bitmap = parse_hid_report_descriptor(kBitmapKeyboard);
  ASSERT_EQ(bitmap.reports.size(), 1u);
  EXPECT_EQ(bitmap.reports[0].kind, HidReportKind::Keyboard);
  EXPECT_EQ(bitmap.reports[0].key_bits, (HidReportField{8, 40, false}));
  EXPECT_EQ(bitmap.reports[0].first_key_bit, 0x04);
}

TEST(HidReportDescriptor, TellsWhatItsTopLevelCollectionsAre) {
  const struct {
    const char* name;
    Bytes descriptor;
    std::uint8_t applications;
  } cases[] = {
      {"wheel mouse", kWheelMouse, kHidApplicationPointer},
      {"mouse and consumer control", kWideMouse, kHidApplicationPointer},
      {"keyboard", kKeyboard, kHidApplicationKeyboard},
      // A pen with express keys: a digitizer and a keyboard.
      {"pen and keys", hex_bytes("05 0d 09 02 a1 01 85 02 09 20 a1 00 c0 c0 05 01 09 06 a1 01 85 03 c0"),
       kHidApplicationPointer | kHidApplicationKeyboard},
      {"consumer control", hex_bytes("05 0c 09 01 a1 01 75 10 95 01 81 00 c0"), 0},
      {"vendor", hex_bytes("06 00 ff 09 01 a1 01 75 08 95 40 81 02 c0"), 0},
      // Only top-level application collections count: a pointer inside a
      // vendor collection, and a keyboard usage on a physical collection.
      {"nested", hex_bytes("06 00 ff 09 01 a1 01 05 01 09 02 a1 01 c0 c0 05 01 09 06 a1 00 c0"), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hid_report_descriptor(c.descriptor).applications, c.applications) << c.name;
  }
}

TEST(HidReportDescriptor, HostileBytesGiveALayoutAndNoFault) {
  const char* cases[] = {
      "",
      "05",                                   // an item cut short
      "fe 05 00 01 02",                       // a long item cut short
      "fe 02 00 aa bb 05 01 09 02",           // a long item skipped whole
      "b4 b4 b4 a4 a4",                       // pop before push, pushes without pops
      "85 01 75 ff 97 ff ff ff 7f 81 02",     // a report of billions of bits
      "77 ff ff ff ff 97 ff ff ff ff 81 02 09 30 81 06",
      "85 00 81 02 85 ff 81 02 c0 c0 c0",     // report IDs at the edges, collections unopened
      "0b 30 00 01 00 75 40 95 01 81 06",     // X wider than any field read
  };
  for (const char* c : cases) {
    const HidReportLayout layout = parse_hid_report_descriptor(hex_bytes(c));
    for (const HidInputReport& r : layout.reports) {
      EXPECT_LE(r.x.size, 32) << c;
      EXPECT_NE(r.kind, HidReportKind::Pointer) << c;
    }
  }
  // A report ID item for every ID, each with an input item: the layout stays bounded.
  Bytes many;
  for (int id = 0; id < 300; ++id) {
    const Bytes item = hex_bytes("85 00 75 08 95 01 05 01 09 30 81 06");
    many.insert(many.end(), item.begin(), item.end());
    many[many.size() - 11] = static_cast<std::uint8_t>(id);
  }
  EXPECT_LE(parse_hid_report_descriptor(many).reports.size(), 256u);
  // Reads stop at the end of a short report.
  EXPECT_EQ(read_hid_field(hex_bytes("ff"), HidReportField{4, 8, false}), std::nullopt);
  EXPECT_EQ(read_hid_field(hex_bytes("f0 0f"), HidReportField{4, 8, true}), -1);
  EXPECT_EQ(read_hid_field(hex_bytes("00 80 ff"), HidReportField{8, 16, true}), -128);
}

TEST(HidDecoder, ReportsReadByTheirInterface) {
  const HidReportLayout wheel_mouse = parse_hid_report_descriptor(kWheelMouse);
  const HidReportLayout wide_mouse = parse_hid_report_descriptor(kWideMouse);
  const HidReportLayout keyboard = parse_hid_report_descriptor(kKeyboard);
  const HidReportLayout* const wheel_mouse_only[] = {&wheel_mouse};
  const HidReportLayout* const wide_mouse_only[] = {&wide_mouse};
  const HidReportLayout* const keyboard_only[] = {&keyboard};
  const HidReportLayout bitmap_keyboard = parse_hid_report_descriptor(kBitmapKeyboard);
  const HidReportLayout* const bitmap_keyboard_only[] = {&bitmap_keyboard};
  const HidReportLayout consumer = parse_hid_report_descriptor(hex_bytes("05 0c 09 01 a1 01 75 10 95 01 81 00 c0"));
  const HidReportLayout* const consumer_only[] = {&consumer};
  const HidReportLayout array_and_bitmap = parse_hid_report_descriptor(kArrayAndBitmapKeyboard);
  const HidReportLayout* const array_and_bitmap_only[] = {&array_and_bitmap};
  // Two descriptors read under one interface number: the report's size picks.
  const HidReportLayout* const wheel_mouse_then_keyboard[] = {&wheel_mouse, &keyboard};
  const HidInterfaceContext boot_mouse{kHidBootMouse, {}};
  const HidInterfaceContext boot_mouse_in_boot_protocol{kHidBootMouse, {}, HidProtocol::Boot};
  const HidInterfaceContext boot_mouse_in_report_protocol{kHidBootMouse, {}, HidProtocol::Report};
  const HidInterfaceContext boot_keyboard{kHidBootKeyboard, {}};
  const HidInterfaceContext boot_keyboard_in_report_protocol{kHidBootKeyboard, {}, HidProtocol::Report};
  const HidInterfaceContext neither{};
  const Expected report8{"Interrupt Report", "8 bytes (report 0x00)", "Interrupt transfer payload (8 bytes)"};
  const struct {
    const char* name;
    HidInterfaceContext context;
    const char* bytes;
    Expected x;
  } cases[] = {
      // A boot mouse without its report descriptor: the boot layout only for
      // a report of a boot report's size, or once the host selected the boot
      // protocol. Longer reports are the device's own layout: a left click
      // behind report ID 2, a move of x=9 y=-5 in 16-bit axes.
      {"boot mouse, 3 bytes", boot_mouse, "01 ff 02",
       {"Button Click", "buttons=0x01 x=-1 y=2 wheel=0", "HID mouse-style interrupt report"}},
      {"boot mouse, 4 bytes", boot_mouse, "00 05 fb ff",
       {"Mouse Movement", "buttons=0x00 x=5 y=-5 wheel=-1", "HID mouse-style interrupt report"}},
      {"boot mouse, 5 bytes", boot_mouse, "02 01 00 00 07",
       {"Button Click", "buttons=0x02 x=1 y=0 wheel=0", "HID mouse-style interrupt report"}},
      {"boot mouse, 7 bytes", boot_mouse, "00 09 00 fb ff 00 00",
       {"Interrupt Report", "7 bytes (report 0x00)", "Interrupt transfer payload (7 bytes)"}},
      {"boot mouse, 8 bytes", boot_mouse, "02 01 00 00 00 00 00 00",
       {"Interrupt Report", "8 bytes (report 0x02)", "Interrupt transfer payload (8 bytes)"}},
      {"boot mouse, keyboard-like 8 bytes", boot_mouse, "00 00 04 00 00 00 00 00", report8},
      {"boot protocol selected, 8 bytes", boot_mouse_in_boot_protocol, "02 01 00 00 00 00 00 00",
       {"Button Click", "buttons=0x02 x=1 y=0 wheel=0", "HID mouse-style interrupt report"}},
      {"boot protocol selected, 2 bytes", boot_mouse_in_boot_protocol, "01 ff",
       {"Interrupt Report", "2 bytes (report 0x01)", "Interrupt transfer payload (2 bytes)"}},
      // A descriptor read whole outranks the boot protocol's layout.
      {"boot protocol selected, described", {kHidBootMouse, wide_mouse_only, HidProtocol::Boot}, "02 01 00 0a 00 f6 ff 01",
       {"Button Click", "buttons=0x01 x=10 y=-10 wheel=1", "HID mouse-style interrupt report"}},
      // In the report protocol only a report descriptor tells a report's
      // layout: a 4-byte report behind report ID 2 is not a boot report.
      {"report protocol, mouse-sized", boot_mouse_in_report_protocol, "02 01 05 fb",
       {"Interrupt Report", "4 bytes (report 0x02)", "Interrupt transfer payload (4 bytes)"}},
      {"report protocol, keyboard-sized", boot_keyboard_in_report_protocol, "00 00 04 00 00 00 00 00", report8},
      {"report protocol, described", {kHidBootMouse, wide_mouse_only, HidProtocol::Report}, "02 01 00 0a 00 f6 ff 01",
       {"Button Click", "buttons=0x01 x=10 y=-10 wheel=1", "HID mouse-style interrupt report"}},
      {"described mouse", {0, wheel_mouse_only}, "00 00 04 00 00 00 00 00",
       {"Mouse Movement", "buttons=0x00 x=0 y=4 wheel=0", "HID mouse-style interrupt report"}},
      {"described mouse, buttons and wheel", {0, wheel_mouse_only}, "e3 ff 01 ff",
       {"Button Click", "buttons=0x03 x=-1 y=1 wheel=-1", "HID mouse-style interrupt report"}},
      {"neither", neither, "00 00 04 00 00 00 00 00", report8},
      {"neither, mouse-sized", neither, "01 ff 02", {"Interrupt Report", "3 bytes (report 0x01)",
                                                     "Interrupt transfer payload (3 bytes)"}},
      {"boot keyboard", boot_keyboard, "02 00 04 00 00 00 00 00",
       {"Key Press", "Left Shift + A", "modifiers=Left Shift keys=A"}},
      {"boot keyboard, short report", boot_keyboard, "02 00 04", {"Interrupt Report", "3 bytes (report 0x02)",
                                                                  "Interrupt transfer payload (3 bytes)"}},
      // The descriptor outranks the boot protocol.
      {"report ID and 16-bit axes", {kHidBootKeyboard, wide_mouse_only}, "02 01 00 0a 00 f6 ff 01",
       {"Button Click", "buttons=0x01 x=10 y=-10 wheel=1", "HID mouse-style interrupt report"}},
      {"sixteen buttons", {0, wide_mouse_only}, "02 00 80 00 00 00 00 00",
       {"Button Click", "buttons=0x8000 x=0 y=0 wheel=0", "HID mouse-style interrupt report"}},
      {"consumer report", {0, wide_mouse_only}, "03 e9 00", {"Interrupt Report", "3 bytes (report 0x03)",
                                                         "Interrupt transfer payload (3 bytes)"}},
      {"unknown report ID", {kHidBootMouse, wide_mouse_only}, "07 01 02 03", {"Interrupt Report", "4 bytes (report 0x07)",
                                                                          "Interrupt transfer payload (4 bytes)"}},
      {"report cut short", {0, wide_mouse_only}, "02 01 00 0a", {"Interrupt Report", "4 bytes (report 0x02)",
                                                             "Interrupt transfer payload (4 bytes)"}},
      {"described keyboard", {0, keyboard_only}, "01 0a 00 04 15 00 00 00 00",
       {"Key Press", "Left Shift + Left GUI + A + R", "modifiers=Left Shift+Left GUI keys=A, R"}},
      {"keyboard-sized report, two descriptors", {0, wheel_mouse_then_keyboard}, "01 08 00 15 00 00 00 00 00",
       {"Key Press", "Left GUI + R", "modifiers=Left GUI keys=R"}},
      {"mouse-sized report, two descriptors", {0, wheel_mouse_then_keyboard}, "01 02 03 04",
       {"Button Click", "buttons=0x01 x=2 y=3 wheel=4", "HID mouse-style interrupt report"}},
      {"boot mouse, longer than a boot report", boot_mouse, "08 01 02 03 04 05 06 07 08",
       {"Interrupt Report", "9 bytes (report 0x08)", "Interrupt transfer payload (9 bytes)"}},
      // Bits for A (0x04) and Enter (0x28), with Left Ctrl.
      {"keys as bits", {0, bitmap_keyboard_only}, "04 01 01 00 00 00 10",
       {"Key Press", "Left Ctrl + A + Enter", "modifiers=Left Ctrl keys=A, Enter"}},
      {"keys as bits, cut short", {0, bitmap_keyboard_only}, "04 01 01", {"Interrupt Report", "3 bytes (report 0x04)",
                                                                          "Interrupt transfer payload (3 bytes)"}},
      {"described keyboard, released", {0, keyboard_only}, "01 00 00 00 00 00 00 00 00",
       {"Key Release", "No active keys", "modifiers=none keys=none"}},
      // A keyboard's 8-byte report that its descriptor does not explain is a
      // boot report, unless the descriptor numbers its reports.
      {"keyboard, descriptor without keys", {kHidBootKeyboard, consumer_only}, "00 00 08 00 00 00 00 00",
       {"Key Press", "E", "modifiers=none keys=E"}},
      {"keyboard, unknown report ID", {kHidBootKeyboard, wide_mouse_only}, "07 00 08 00 00 00 00 00",
       {"Interrupt Report", "8 bytes (report 0x07)", "Interrupt transfer payload (8 bytes)"}},
      // K in the array and as a bit, with Left Ctrl: named once.
      {"keys in an array and as bits", {0, array_and_bitmap_only}, "05 01 0e 00 00 00 00 00 00 04 00 00 00",
       {"Key Press", "Left Ctrl + K", "modifiers=Left Ctrl keys=K"}},
  };
  const auto t = make_transfer(UsbTransferType::Interrupt, 0x81);
  for (const auto& c : cases) {
    std::vector<DecodedEvent> out;
    append_hid_report_events(t, hex_bytes(c.bytes), c.context, out);
    ASSERT_EQ(out.size(), 1u) << c.name;
    expect_event(out[0], "hid", c.x, c.name);
  }
  std::vector<DecodedEvent> none;
  append_hid_report_events(t, {}, boot_mouse, none);
  append_hid_report_events(make_transfer(UsbTransferType::Bulk, 0x81), hex_bytes("00 01 02"), boot_mouse, none);
  EXPECT_TRUE(none.empty());
}

// What a report reads as follows the top-level application collection it
// lies in, not the usages it holds: buttons with X and Y (inside a Pointer
// physical collection, as a joystick's are) make a pointer's report only in
// a mouse's, a pointer's or a digitizer's application, a keyboard's fields a
// keyboard's only in a keyboard's or a keypad's. Any other report is shown
// as it is.
TEST(HidDecoder, AReportReadsAsItsApplicationSays) {
  // Eight buttons, then X and Y of -127..127: "01 05 fb" clicks the first
  // button and moves x=5 y=-5.
  const std::string pointer_fields =
      " 05 01 09 01 a1 00 05 09 19 01 29 08 15 00 25 01 75 01 95 08 81 02"
      " 05 01 09 30 09 31 15 81 25 7f 75 08 95 02 81 06 c0 c0";
  // The eight modifier bits and six key usages: "02 04 00 00 00 00 00" holds
  // A with Left Shift.
  const std::string keyboard_fields =
      " 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02"
      " 95 06 75 08 15 00 26 ff 00 19 00 2a ff 00 81 00 c0";
  const Expected click{"Button Click", "buttons=0x01 x=5 y=-5 wheel=0", "HID mouse-style interrupt report"};
  const Expected keys{"Key Press", "Left Shift + A", "modifiers=Left Shift keys=A"};
  // These descriptors declare no report IDs: the first byte is no ID.
  const Expected shown3{"Interrupt Report", "3 bytes", "Interrupt transfer payload (3 bytes)"};
  const Expected shown7{"Interrupt Report", "7 bytes", "Interrupt transfer payload (7 bytes)"};
  const struct {
    const char* name;
    const char* application;  // the items that open the top-level collection
    const std::string& fields;
    HidReportKind kind;
    Expected x;
  } cases[] = {
      {"mouse", "05 01 09 02 a1 01", pointer_fields, HidReportKind::Pointer, click},
      {"pointer", "05 01 09 01 a1 01", pointer_fields, HidReportKind::Pointer, click},
      {"digitizer pen", "05 0d 09 02 a1 01", pointer_fields, HidReportKind::Pointer, click},
      {"touch pad", "05 0d 09 05 a1 01", pointer_fields, HidReportKind::Pointer, click},
      {"joystick", "05 01 09 04 a1 01", pointer_fields, HidReportKind::Other, shown3},
      {"game pad", "05 01 09 05 a1 01", pointer_fields, HidReportKind::Other, shown3},
      {"multi-axis controller", "05 01 09 08 a1 01", pointer_fields, HidReportKind::Other, shown3},
      {"system control", "05 01 09 80 a1 01", pointer_fields, HidReportKind::Other, shown3},
      {"consumer control", "05 0c 09 01 a1 01", pointer_fields, HidReportKind::Other, shown3},
      {"vendor", "06 00 ff 09 01 a1 01", pointer_fields, HidReportKind::Other, shown3},
      {"keyboard with X and Y", "05 01 09 06 a1 01", pointer_fields, HidReportKind::Other, shown3},
      // A mouse usage on a collection that is not an application.
      {"mouse, physical collection", "05 01 09 02 a1 00", pointer_fields, HidReportKind::Other, shown3},
      {"keyboard", "05 01 09 06 a1 01", keyboard_fields, HidReportKind::Keyboard, keys},
      {"keypad", "05 01 09 07 a1 01", keyboard_fields, HidReportKind::Keyboard, keys},
      {"mouse with keys", "05 01 09 02 a1 01", keyboard_fields, HidReportKind::Other, shown7},
      {"consumer control with keys", "05 0c 09 01 a1 01", keyboard_fields, HidReportKind::Other, shown7},
      {"vendor with keys", "06 00 ff 09 01 a1 01", keyboard_fields, HidReportKind::Other, shown7},
  };
  const auto t = make_transfer(UsbTransferType::Interrupt, 0x81);
  for (const auto& c : cases) {
    const HidReportLayout layout = parse_hid_report_descriptor(hex_bytes(c.application + c.fields));
    ASSERT_EQ(layout.reports.size(), 1u) << c.name;
    EXPECT_EQ(layout.reports[0].kind, c.kind) << c.name;
    const HidReportLayout* const only[] = {&layout};
    std::vector<DecodedEvent> out;
    const char* bytes = &c.fields == &pointer_fields ? "01 05 fb" : "02 04 00 00 00 00 00";
    append_hid_report_events(t, hex_bytes(bytes), HidInterfaceContext{0, only}, out);
    ASSERT_EQ(out.size(), 1u) << c.name;
    expect_event(out[0], "hid", c.x, c.name);
  }

  // A mouse (report 1) and a joystick (report 2) in one descriptor: each
  // report reads as its own application says, also after the other's.
  const HidReportLayout both = parse_hid_report_descriptor(
      hex_bytes("05 01 09 02 a1 01 85 01" + pointer_fields + " 05 01 09 04 a1 01 85 02" + pointer_fields +
                " 05 01 09 02 a1 01 85 03" + pointer_fields));
  ASSERT_EQ(both.reports.size(), 3u);
  EXPECT_EQ(both.reports[0].kind, HidReportKind::Pointer);
  EXPECT_EQ(both.reports[1].kind, HidReportKind::Other);
  EXPECT_EQ(both.reports[2].kind, HidReportKind::Pointer);
  EXPECT_EQ(both.applications, kHidApplicationPointer);
  const HidReportLayout* const both_only[] = {&both};
  for (const auto& [bytes, x] : {std::pair{"01 01 05 fb", click},
                                 std::pair{"02 01 05 fb", Expected{"Interrupt Report", "4 bytes (report 0x02)",
                                                                   "Interrupt transfer payload (4 bytes)"}}}) {
    std::vector<DecodedEvent> out;
    append_hid_report_events(t, hex_bytes(bytes), HidInterfaceContext{0, both_only}, out);
    ASSERT_EQ(out.size(), 1u) << bytes;
    expect_event(out[0], "hid", x, bytes);
  }
  // Fields after the application closed lie in none.
  const HidReportLayout outside = parse_hid_report_descriptor(hex_bytes("05 01 09 02 a1 01 c0" + pointer_fields));
  ASSERT_EQ(outside.reports.size(), 1u);
  EXPECT_EQ(outside.reports[0].kind, HidReportKind::Other);
}

// A report shown as it is names its first byte as a report ID only where the
// interface's report descriptors declare IDs, or where the capture holds none.
TEST(HidDecoder, AReportNamesAnIdOnlyWhereItsDescriptorDeclaresOne) {
  // A vendor application of 4 input and 4 output bytes, without and with
  // Report ID items.
  const auto vendor = [](const char* id) {
    return parse_hid_report_descriptor(hex_bytes(std::string("06 00 ff 09 01 a1 01") + id +
                                                 " 09 01 15 00 26 ff 00 75 08 95 04 81 02"
                                                 " 09 02 75 08 95 04 91 02 c0"));
  };
  const HidReportLayout plain = vendor("");
  const HidReportLayout numbered = vendor(" 85 07");
  ASSERT_FALSE(plain.report_ids);
  ASSERT_TRUE(numbered.report_ids);
  const HidReportLayout* const just_plain[] = {&plain};
  const HidReportLayout* const both[] = {&plain, &numbered};
  const HidReportLayout* const missing[] = {nullptr};
  const struct {
    const char* name;
    std::span<const HidReportLayout* const> layouts;
    const char* summary;
  } cases[] = {
      {"no descriptor read", {}, "4 bytes (report 0x14)"},
      {"only unread slots", missing, "4 bytes (report 0x14)"},
      {"a descriptor without report IDs", just_plain, "4 bytes"},
      {"one of its descriptors declares IDs", both, "4 bytes (report 0x14)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hid_reports_numbered(c.layouts), std::string_view(c.summary).ends_with(")")) << c.name;
    const HidInterfaceContext context{0, c.layouts};
    std::vector<DecodedEvent> in;
    append_hid_report_events(make_transfer(UsbTransferType::Interrupt, 0x81), hex_bytes("14 00 00 7f"), context, in);
    ASSERT_EQ(in.size(), 1u) << c.name;
    expect_event(in[0], "hid", {"Interrupt Report", c.summary, "Interrupt transfer payload (4 bytes)"}, c.name);
    std::vector<DecodedEvent> out;
    append_hid_output_report_events(make_transfer(UsbTransferType::Interrupt, 0x01), hex_bytes("14 00 00 7f"), context,
                                    out);
    ASSERT_EQ(out.size(), 1u) << c.name;
    expect_event(out[0], "hid", {"Interrupt Report", c.summary, "Interrupt transfer payload (4 bytes)"}, c.name);
  }
  // Only interrupt reports with a payload are read.
  std::vector<DecodedEvent> none;
  append_hid_output_report_events(make_transfer(UsbTransferType::Interrupt, 0x01), hex_bytes(""),
                                  HidInterfaceContext{0, just_plain}, none);
  append_hid_output_report_events(make_transfer(UsbTransferType::Bulk, 0x01), hex_bytes("14"),
                                  HidInterfaceContext{0, just_plain}, none);
  EXPECT_TRUE(none.empty());
}

TEST(CdcDecoder, ClassControlRequests) {
  const auto out = make_transfer(UsbTransferType::Control, 0x00, kEventSubmission);
  const struct {
    UsbTransfer t;
    const char* payload;
    Expected x;
  } cases[] = {
      {with_setup(out, 0x21, 0x20, 0, 0, 7), "00 C2 01 00 00 00 08",
       {"SET_LINE_CODING", "115200 8N1 (if=0)", "CDC-ACM line coding: 115200 bps, 8 data bits, parity N, 1 stop bits"}},
      {with_setup(out, 0x21, 0x20, 0, 2, 7), "80 25 00 00 01 02 07",
       {"SET_LINE_CODING", "9600 7E1.5 (if=2)", "CDC-ACM line coding: 9600 bps, 7 data bits, parity E, 1.5 stop bits"}},
      {with_setup(out, 0x21, 0x20, 0, 0, 7), "00 10 0e 00 02 03 08 ff",
       {"SET_LINE_CODING", "921600 8M2 (if=0)", "CDC-ACM line coding: 921600 bps, 8 data bits, parity M, 2 stop bits"}},
      {with_setup(out, 0x21, 0x20, 0, 0, 7), "01 00 00 00 07 05 05",
       {"SET_LINE_CODING", "1 5?? (if=0)", "CDC-ACM line coding: 1 bps, 5 data bits, parity ?, ? stop bits"}},
      {with_setup(out, 0x21, 0x22, 3, 1), "", {"SET_CONTROL_LINE_STATE", "DTR=1 RTS=1 (if=1)", "CDC-ACM control line state update"}},
      {with_setup(out, 0x21, 0x22, 2, 0), "", {"SET_CONTROL_LINE_STATE", "DTR=0 RTS=1 (if=0)", "CDC-ACM control line state update"}},
      // Direction and recipient are not checked, only the class type.
      {with_setup(out, 0xA3, 0x22, 0xFFFD, 0), "", {"SET_CONTROL_LINE_STATE", "DTR=1 RTS=0 (if=0)", "CDC-ACM control line state update"}},
  };
  for (const auto& c : cases) {
    expect_event(single_event(c.t, hex_bytes(c.payload)), "cdc", c.x, c.x.summary);
  }

  EXPECT_TRUE(no_output(with_setup(out, 0x21, 0x20), hex_bytes("00 C2 01 00 00 00")));     // short line coding
  EXPECT_TRUE(no_output(with_setup(out, 0x21, 0x21), hex_bytes("00 C2 01 00 00 00 08")));  // GET_LINE_CODING
  EXPECT_TRUE(no_output(with_setup(out, 0x41, 0x20), hex_bytes("00 C2 01 00 00 00 08")));  // vendor
  EXPECT_TRUE(no_output(with_setup(out, 0x01, 0x22, 3), {}));                              // standard
  EXPECT_TRUE(no_output(out, hex_bytes("00 C2 01 00 00 00 08")));                          // no setup
}

TEST(CdcDecoder, SerialText) {
  const auto bulk = make_transfer(UsbTransferType::Bulk, 0x02, kEventSubmission);
  const struct {
    Bytes payload;
    Expected x;
  } cases[] = {
      {text_bytes("AT+GMR\r\n"), {"AT Command", "AT+GMR", "8 text bytes"}},
      {text_bytes("at+cgmi?"), {"AT Command", "at+cgmi?", "8 text bytes"}},
      {text_bytes("\r\nOK\r\n"), {"AT Response", "OK", "6 text bytes"}},
      {text_bytes("+CME error: 10"), {"AT Response", "+CME error: 10", "14 text bytes"}},
      {text_bytes("  hello world \t"), {"Serial Text", "hello world", "15 text bytes"}},
      // NUL padding is stripped before white space; invalid UTF-8 becomes U+FFFD.
      {concat({text_bytes("boot complete v1.2.3"), hex_bytes("00")}), {"Serial Text", "boot complete v1.2.3", "21 text bytes"}},
      {concat({text_bytes("temperature=21.5C ok?"), hex_bytes("ff")}),
       {"AT Response", "temperature=21.5C ok?\uFFFD", "22 text bytes"}},
  };
  for (const auto& c : cases) {
    expect_event(single_event(bulk, c.payload), "cdc", c.x, c.x.summary);
  }

  // 85 % text-like is enough, 84 % is not.
  Bytes p85 = concat({Bytes(85, 'x'), Bytes(15, 0x01)});
  EXPECT_EQ(single_event(bulk, p85).event, "Serial Text");
  Bytes p84 = concat({Bytes(84, 'x'), Bytes(16, 0x01)});
  EXPECT_TRUE(no_output(bulk, p84));
  EXPECT_TRUE(no_output(bulk, text_bytes("\r\n\r\n")));
  EXPECT_TRUE(no_output(bulk, {}));
  // Text on an interrupt endpoint is an interrupt report, not serial data.
  EXPECT_EQ(single_event(make_transfer(UsbTransferType::Interrupt, 0x83), text_bytes("AT\r\n")).event,
            "Interrupt Report");
}

// The text share is checked block by block and binary data is rejected as
// soon as it is over the bound, so the cut-over must not depend on where the
// other bytes sit, on the payload length against the block size, or on
// whether they are ASCII.
TEST(CdcDecoder, TextShareBoundaryHoldsWhereverTheOtherBytesAre) {
  const auto bulk = make_transfer(UsbTransferType::Bulk, 0x83);
  for (std::size_t length : {1u, 6u, 7u, 31u, 32u, 33u, 64u, 100u, 127u, 512u, 1000u}) {
    const std::size_t allowed = length * 15 / 100;  // most other bytes that still leave 85 %
    for (std::uint8_t other : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
      for (bool in_front : {true, false}) {
        for (std::size_t others : {allowed, allowed + 1}) {
          if (others > length) continue;
          Bytes payload(length, 'x');
          for (std::size_t i = 0; i < others; ++i) payload[in_front ? i : length - 1 - i] = other;
          const std::string context = std::to_string(length) + " bytes, " + std::to_string(others) + " of 0x" +
                                      (other == 0x01 ? "01" : "ff") + (in_front ? " in front" : " at the end");
          const auto result = decode_transfer_payload(bulk, payload);
          if (others > allowed) {
            EXPECT_TRUE(result.events.empty()) << context;
            continue;
          }
          ASSERT_EQ(result.events.size(), 1u) << context;
          std::string summary;
          for (std::size_t i = 0; i < std::min<std::size_t>(length, 96); ++i) {
            summary += payload[i] == 0xFF ? std::string("\uFFFD") : std::string(1, static_cast<char>(payload[i]));
          }
          expect_event(result.events.front(), "cdc",
                       {"Serial Text", summary.c_str(), (std::to_string(length) + " text bytes").c_str()}, context);
        }
      }
    }
  }
}

TEST(CdcDecoder, SummaryIsCutAtNinetySixCharacters) {
  const auto bulk = make_transfer(UsbTransferType::Bulk, 0x81);
  // 94 letters, two two-byte characters, then more text: a cut by bytes would
  // split the second "é".
  const std::string text = std::string(94, 'a') + "\u00e9\u00e9" + std::string(10, 'b');
  const auto e = single_event(bulk, text_bytes(text));
  EXPECT_EQ(e.summary, std::string(94, 'a') + "\u00e9\u00e9");
  EXPECT_EQ(e.detail, "108 text bytes");
}

Bytes cbw(std::uint8_t opcode, std::size_t size = 31, std::uint8_t flags = 0x80, std::uint32_t length = 512,
          std::uint8_t lun = 0) {
  Bytes b = concat({text_bytes("USBC"), hex_bytes("78 56 34 12 00 02 00 00 80 00 0a")});
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  b[12] = flags;
  b[13] = lun;
  b.resize(size, 0);
  if (size > 15) b[15] = opcode;
  return b;
}

Bytes csw(std::uint8_t status, std::size_t size = 13) {
  Bytes b = concat({text_bytes("USBS"), hex_bytes("ef be ad de 00 02 00 00")});
  b.push_back(status);
  b.resize(size, 0);
  return b;
}

TEST(MassStorageDecoder, CommandAndStatusWrappers) {
  const auto bulk = make_transfer(UsbTransferType::Bulk, 0x02, kEventSubmission);
  const struct {
    Bytes payload;
    Expected x;
  } cases[] = {
      // The summary names the data phase's direction and length, and the LUN.
      {cbw(0x28), {"READ(10)", "SCSI READ(10) (IN 512 B, LUN 0)", "CBW tag=0x12345678 opcode=0x28"}},
      {cbw(0x12, 40), {"INQUIRY", "SCSI INQUIRY (IN 512 B, LUN 0)", "CBW tag=0x12345678 opcode=0x12"}},
      {cbw(0x2a, 31, 0x00, 4096, 1), {"WRITE(10)", "SCSI WRITE(10) (OUT 4096 B, LUN 1)", "CBW tag=0x12345678 opcode=0x2a"}},
      {cbw(0x00, 31, 0x00, 0, 2), {"TEST UNIT READY", "SCSI TEST UNIT READY (no data, LUN 2)", "CBW tag=0x12345678 opcode=0x00"}},
      // Unnamed operation codes read by their number.
      {cbw(0x1e, 31, 0x00, 0), {"SCSI 0x1E", "SCSI 0x1E (no data, LUN 0)", "CBW tag=0x12345678 opcode=0x1e"}},
      {cbw(0xa0), {"SCSI 0xA0", "SCSI 0xA0 (IN 512 B, LUN 0)", "CBW tag=0x12345678 opcode=0xa0"}},
      {csw(0), {"Command Status", "CSW status=passed", "residue=512 tag=0xdeadbeef"}},
      {csw(1), {"Command Status", "CSW status=failed", "residue=512 tag=0xdeadbeef", DiagnosticSeverity::Warning}},
      {csw(2), {"Command Status", "CSW status=phase error", "residue=512 tag=0xdeadbeef", DiagnosticSeverity::Warning}},
      {csw(9), {"Command Status", "CSW status=unknown", "residue=512 tag=0xdeadbeef", DiagnosticSeverity::Warning}},
  };
  for (const auto& c : cases) {
    expect_event(single_event(bulk, c.payload), "mass-storage", c.x, c.x.summary);
  }
  // Short wrappers give nothing at all: the serial-text decoder leaves them alone too.
  EXPECT_TRUE(no_output(bulk, cbw(0x28, 30)));
  EXPECT_TRUE(no_output(bulk, csw(0, 12)));
  EXPECT_TRUE(no_output(bulk, text_bytes("USBC")));
  // The same bytes on an interrupt endpoint are an interrupt report.
  EXPECT_EQ(single_event(make_transfer(UsbTransferType::Interrupt, 0x81), csw(1)).event, "Interrupt Report");
}

TEST(UvcDecoder, PayloadHeaders) {
  const auto iso = make_transfer(UsbTransferType::Isochronous, 0x81);
  const struct {
    Bytes payload;
    Expected x;
  } cases[] = {
      {concat({hex_bytes("0c 8f"), Bytes(10, 0x11), Bytes(4, 0xAA)}),
       {"Frame End", "fid=1 eof=1 payload=4 bytes", "headerLen=12 pts=true scr=true still=false error=false flags=0x8f"}},
      {concat({hex_bytes("02 80"), Bytes(100, 0)}),
       {"Video Payload", "fid=0 eof=0 payload=100 bytes", "headerLen=2 pts=false scr=false still=false error=false flags=0x80"}},
      {concat({hex_bytes("06 05"), Bytes(4, 0)}),
       {"Video Payload", "fid=1 eof=0 payload=0 bytes", "headerLen=6 pts=true scr=false still=false error=false flags=0x05"}},
      {concat({hex_bytes("08 6a"), Bytes(6, 0), Bytes(1, 0)}),
       {"Frame End", "fid=0 eof=1 payload=1 bytes", "headerLen=8 pts=false scr=true still=true error=true flags=0x6a",
        DiagnosticSeverity::Warning}},
  };
  for (const auto& c : cases) {
    expect_event(single_event(iso, c.payload), "uvc", c.x, c.x.detail);
  }
  const char* rejected[] = {
      "06 0c 00 00 00 00",  // both timestamps need 12 header bytes
      "05 04 00 00 00",     // presentation time needs 6
      "0d 00 00 00 00 00 00 00 00 00 00 00 00 00",  // header longer than 12
      "04 00 00",           // header longer than the payload
      "01 00 00",           // header shorter than 2
      "0c",                 // a single byte
  };
  for (const char* bytes : rejected) {
    EXPECT_TRUE(no_output(iso, hex_bytes(bytes))) << bytes;
  }
}

TEST(TransferPayload, DescriptorAnswersAndBulkDataDoNotMix) {
  // A descriptor answer yields a node and no event.
  auto r = decode_transfer_payload(make_transfer(UsbTransferType::Control, 0x80),
                                   hex_bytes("12 01 00 02 00 00 00 40 09 12 01 B5 00 01 01 02 03 01"));
  EXPECT_EQ(r.descriptors.size(), 1u);
  EXPECT_TRUE(r.events.empty());
  // A bulk transfer never yields a node, even when its bytes look like one.
  r = decode_transfer_payload(make_transfer(UsbTransferType::Bulk, 0x81), hex_bytes("07 05 81 03 40 00 0a"));
  EXPECT_TRUE(r.descriptors.empty());
  // Binary bulk data that is neither serial text nor a storage wrapper gives nothing.
  EXPECT_TRUE(no_output(make_transfer(UsbTransferType::Bulk, 0x81), hex_bytes("02 80 00 00 00 00 00 00 00 00")));
  // Unknown transfer types give nothing.
  EXPECT_TRUE(no_output(make_transfer(UsbTransferType::Unknown, 0x81), text_bytes("AT\r\n")));
}

}  // namespace
}  // namespace quillon
