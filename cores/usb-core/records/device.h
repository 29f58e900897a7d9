#pragma once
// An enumerated USB device and its interfaces.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usb-core/records/host_platform.h"

namespace quillon {

struct UsbInterfaceSummary {
  std::optional<std::uint8_t> number;
  std::string className;  // "Unknown" when the class has no name
  std::optional<std::uint8_t> classCode;
  std::optional<std::uint8_t> subclassCode;
  std::optional<std::uint8_t> protocolCode;
  std::optional<std::string> driver;  // absent when no driver is bound

  bool operator==(const UsbInterfaceSummary&) const = default;
};

struct UsbDeviceSummary {
  std::string key;  // e.g. "linux:1:7"; the same text as UsbTransfer::deviceKey
  HostPlatform platform = HostPlatform::Unknown;
  std::optional<std::uint16_t> bus;
  std::optional<std::uint16_t> address;
  std::optional<std::string> vid;  // four hex digits, no "0x"
  std::optional<std::string> pid;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial;
  std::optional<std::string> usbVersion;   // e.g. "2.00"
  std::optional<std::string> deviceClass;  // class name, not the code
  std::optional<std::string> speed;        // megabits per second as text, e.g. "480"
  std::vector<UsbInterfaceSummary> interfaces;

  bool operator==(const UsbDeviceSummary&) const = default;
};

}  // namespace quillon
