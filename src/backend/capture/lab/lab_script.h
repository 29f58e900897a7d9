#pragma once
// Small helpers for writing the lab scripts as readable tables.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "domain/payload_map.h"
#include "usb-core/records/device.h"

namespace quillon {

// The bytes of an ASCII text, line endings included as written.
inline PayloadBytes lab_text(std::string_view text) { return PayloadBytes(text.begin(), text.end()); }

// `head` followed by `zeros` zero bytes.
inline PayloadBytes lab_padded(std::initializer_list<std::uint8_t> head, std::size_t zeros) {
  std::vector<std::uint8_t> bytes(head);
  bytes.resize(bytes.size() + zeros, 0);
  return bytes;
}

inline UsbInterfaceSummary lab_interface(std::uint8_t number, std::string_view class_name, std::uint8_t class_code,
                                         std::uint8_t subclass_code, std::uint8_t protocol_code,
                                         std::string_view driver) {
  UsbInterfaceSummary iface;
  iface.number = number;
  iface.className = std::string(class_name);
  iface.classCode = class_code;
  iface.subclassCode = subclass_code;
  iface.protocolCode = protocol_code;
  iface.driver = std::string(driver);
  return iface;
}

}  // namespace quillon
