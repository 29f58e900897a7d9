#pragma once
// Probes of the Linux machine for live capture: sysfs devices and interfaces,
// the usbmon nodes, the capture adapters and the capture readiness. Every probe
// only reads the file system and never fails: what it cannot read it leaves out.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/capture/linux/environment.h"
#include "domain/records/capture_readiness.h"
#include "usb-core/records/capture.h"
#include "usb-core/records/device.h"

namespace quillon {

// Trimmed UTF-8 text of an attribute file; absent when unreadable, not UTF-8 or empty.
std::optional<std::string> read_sysfs_attribute(const std::filesystem::path& path);
// Decimal 16-bit value of an attribute file (optional leading "+").
std::optional<std::uint16_t> read_sysfs_u16(const std::filesystem::path& path);
// Hexadecimal 8-bit value of an attribute file, every leading "0x" removed.
std::optional<std::uint8_t> parse_sysfs_hex(const std::filesystem::path& path);
std::optional<std::uint8_t> parse_sysfs_hex_text(std::string_view text);

// Class names of sysfs device and interface classes.
std::string_view usb_class_name(std::uint8_t code);

std::vector<UsbDeviceSummary> enumerate_sysfs_devices(const LinuxEnvironment& env = system_linux_environment());
std::vector<std::string> list_usbmon_nodes(const LinuxEnvironment& env = system_linux_environment());
std::vector<CaptureAdapter> list_usbmon_adapters(const LinuxEnvironment& env = system_linux_environment());
CaptureAdapter new_capture_adapter(std::string id, std::string label, AdapterStatus status, std::string detail);
LinuxCaptureReadiness usbmon_readiness(const LinuxEnvironment& env = system_linux_environment());

// Full path of `program` in the first PATH folder holding it as a regular file.
std::optional<std::filesystem::path> locate_in_path(std::string_view program,
                                                    const LinuxEnvironment& env = system_linux_environment());
bool find_in_path(std::string_view program, const LinuxEnvironment& env = system_linux_environment());

// Absolute path of `program` in the first of the system's own program folders
// holding it as a regular file (never PATH).
std::optional<std::filesystem::path> locate_system_program(std::string_view program,
                                                           const LinuxEnvironment& env = system_linux_environment());

}  // namespace quillon
