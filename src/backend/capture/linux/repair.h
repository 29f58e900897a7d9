#pragma once
// The privileged usbmon access repair through pkexec: the helper program when
// one is installed, else the built-in script. Blocks until pkexec has ended.
#include <string>
#include <vector>

#include "backend/capture/linux/environment.h"
#include "domain/records/capture_readiness.h"
#include "domain/records/helper_output.h"

namespace quillon {

HelperOutput run_usbmon_repair(const LinuxEnvironment& env = system_linux_environment());
HelperOutput cancelled_repair_output();
UsbPcapRepairStatus report_usbpcap_repair_unsupported();

// The user name passed to the helper: USER, else LOGNAME, else the uid text.
std::string repair_user_name(const LinuxEnvironment& env, const std::string& uid_text);

}  // namespace quillon
