#pragma once
#include <cstdint>
#include <string>

#include "usb-core/records/usb_transfer.h"

namespace quillon {

// "0x81 IN", "0x02 OUT", "0x00 UNK".
std::string format_endpoint_label(std::uint8_t endpoint, UsbDirection direction);

}  // namespace quillon
