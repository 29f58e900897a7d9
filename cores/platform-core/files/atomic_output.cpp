#include "platform-core/files/atomic_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform-core/files/temp_file.h"

namespace quillon {

namespace {

constexpr mode_t kAnyWriteBit = 0222;

void remove_quietly(const std::string& path) { ::unlink(path.c_str()); }

// Renames without ever replacing an existing name. Falls back to
// link-then-unlink where the file system has no no-replace rename.
int rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already succeeded
  ::close(fd);
}

}  // namespace

AtomicOutput::AtomicOutput(std::string target, std::string temp_path, int fd, bool replace)
    : target_(std::move(target)), temp_path_(std::move(temp_path)), fd_(fd), replace_(replace) {}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temp_path_(std::exchange(other.temp_path_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      replace_(other.replace_) {}

AtomicOutput& AtomicOutput::operator=(AtomicOutput&& other) noexcept {
  if (this != &other) {
    abandon();
    target_ = std::move(other.target_);
    temp_path_ = std::exchange(other.temp_path_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    replace_ = other.replace_;
  }
  return *this;
}

AtomicOutput::~AtomicOutput() { abandon(); }

void AtomicOutput::abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) remove_quietly(temp_path_);
  temp_path_.clear();
}

Status AtomicOutput::write_all(std::string_view bytes) { return write_all(bytes.data(), bytes.size()); }

Status AtomicOutput::write_all(const void* data, std::size_t size) {
  if (fd_ < 0) return make_error(errno_text(EBADF));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    if (n == 0) return make_error("failed to write whole buffer");
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Status check_not_special_file(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode) && ::stat(target.c_str(), &st) != 0) return {};  // a dangling link
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
  // A device, FIFO or socket (or a link to one) is never renamed over: it
  // would turn, say, a system device node into a plain file.
  return make_error(target + " is not a regular file");
}

Status check_output_target(const std::string& target, bool replace) {
  struct stat st {};
  if (replace) {
    if (Status plain = check_not_special_file(target); !plain) return plain;
    // The name itself is replaced: a symbolic link to a regular file is
    // never followed, so what it points to is neither checked nor written.
    if (::lstat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return make_error("is a directory");
      // Mode bits only: an owner-less look at "may this be overwritten".
      if ((st.st_mode & kAnyWriteBit) == 0) return make_error("permission denied");
    } else if (errno != ENOENT) {
      return make_error(errno_text(errno));
    }
  } else {
    // A dangling symbolic link counts as an existing name.
    if (::lstat(target.c_str(), &st) == 0) return make_error("entity already exists");
    if (errno != ENOENT) return make_error(errno_text(errno));
  }
  return check_output_directory(target);
}

Status check_output_directory(const std::string& target) {
  struct stat st {};
  std::string dir = parent_dir_or_dot(target);
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & kAnyWriteBit) == 0) {
    return make_error("permission denied");
  }
  // Other problems of the directory show up when the temporary file is made.
  return {};
}

Result<AtomicOutput> create_output_temp(const std::string& target, bool replace) {
  if (Status checked = check_output_target(target, replace); !checked) return make_error(checked.error());
  if (target.empty()) return make_error("cannot make an empty path absolute");
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(target, ec);
  if (ec) return make_error(ec.message());
  std::string absolute_target = absolute.string();
  const std::string dir = parent_dir_or_dot(absolute_target);
  remove_stale_temp_files(dir);
  auto temp = create_named_temp_file(dir, kOutputTempPrefix, kOutputTempSuffix, absolute_target);
  if (!temp) return make_error(temp.error());
  return AtomicOutput(std::move(absolute_target), std::move(temp->path), temp->fd, replace);
}

Status persist_output(AtomicOutput output) {
  int rc;
  do {
    rc = ::fsync(output.fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    output.abandon();
    return make_error(errno_text(err));
  }
  // A new file gets the usual 0666 less the umask, a replaced one keeps its
  // mode. Best effort: a file left at 0600 is only more private.
  (void)::fchmod(output.fd_, static_cast<mode_t>(output_file_mode(output.target_)));
  // The dup keeps the temporary file's lock (it shares the open file) until
  // the rename is done, so no other save takes it for a stale one.
  const int lock_holder = ::fcntl(output.fd_, F_DUPFD_CLOEXEC, 0);
  // A failing close can still report a lost write on some file systems; it
  // must not turn into a committed, incomplete file.
  int fd = std::exchange(output.fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    int err = errno;
    output.abandon();
    if (lock_holder >= 0) ::close(lock_holder);
    return make_error(errno_text(err));
  }
  std::string temp = std::exchange(output.temp_path_, std::string());
  Status renamed = rename_over_target(temp, output.target_, output.replace_);
  if (lock_holder >= 0) ::close(lock_holder);
  return renamed;
}

Status rename_over_target(const std::string& temp_path, const std::string& target, bool replace) {
  // The target may have changed while the bytes were written.
  if (Status checked = check_output_target(target, replace); !checked) {
    remove_quietly(temp_path);
    return checked;
  }
  int rc = replace ? ::rename(temp_path.c_str(), target.c_str())
                   : rename_no_replace(temp_path.c_str(), target.c_str());
  if (rc != 0) {
    int err = errno;
    remove_quietly(temp_path);
    return make_error(errno_text(err));
  }
  sync_directory(parent_dir_or_dot(target));
  return {};
}

}  // namespace quillon
