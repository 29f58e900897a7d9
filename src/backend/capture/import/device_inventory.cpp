#include "backend/capture/import/device_inventory.h"

#include <string_view>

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
  if (last_ && last_key_.data() == transfer.deviceKey.data()) return *last_;
  auto it = devices_.find(transfer.deviceKey);
  if (it != devices_.end()) {
    last_ = &it->second;
    last_key_ = transfer.deviceKey;
    return *last_;
  }
  UsbDeviceSummary device;
  device.key = transfer.deviceKey;
  device.platform = platform_of_link_type(link_type);
  device.bus = transfer.bus;
  device.address = transfer.address;
  device.product = "USB Device Bus " + std::to_string(transfer.bus.value_or(0)) + " Addr " +
                   std::to_string(transfer.address.value_or(0));
  last_ = &devices_.emplace(transfer.deviceKey, std::move(device)).first->second;
  last_key_ = transfer.deviceKey;
  return *last_;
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
  last_ = nullptr;
  last_key_ = SharedText();
  return out;
}

}  // namespace quillon
