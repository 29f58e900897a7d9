#pragma once
// What the machine offers for live capture, as the worker reports it to the
// GUI thread: the usbmon readiness and the (Windows-only) USBPcap repair
// status. Plain records, filled by the Linux probes.
#include <string>
#include <vector>

namespace quillon {

struct LinuxCaptureReadiness {
  std::vector<std::string> readableNodes;
  std::vector<std::string> unreadableNodes;
  std::vector<std::string> missingTools;
  std::string state;  // "root-warning", "load-usbmon", "ready", "fix-access"; "unsupported" before any probe
  std::vector<std::string> manualCommands;
  bool anyReadable = false;
  bool usbmonLoaded = false;
  bool isRoot = false;

  bool operator==(const LinuxCaptureReadiness&) const = default;
};

struct UsbPcapRepairStatus {
  std::vector<std::string> installedComponents;
  std::vector<std::string> missingComponents;
  std::vector<std::string> actions;
  std::string message;
  bool success = false;
  bool driverInstalled = false;
  bool rebootRequired = false;

  bool operator==(const UsbPcapRepairStatus&) const = default;
};

}  // namespace quillon
