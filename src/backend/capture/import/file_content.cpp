#include "backend/capture/import/file_content.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "domain/view/chunked_pass.h"
#include "usb-core/memory/thread_room.h"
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

// Reads the first `size` bytes of the file into `buffer`, in parts on several
// threads when there is much to read: the kernel's zeroing of the buffer's
// fresh pages and the copy out of the page cache are then shared out. Returns
// how many bytes from the start were read without a gap; a part that comes
// back short or failed ends that (the caller reads on from there, and meets
// the error itself).
std::size_t read_start_in_parts(int fd, std::uint8_t* buffer, std::size_t size) {
  constexpr std::size_t kMinPart = std::size_t{8} << 20;
  constexpr std::size_t kAlign = std::size_t{2} << 20;  // a huge page: no two threads fault in the same one
  const unsigned processors = default_thread_count();
  const std::size_t parts = std::min<std::size_t>(processors, size / kMinPart);
  if (parts < 2) return 0;
  const std::size_t part_size = (size / parts + kAlign - 1) / kAlign * kAlign;
  std::vector<std::size_t> done(parts, 0);
  auto read_part = [&](std::size_t part) {
    const std::size_t begin = std::min(size, part * part_size);
    const std::size_t end = std::min(size, begin + part_size);
    std::size_t at = begin;
    while (at < end) {
      const ssize_t n = ::pread(fd, buffer + at, end - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    done[part] = at - begin;
  };
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  std::size_t next = 1;
  for (; next < parts; ++next) {
    try {
      require_room_for_threads(static_cast<unsigned>(threads.size()) + 1);
      threads.emplace_back(read_part, next);
    } catch (...) {  // no thread to be had: the rest are read here
      break;
    }
  }
  read_part(0);
  for (; next < parts; ++next) read_part(next);
  for (std::thread& thread : threads) thread.join();
  std::size_t read = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    read += done[part];
    const std::size_t begin = std::min(size, part * part_size);
    if (done[part] != std::min(size, begin + part_size) - begin) break;
  }
  return read;
}

}  // namespace

bool FileContent::release_before(const std::uint8_t* end) noexcept {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto base = reinterpret_cast<std::uintptr_t>(data_.get());
  const auto at = reinterpret_cast<std::uintptr_t>(end);
  if (data_ == nullptr || at < base || at > base + size_) return false;
  // Only whole pages inside the buffer: the allocator may keep its own
  // bookkeeping just before the buffer's first byte.
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = std::max((base + page - 1) / page * page, base + released_);
  const std::uintptr_t last = at / kHugePage * kHugePage;
  if (last <= first) return false;
  if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return false;
  released_ = last - base;
  return true;
}

Result<FileContent> open_file_content(const std::filesystem::path& path, const FileStartCheck& check_start) {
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

  // The first bytes decide whether the file is worth reading at all: a
  // system file may give its size as zero and never end.
  if (check_start) {
    std::uint8_t head[kFileStartBytes];
    std::size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = ::pread(fd.get(), head + got, sizeof head - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(error_text(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (Status st = check_start(ByteSpan(head, got)); !st) return make_error(st.error());
  }

  // The size on disk only sizes the first buffer; the content is whatever the
  // reads return until end of file (a file may still be growing), within a
  // bound.
  const std::uint64_t given = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  const std::uint64_t limit = given + kMaxGrowthBytes;
  std::size_t capacity = std::size_t{1} << 16;
  if (info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
  FileContent content;
  content.data_ = new_buffer(capacity);
  std::size_t used = info.st_size > 0 ? read_start_in_parts(fd.get(), content.data_.get(), capacity - 1) : 0;
  for (;;) {
    if (used > limit) {
      return make_error("the file does not end (more than " + std::to_string(limit >> 20) +
                        " MiB read, its size was given as " + std::to_string(given) + " bytes)");
    }
    if (used == capacity) {
      // Never more than one byte past the bound, which tells the file has
      // gone past it.
      const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(capacity * 2, limit + 1));
      auto bigger = new_buffer(grown);
      std::memcpy(bigger.get(), content.data_.get(), used);
      content.data_ = std::move(bigger);
      capacity = grown;
    }
    const ssize_t n = ::pread(fd.get(), content.data_.get() + used, capacity - used, static_cast<off_t>(used));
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
