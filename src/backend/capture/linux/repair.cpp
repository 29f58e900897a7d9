#include "backend/capture/linux/repair.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "backend/capture/linux/process_runner.h"
#include "backend/capture/linux/repair_script.h"
#include "backend/capture/linux/sysfs.h"
#include "domain/records/helper_output_json.h"
#include "usb-core/json/utf8.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

HelperOutput message_only(std::string message) {
  HelperOutput out;
  out.message = std::move(message);
  return out;
}

// Invalid UTF-8 replaced, then trimmed.
std::string clean_stderr(const std::string& raw) {
  return std::string(trim_unicode_whitespace(to_valid_utf8(raw)));
}

// Only the helper installed beside the executable: pkexec runs it as root,
// so no environment variable may choose another program. None there: the
// built-in script.
std::optional<fs::path> choose_helper(const LinuxEnvironment& env) {
  std::optional<fs::path> chosen;
  std::error_code ec;
  if (auto dir = env.executable_dir()) {
    fs::path beside = *dir / "quillon-linux-helper";
    if (fs::is_regular_file(beside, ec)) chosen = beside;
  }
  // A helper inside a mounted application image cannot be trusted by pkexec's
  // policy; fall back to the built-in script.
  if (chosen && chosen->string().rfind("/tmp/.mount_", 0) == 0) return std::nullopt;
  return chosen;
}

bool is_cancelled(const ProcessResult& r, const std::string& err) {
  if (r.exit_code && (*r.exit_code == 126 || *r.exit_code == 127)) return true;
  return ascii_lower(err).find("dismissed") != std::string::npos;
}

std::string status_message(const ProcessResult& r) {
  if (r.exit_code) return fmt::format("pkexec exited with status {}", *r.exit_code);
  return "pkexec exited with status unknown (ended by a signal)";
}

HelperOutput run_helper(const fs::path& pkexec, const fs::path& helper, const std::string& uid,
                        const std::string& user) {
  auto run = run_process(pkexec.string(), {helper.string(), "repair-usbmon", "--uid", uid, "--user", user});
  if (!run) return message_only(fmt::format("Failed to launch pkexec: {}", run.error()));
  const ProcessResult& r = run.value();
  if (r.exit_code == 0) {
    auto parsed = read_helper_output_json(r.stdout_bytes);
    if (!parsed) return message_only(fmt::format("Invalid helper output: {}", parsed.error()));
    return parsed.value();
  }
  const std::string err = clean_stderr(r.stderr_bytes);
  if (is_cancelled(r, err)) return cancelled_repair_output();
  if (auto parsed = read_helper_output_json(r.stdout_bytes)) return parsed.value();
  if (!err.empty()) return message_only(err);
  return message_only(status_message(r));
}

HelperOutput run_script(const LinuxEnvironment& env, const fs::path& pkexec, const std::string& uid) {
  auto run = run_process(pkexec.string(), {"/bin/sh", "-c", std::string(usbmon_repair_script()),
                                           std::string(kRepairScriptName), uid});
  if (!run) return message_only(fmt::format("Failed to launch pkexec: {}", run.error()));
  const ProcessResult& r = run.value();
  if (r.exit_code == 0) {
    LinuxCaptureReadiness readiness = usbmon_readiness(env);
    if (readiness.anyReadable) {
      std::error_code ec;
      const bool rule = fs::exists(env.udev_rule, ec);
      const bool module_conf = fs::exists(env.modules_load, ec);
      HelperOutput out;
      out.success = true;
      out.usbmonLoaded = readiness.usbmonLoaded;
      out.aclAppliedPaths = readiness.readableNodes;
      out.udevRuleInstalled = rule;
      // Only claim persistence when both system files are really in place.
      out.message = rule && module_conf
                        ? "USB capture enabled (/dev/usbmon ready). Persisted across reboots."
                        : "USB capture enabled (/dev/usbmon ready). Access was granted for this session only.";
      return out;
    }
    return message_only(readiness.usbmonLoaded
                            ? "usbmon is loaded, but /dev/usbmon* is still unreadable by the current user."
                            : "Kernel module usbmon could not be loaded on this kernel.");
  }
  const std::string err = clean_stderr(r.stderr_bytes);
  if (is_cancelled(r, err)) return cancelled_repair_output();
  if (!err.empty()) return message_only(err);
  return message_only(status_message(r));
}

}  // namespace

HelperOutput cancelled_repair_output() {
  HelperOutput out;
  out.cancelled = true;
  out.message = "Authorization was cancelled.";
  return out;
}

UsbPcapRepairStatus report_usbpcap_repair_unsupported() {
  UsbPcapRepairStatus status;
  status.message = "Windows USBPcap repair is only supported on Windows.";
  return status;
}

HelperOutput run_usbmon_repair(const LinuxEnvironment& env) {
  // By its absolute path in the system's folders: whatever the user's PATH
  // holds first cannot stand in for it.
  auto pkexec = locate_system_program("pkexec", env);
  if (!pkexec) return message_only("pkexec is not installed; copy and run the terminal command below instead.");
  // The numeric uid only, for both of the helper's arguments: a name from
  // the environment is the caller's to choose and says nothing true.
  const std::string uid = std::to_string(env.effective_uid());
  if (auto helper = choose_helper(env)) return run_helper(*pkexec, *helper, uid, uid);
  return run_script(env, *pkexec, uid);
}

}  // namespace quillon
