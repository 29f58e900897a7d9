#pragma once
// One event of the kernel's usbmon interface (a 64-byte header and the data
// the kernel delivered with it) as a URB event and its payload.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "usb-core/records/usb_transfer.h"
#include "usb-core/records/usbmon_header.h"

namespace quillon {

inline constexpr std::size_t kUsbmonHeaderSize = 64;
using UsbmonHeader = std::array<std::uint8_t, kUsbmonHeaderSize>;

struct DecodedUsbmonEvent {
  UsbTransfer transfer;
  std::vector<std::uint8_t> payload;
  // The header fields the event has no place for, as an import of the same
  // event keeps them (ConvertedRecord::header and ::usbmon_iso).
  UsbmonHeaderFields header;
  std::vector<std::uint8_t> usbmonIso;
};

// Never fails. Takes the data buffer (already cut to the captured length) and
// returns it as the payload, minus the isochronous descriptors of an
// isochronous event, which move to usbmonIso; a descriptor table cut short is
// dropped with the data. The id and dataRef are left for the capture sink.
DecodedUsbmonEvent decode_usbmon_event(const UsbmonHeader& header, std::vector<std::uint8_t> data);

// The captured length the kernel reports at offset 36.
std::uint32_t usbmon_captured_length(const UsbmonHeader& header);

}  // namespace quillon
