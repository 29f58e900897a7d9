#pragma once
// Test support: a temporary fake Linux machine for the capture probes and the
// access repair.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "backend/capture/linux/environment.h"

namespace quillon::test_support {

namespace fs = std::filesystem;

// A temporary fake machine: sysfs device folders, /dev nodes, the usbmon module
// folder and PATH, with the open results and the user id injected.
class FakeMachine {
 public:
  FakeMachine() {
    root_ = fs::temp_directory_path() / unique_name();
    fs::create_directories(root_ / "sys");
    fs::create_directories(root_ / "dev");
    fs::create_directories(root_ / "bin");
    env.sysfs_devices = root_ / "sys";
    env.dev = root_ / "dev";
    env.usbmon_module = root_ / "module-usbmon";
    env.udev_rule = root_ / "60-quillon-usbmon.rules";
    env.modules_load = root_ / "quillon-usbmon.conf";
    env.system_program_dirs = {root_ / "bin"};
    env.effective_uid = [this] { return uid; };
    env.try_open_read = [this](const fs::path& p) {
      auto it = open_errors.find(p.filename().string());
      return it == open_errors.end() ? 0 : it->second;
    };
    env.getenv = [this](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    env.executable_dir = [this]() -> std::optional<fs::path> { return exe_dir; };
  }
  ~FakeMachine() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void attr(const std::string& dev, const std::string& name, const std::string& value) {
    fs::create_directories(root_ / "sys" / dev);
    std::ofstream(root_ / "sys" / dev / name) << value;
  }
  void driver(const std::string& iface, const std::string& drv) {
    fs::create_symlink("../../../bus/usb/drivers/" + drv, root_ / "sys" / iface / "driver");
  }
  void node(const std::string& name) { std::ofstream(root_ / "dev" / name) << ""; }
  void tool(const std::string& name) { std::ofstream(root_ / "bin" / name) << "#!/bin/sh\n"; }
  fs::path root() const { return root_; }

  LinuxEnvironment env;
  uid_t uid = 1000;
  std::map<std::string, int> open_errors;
  std::map<std::string, std::string> vars;
  std::optional<fs::path> exe_dir;

 private:
  static std::string unique_name() {
    static int n = 0;
    return "quillon-fake-machine-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
  }
  fs::path root_;
};

}  // namespace quillon::test_support
