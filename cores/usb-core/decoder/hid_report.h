#pragma once
// HID report descriptors, read as far as decoding input reports needs: where
// a pointer's buttons, X, Y and wheel lie, and where a keyboard's modifier
// bits and key array lie, per report ID. The reader is pure and bounded: any
// bytes give a layout (possibly without reports), never a fault.
#include <cstdint>
#include <optional>
#include <vector>

#include "usb-core/decoder/byte_view.h"

namespace quillon {

// A field of an input report: its first bit after the report ID byte, its
// width in bits (0: the report has no such field) and whether its logical
// minimum is negative.
struct HidReportField {
  std::uint32_t bit = 0;
  std::uint8_t size = 0;
  bool is_signed = false;

  bool present() const { return size != 0; }
  bool operator==(const HidReportField&) const = default;
};

// What a descriptor's top-level application collections are.
inline constexpr std::uint8_t kHidApplicationKeyboard = 0x01;  // Generic Desktop Keyboard or Keypad
inline constexpr std::uint8_t kHidApplicationPointer = 0x02;   // Generic Desktop Mouse or Pointer, a digitizer

enum class HidReportKind : std::uint8_t { Other, Pointer, Keyboard };

struct HidInputReport {
  std::uint8_t id = 0;  // 0 when the descriptor declares no report IDs
  HidReportKind kind = HidReportKind::Other;
  std::uint32_t bits = 0;  // the input items' size in all, without the ID byte
  // The kHidApplication* bits of the top-level application collections its
  // input items lie in: what the report is for. A joystick's X and Y are its
  // stick (or a wheel's steering and pedal), not a pointer's move.
  std::uint8_t applications = 0;
  // Pointer: one bit per button (size = number of buttons, at most 16),
  // X, Y and wheel.
  HidReportField buttons;
  HidReportField x;
  HidReportField y;
  HidReportField wheel;
  // Keyboard: the eight modifier bits (Left Ctrl .. Right GUI) and the
  // array of key usages (each `keys.size` bits wide, `key_count` of them).
  HidReportField modifiers;
  HidReportField keys;
  std::uint16_t key_count = 0;
  // Keys reported one bit each (`key_bits.size` of them, the first being
  // usage `first_key_bit`), as keyboards that report every key at once do.
  HidReportField key_bits;
  std::uint16_t first_key_bit = 0;

  bool operator==(const HidInputReport&) const = default;
};

struct HidReportLayout {
  bool report_ids = false;  // every input report begins with its ID byte
  std::uint8_t applications = 0;  // kHidApplication* bits
  std::vector<HidInputReport> reports;

  // The report an input payload holds; null when the layout has none for it.
  const HidInputReport* find(ByteView payload) const;
  bool operator==(const HidReportLayout&) const = default;
};

HidReportLayout parse_hid_report_descriptor(ByteView descriptor);

// Reads `field` from a report's bytes (after the ID byte); nothing when the
// report is too short to hold it.
std::optional<std::int32_t> read_hid_field(ByteView report, const HidReportField& field);

}  // namespace quillon
