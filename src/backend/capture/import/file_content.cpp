#include "backend/capture/import/file_content.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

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

// Reads until end of file; `size_hint` only sizes the first read.
Result<std::vector<std::uint8_t>> read_all(int fd, std::size_t size_hint) {
  std::vector<std::uint8_t> content(size_hint > 0 ? size_hint + 1 : std::size_t{1} << 16);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(error_text(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  content.resize(used);
  return content;
}

}  // namespace

FileContent::FileContent(FileContent&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      buffer_(std::move(other.buffer_)) {}

FileContent& FileContent::operator=(FileContent&& other) noexcept {
  if (this != &other) {
    release();
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

FileContent::~FileContent() { release(); }

void FileContent::release() {
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(mapped_), mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
}

Result<FileContent> open_file_content(const std::filesystem::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_error(error_text(errno));

  FileContent content;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped != MAP_FAILED) {
      // The reader walks the file front to back, twice.
      (void)::madvise(mapped, size, MADV_WILLNEED);
      content.mapped_ = static_cast<const std::uint8_t*>(mapped);
      content.mapped_size_ = size;
      return content;
    }
  }
  auto read = read_all(fd.get(), S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
  if (!read) return make_error(read.error());
  content.buffer_ = std::move(read).value();
  return content;
}

}  // namespace quillon
