#pragma once
// What a link-type converter makes of one capture record: the URB event and
// the payload bytes that follow the link-type header.
#include <cstdint>
#include <vector>

#include "usb-core/records/usb_transfer.h"

namespace quillon {

struct ConvertedRecord {
  UsbTransfer transfer;               // id is provisional; dataRef is absent
  std::vector<std::uint8_t> payload;  // transfer.capturedLength bytes
};

}  // namespace quillon
