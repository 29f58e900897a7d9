#include "platform-core/files/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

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

std::string errno_text(int err) {
  // A write past the process's file-size limit (SIGXFSZ is ignored, so the
  // write fails instead of ending the process): said plainly.
  if (err == EFBIG) return "file too large";
  return std::strerror(err);
}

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
                                             const std::string& suffix, const std::string& shown_path) {
  std::filesystem::path base(dir);
  std::string tried;
  int err = EEXIST;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    tried = (base / (prefix + random_name_chars() + suffix)).string();
    int fd = ::open(tried.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Marks the save as running for remove_stale_temp_files. A file system
      // without flock leaves the file unmarked; the age rule still covers it.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      return NamedTempFile{tried, fd};
    }
    err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) break;
  }
  return make_error(errno_text(err) + " at path \"" + (shown_path.empty() ? tried : shown_path) + "\"");
}

namespace {

// A killed save's file is at least this old; a running one is locked and
// was created (and locked) well within it.
constexpr std::time_t kStaleAfterSeconds = 60;

constexpr const char* kSessionCompanions[] = {"-wal", "-shm", "-journal"};

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool matches_temp_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix) return false;
  for (char c : name.substr(prefix.size(), 6)) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// A regular file of ours with a single name, as lstat sees it.
bool is_own_plain_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// Removes `path` when it is our stale temporary file; `companions` are
// removed with it (and make it count as touched when they were).
bool remove_if_stale(const std::string& path, bool companions) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !is_own_plain_file(st)) return false;
  std::time_t touched = st.st_mtime;
  if (companions) {
    for (const char* suffix : kSessionCompanions) {
      struct stat cs {};
      if (::lstat((path + suffix).c_str(), &cs) == 0 && cs.st_mtime > touched) touched = cs.st_mtime;
    }
  }
  if (std::time(nullptr) - touched < kStaleAfterSeconds) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened {};
  bool removed = false;
  // Held by a running save (of this or another process): leave it.
  if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again {};
    if (::lstat(path.c_str(), &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
      removed = ::unlink(path.c_str()) == 0;
    }
  }
  ::close(fd);
  if (removed && companions) {
    for (const char* suffix : kSessionCompanions) {
      const std::string companion = path + suffix;
      struct stat cs {};
      if (::lstat(companion.c_str(), &cs) == 0 && S_ISREG(cs.st_mode) && cs.st_uid == ::geteuid()) {
        ::unlink(companion.c_str());
      }
    }
  }
  return removed;
}

// The process umask, read without changing it (umask() can only be read by
// setting it, which races with other threads creating files).
mode_t current_umask() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return 022;
  mode_t mask = 022;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(f);
  return mask;
}

}  // namespace

int remove_stale_temp_files(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const struct dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (matches_temp_name(name, kOutputTempPrefix, kOutputTempSuffix) ||
        matches_temp_name(name, kSessionTempPrefix, kSessionTempSuffix)) {
      candidates.emplace_back(name);
    }
  }
  ::closedir(d);
  int removed = 0;
  const std::filesystem::path base(dir);
  for (const std::string& name : candidates) {
    const bool session = matches_temp_name(name, kSessionTempPrefix, kSessionTempSuffix);
    if (remove_if_stale((base / name).string(), session)) ++removed;
  }
  return removed;
}

unsigned output_file_mode(const std::string& target) {
  struct stat st {};
  // Only the permission bits of a regular file carry over, never set-id bits;
  // a link or anything else being replaced counts as a new file.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0666 & ~current_umask();
}

}  // namespace quillon
