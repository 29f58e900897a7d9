#pragma once
// What a session's devices are, as the descriptors it holds describe them.
// A plain function over the session's lists: the import calls it once the
// records are in, and so can anything else that builds a session.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/payload_map.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"

namespace quillon {

// Completes `devices` (kept in ascending key order) from `descriptors`: VID,
// PID, USB version and device class from the device's latest device
// descriptor; manufacturer, product and serial from its string descriptors
// matched by index and language id (English preferred, else the first
// language the device lists); its interfaces (alternate setting 0) from its
// latest configuration; and the speed where a descriptor implies it
// (SuperSpeed for USB 3.x or a SuperSpeed endpoint companion). Values the
// descriptors do not give stay as they were. A device that has descriptors
// but no entry gets one.
// The string indexes of a device descriptor are read from its packet's
// bytes in `payloads`; without them the strings are left as they were.
void describe_devices_from_descriptors(std::vector<UsbDeviceSummary>& devices,
                                       std::span<const UsbDescriptorNode> descriptors,
                                       const PayloadMap* payloads = nullptr);

// "Product (vid:pid)" when the device has both, "Product" with only the name,
// "vid:pid" with only the ids; nothing when it has neither.
std::optional<std::string> device_display_name(const UsbDeviceSummary& device);

// "USB Device Bus 1 Addr 5": the name a device gets from where it sits when
// its descriptors give it none, the import's and every report's alike, never
// its internal key. The summary's own key when its bus or address is unknown.
std::string located_device_name(std::uint32_t bus, std::uint32_t address);
std::string located_device_name(const UsbDeviceSummary& device);

}  // namespace quillon
