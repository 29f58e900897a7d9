/*
 * Writes the address as two lowercase hex digits, leading zero kept, and takes the suffix from
 * `direction` alone: the address's own top bit is never consulted.
 */
#include "usb-core/text/endpoint_label.h"

namespace quillon {

std::string format_endpoint_label(std::uint8_t endpoint, UsbDirection direction) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string label = "0x";
  label.push_back(kHex[endpoint >> 4]);
  label.push_back(kHex[endpoint & 0x0F]);
  switch (direction) {
    case UsbDirection::In:
      label += " IN";
      break;
    case UsbDirection::Out:
      label += " OUT";
      break;
    default:
      label += " UNK";
      break;
  }
  return label;
}

}  // namespace quillon
