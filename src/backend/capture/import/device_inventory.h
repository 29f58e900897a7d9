#pragma once
// The devices an import infers from the transfers it converts: one entry per
// device key, named by bus and address, with identification taken from the
// descriptors decoded on the way.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/shared_text.h"

namespace quillon {

class DeviceInventory {
 public:
  // Creates the entry of the transfer's device key unless it exists; the
  // platform follows the record's link type.
  UsbDeviceSummary& note_transfer(const UsbTransfer& transfer, std::uint32_t link_type);

  // Takes VID, PID and device class from a decoded top-level descriptor node.
  static void apply_descriptor(UsbDeviceSummary& device, const UsbDescriptorNode& node);

  // The entries in ascending key order.
  std::vector<UsbDeviceSummary> take_devices();

 private:
  std::map<std::string, UsbDeviceSummary, std::less<>> devices_;
  // The converters hand out shared copies of each key (one block per key and
  // converting thread): the devices of the key blocks seen last, recognised by
  // the block alone. The copies keep those blocks from being reused.
  struct KnownKey {
    SharedText key;
    UsbDeviceSummary* device = nullptr;
  };
  std::array<KnownKey, 32> known_{};
  std::size_t next_known_ = 0;
  // Consecutive events mostly share a device: the entry of known_ that held
  // the last one's (an index, so that the inventory can move).
  std::size_t last_ = 0;
};

}  // namespace quillon
