#pragma once
// The stop condition of a live capture and the trace filter.
#include <cstdint>
#include <optional>
#include <string>

#include "usb-core/records/usb_transfer.h"

namespace quillon {

struct CaptureTrigger {
  bool enabled = false;
  std::optional<std::string> endpoint;  // as typed: a label, "0x" and two hex digits, or decimal
  std::optional<UsbDirection> direction;
  std::optional<UsbTransferType> transferType;
  bool statusError = false;
  std::optional<std::string> text;
  std::optional<std::string> hex;  // as typed: bytes as the trace filter reads them ("55 53", "0x55,0x53")
  std::optional<std::uint64_t> packetLimit;

  bool operator==(const CaptureTrigger&) const = default;
};

struct PacketFilter {
  std::optional<std::string> deviceKey;
  std::optional<std::string> endpoint;
  std::optional<UsbDirection> direction;
  std::optional<UsbTransferType> transferType;
  std::optional<std::string> text;
  std::optional<std::string> hex;

  bool operator==(const PacketFilter&) const = default;
};

}  // namespace quillon
