/*
 * Resolves a missing bus or address from the record's parsed device key, each apart from the
 * other.
 */
#include "usb-core/records/urb_pipe.h"

#include "usb-core/records/device_address.h"

namespace quillon {

UrbPipe urb_pipe_from_key(const UsbTransfer& transfer) {
  UrbPipe pipe;
  pipe.endpoint = static_cast<std::uint8_t>(transfer.endpoint & 0x0F);
  const std::optional<DeviceAddress> keyed = parse_device_address(transfer.deviceKey.view());
  // Wider than a record's 16-bit fields, so neither of those can equal it.
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  pipe.bus = transfer.bus ? *transfer.bus : keyed ? keyed->bus : kNone;
  pipe.address = transfer.address ? *transfer.address : keyed ? keyed->address : kNone;
  return pipe;
}

}  // namespace quillon
