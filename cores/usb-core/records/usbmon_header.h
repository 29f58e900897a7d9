#pragma once
// What a capture record says about a URB event beyond the event itself: the
// capture interface it came from and, for a usbmon record, the header fields
// the event has no place for. Kept beside the event so that a pcapng export
// writes the usbmon header back as it was read. Eight bytes, since a session
// holds a million records.
#include <cstdint>

namespace quillon {

struct UsbmonHeaderFields {
  static constexpr std::uint8_t kFromUsbmon = 0x80;
  // A USBPcap completion of a control transfer's status stage, which follows
  // the completion of its data stage.
  static constexpr std::uint8_t kStatusStage = 0x40;
  static constexpr std::uint32_t kLastInterface = 0x3F;  // higher interfaces count as this one

  std::uint32_t transferFlags = 0;  // the URB's transfer flags (URB_SHORT_NOT_OK, URB_DIR_IN, ...)
  std::uint16_t interval = 0;       // polling interval; a wider one is kept whole by the session's usbmon map
  std::uint8_t dataFlag = 0;        // 0: data follows; '<', '>', 'L', 'Z', ...: why none does
  std::uint8_t source = 0;          // kFromUsbmon, kStatusStage, and the interface in the low bits

  bool from_usbmon() const { return (source & kFromUsbmon) != 0; }
  bool status_stage() const { return (source & kStatusStage) != 0; }
  std::uint32_t interface_id() const { return source & kLastInterface; }
  void set_interface(std::uint32_t id) {
    source = static_cast<std::uint8_t>((source & ~kLastInterface) | (id < kLastInterface ? id : kLastInterface));
  }

  bool operator==(const UsbmonHeaderFields&) const = default;
};

static_assert(sizeof(UsbmonHeaderFields) == 8);

}  // namespace quillon
