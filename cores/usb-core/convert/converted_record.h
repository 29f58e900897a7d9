#pragma once
// What a link-type converter makes of one capture record: the URB event and
// the payload bytes that follow the link-type header.
#include <cstdint>
#include <string_view>
#include <vector>

#include "usb-core/records/usb_transfer.h"

namespace quillon {

struct ConvertedRecord {
  UsbTransfer transfer;               // id is provisional; dataRef is absent
  std::vector<std::uint8_t> payload;  // transfer.capturedLength bytes
  // The device's link speed when the link-type header tells it, in megabits
  // per second as text ("1.5", "12", "480", "5000", ...); empty where it does
  // not. Kept beside the event, which does not carry it; the text is static.
  std::string_view link_speed;
};

}  // namespace quillon
