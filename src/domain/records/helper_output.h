#pragma once
// The reply of the privileged access-repair helper.
#include <string>
#include <vector>

namespace quillon {

struct HelperOutput {
  bool success = false;
  bool cancelled = false;
  bool usbmonLoaded = false;
  std::vector<std::string> aclAppliedPaths;
  bool udevRuleInstalled = false;
  bool needsRestart = false;
  std::string message;

  bool operator==(const HelperOutput&) const = default;
};

}  // namespace quillon
