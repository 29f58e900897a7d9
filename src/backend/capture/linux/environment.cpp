#include "backend/capture/linux/environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quillon {

const LinuxEnvironment& system_linux_environment() {
  static const LinuxEnvironment env = [] {
    LinuxEnvironment e;
    e.effective_uid = [] { return ::geteuid(); };
    e.try_open_read = [](const std::filesystem::path& p) {
      int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return errno;
      ::close(fd);
      return 0;
    };
    e.getenv = [](const char* name) -> std::optional<std::string> {
      const char* v = std::getenv(name);
      if (v == nullptr) return std::nullopt;
      return std::string(v);
    };
    e.executable_dir = []() -> std::optional<std::filesystem::path> {
      std::error_code ec;
      auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (ec || !exe.has_parent_path()) return std::nullopt;
      return exe.parent_path();
    };
    return e;
  }();
  return env;
}

}  // namespace quillon
