#include "platform-core/files/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace quillon {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Clashes are astronomically rare with 62^6 names; a bounded loop still ends
// on a directory where every name somehow exists.
constexpr int kMaxAttempts = 1 << 12;

std::mt19937_64& name_rng() {
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  return rng;
}

}  // namespace

std::string errno_text(int err) { return std::strerror(err); }

std::string random_name_chars() {
  std::uniform_int_distribution<int> pick(0, 61);
  std::string out(6, 'x');
  for (char& c : out) c = kAlphabet[pick(name_rng())];
  return out;
}

std::string parent_dir_or_dot(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? std::string(".") : parent;
}

Result<NamedTempFile> create_named_temp_file(const std::string& dir, const std::string& prefix,
                                             const std::string& suffix) {
  std::filesystem::path base(dir);
  std::string tried;
  int err = EEXIST;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    tried = (base / (prefix + random_name_chars() + suffix)).string();
    int fd = ::open(tried.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return NamedTempFile{tried, fd};
    err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) break;
  }
  return make_error(errno_text(err) + " at path \"" + tried + "\"");
}

}  // namespace quillon
