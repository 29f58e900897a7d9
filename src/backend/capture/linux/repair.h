#pragma once
// The privileged usbmon access repair through pkexec: the helper program when
// one is installed beside the executable, else the built-in script; either
// is given the numeric uid only. Blocks until pkexec has ended.
#include <string>
#include <vector>

#include "backend/capture/linux/environment.h"
#include "domain/records/capture_readiness.h"
#include "domain/records/helper_output.h"

namespace quillon {

HelperOutput run_usbmon_repair(const LinuxEnvironment& env = system_linux_environment());
HelperOutput cancelled_repair_output();
UsbPcapRepairStatus report_usbpcap_repair_unsupported();

}  // namespace quillon
