/*
 * Gathers one summary per device key while transfers are converted. note_transfer finds or creates
 * the entry and returns a reference to it, which apply_descriptor can fill in from a descriptor.
 * take_devices ends the round by moving the entries out, so references obtained earlier must not
 * be used after it.
 */
#include "backend/capture/import/device_inventory.h"

#include <string_view>

#include "domain/devices/device_descriptions.h"

namespace quillon {
namespace {

HostPlatform platform_of_link_type(std::uint32_t link_type) {
  switch (link_type) {
    case 249:
      return HostPlatform::Windows;
    case 266:
      return HostPlatform::Macos;
    default:
      return HostPlatform::Linux;
  }
}

// Repeated prefixes go too: "0x0x1d6b" becomes "1d6b". An uppercase "0X" stays.
std::string strip_hex_prefixes(std::string_view value) {
  while (value.starts_with("0x")) value.remove_prefix(2);
  return std::string(value);
}

const std::string* first_field(const UsbDescriptorNode& node, const char* name, const char* fallback) {
  if (auto it = node.fields.find(name); it != node.fields.end()) return &it->second;
  if (auto it = node.fields.find(fallback); it != node.fields.end()) return &it->second;
  return nullptr;
}

}  // namespace

UsbDeviceSummary& DeviceInventory::note_transfer(const UsbTransfer& transfer, std::uint32_t link_type) {
  const char* const text = transfer.deviceKey.data();
  if (known_[last_].device && known_[last_].key.data() == text) return *known_[last_].device;
  for (std::size_t i = 0; i < known_.size(); ++i) {
    if (known_[i].device && known_[i].key.data() == text) {
      last_ = i;
      return *known_[i].device;
    }
  }
  UsbDeviceSummary* device = nullptr;
  // An equal key held in another block misses the pointer scan but is found here by its text, so
  // it gets a second slot, not a second device.
  if (auto it = devices_.find(transfer.deviceKey); it != devices_.end()) {
    device = &it->second;
  } else {
    UsbDeviceSummary added;
    added.key = transfer.deviceKey;
    added.platform = platform_of_link_type(link_type);
    added.bus = transfer.bus;
    added.address = transfer.address;
    added.product = located_device_name(transfer.bus.value_or(0), transfer.address.value_or(0));
    // Map nodes stay put on later insertions, so this pointer can be kept in known_.
    device = &devices_.emplace(transfer.deviceKey, std::move(added)).first->second;
  }
  // Slots are replaced in turn: the 33rd miss overwrites slot 0.
  last_ = next_known_++ % known_.size();
  known_[last_].key = transfer.deviceKey;
  known_[last_].device = device;
  return *device;
}

void DeviceInventory::apply_descriptor(UsbDeviceSummary& device, const UsbDescriptorNode& node) {
  if (node.fields.empty()) return;
  if (const std::string* vid = first_field(node, "VID", "idVendor")) device.vid = strip_hex_prefixes(*vid);
  if (const std::string* pid = first_field(node, "PID", "idProduct")) device.pid = strip_hex_prefixes(*pid);
  if (auto it = node.fields.find("Device Class"); it != node.fields.end()) device.deviceClass = it->second;
}

std::vector<UsbDeviceSummary> DeviceInventory::take_devices() {
  std::vector<UsbDeviceSummary> out;
  out.reserve(devices_.size());
  for (auto& [key, device] : devices_) out.push_back(std::move(device));
  devices_.clear();
  // The cached pointers refer to the erased entries and must go with them.
  known_ = {};
  last_ = 0;
  return out;
}

}  // namespace quillon
