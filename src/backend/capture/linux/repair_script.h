#pragma once
// The built-in access repair script, run as root by /bin/sh through pkexec
// when no helper program is installed.
#include <string_view>

namespace quillon {

// Its name inside the shell ($0).
inline constexpr std::string_view kRepairScriptName = "quillon-setup";

// The script text. Its single argument is the numeric user id to grant read
// access to /dev/usbmon* (checked to be a decimal uid before any use).
std::string_view usbmon_repair_script();

// The leading part of the script that validates the uid argument, on its own,
// so it can be exercised without running anything privileged.
std::string_view usbmon_repair_uid_check();
// The closing loop that grants the ACL on each usbmon node, on its own.
std::string_view usbmon_repair_node_loop();

}  // namespace quillon
