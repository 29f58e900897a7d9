#include "backend/capture/import/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "usb-core/memory/huge_pages.h"

namespace quillon {
namespace {

std::string error_text(int error) { return std::strerror(error); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unique_ptr<std::uint8_t[]> new_buffer(std::size_t size) {
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  advise_huge_pages(buffer.get(), size);
  return buffer;
}

}  // namespace

Result<FileContent> open_file_content(const std::filesystem::path& path) {
  // Only regular files: a FIFO without a writer would block the open and the
  // read for ever, and a device such as /dev/zero never ends. The path is
  // looked at first, so that opening it has no effect on a device; the open
  // itself never waits (O_NONBLOCK) and the descriptor is checked again in
  // case the name changed in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_error(error_text(errno));
  if (S_ISDIR(info.st_mode)) return make_error(error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error(std::string(kNotRegularFile));
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return make_error(error_text(errno));
  if (::fstat(fd.get(), &info) != 0) return make_error(error_text(errno));
  if (!S_ISREG(info.st_mode)) return make_error(std::string(kNotRegularFile));

  // The size on disk only sizes the first buffer; the content is whatever the
  // reads return until end of file (a file may still be growing).
  std::size_t capacity = std::size_t{1} << 16;
  if (info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
  FileContent content;
  content.data_ = new_buffer(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      auto bigger = new_buffer(capacity * 2);
      std::memcpy(bigger.get(), content.data_.get(), used);
      content.data_ = std::move(bigger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd.get(), content.data_.get() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(error_text(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.size_ = used;
  return content;
}

}  // namespace quillon
