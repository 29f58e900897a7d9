#pragma once
// Where the Linux probes look. Production uses the real system folders; tests
// point every root at a temporary tree and inject the user id and the outcome
// of opening a device node (a root process could otherwise open anything).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

struct LinuxEnvironment {
  std::filesystem::path sysfs_devices = "/sys/bus/usb/devices";
  std::filesystem::path dev = "/dev";
  std::filesystem::path usbmon_module = "/sys/module/usbmon";
  std::filesystem::path udev_rule = "/etc/udev/rules.d/60-quillon-usbmon.rules";
  std::filesystem::path modules_load = "/etc/modules-load.d/quillon-usbmon.conf";
  // The system's own program folders, where pkexec is looked for: a folder
  // on the user's PATH could hold a program of that name that is not it.
  std::vector<std::filesystem::path> system_program_dirs = {"/usr/bin", "/bin"};
  // Effective user id of this process.
  std::function<uid_t()> effective_uid;
  // Opens the path read-only and closes it again; 0 on success, else errno.
  std::function<int(const std::filesystem::path&)> try_open_read;
  // Environment variable lookup (PATH).
  std::function<std::optional<std::string>(const char*)> getenv;
  // Folder of the running executable, when it can be determined.
  std::function<std::optional<std::filesystem::path>()> executable_dir;
};

// The real system.
const LinuxEnvironment& system_linux_environment();

}  // namespace quillon
