#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "backend/capture/linux/repair.h"
#include "backend/capture/linux/sysfs.h"
#include "backend/capture/live/usbmon_capture_loop.h"

namespace quillon {

namespace {

// The kernel does not export usbmon's binary requests in its user headers,
// so they are spelled out here (type 0x92).
//
// MON_IOCX_GETX: one event; the argument is three machine words (header
// address, data address, data size; 24 bytes on 64-bit).
struct UsbmonGetArg {
  void* header;
  void* data;
  std::size_t data_size;
};
static_assert(sizeof(UsbmonGetArg) == 24, "MON_IOCX_GETX takes three 64-bit words");
constexpr unsigned long kMonIocxGetx = 0x4018920A;
// MON_IOCG_STATS: the events queued and the events dropped since the last
// call (the kernel resets its count of dropped events on every call).
struct UsbmonStats {
  std::uint32_t queued;
  std::uint32_t dropped;
};
constexpr unsigned long kMonIocgStats = 0x80089203;
// MON_IOCT_RING_SIZE / MON_IOCQ_RING_SIZE: set and read the size of the
// kernel's event buffer in bytes (the argument is the value itself).
constexpr unsigned long kMonIoctRingSize = 0x9204;
constexpr unsigned long kMonIocqRingSize = 0x9205;
// MON_IOCX_MFETCH: frees `nflush` events read earlier, then hands out the
// offsets of up to `nfetch` ready events in the mapped buffer.
struct UsbmonMfetchArg {
  std::uint32_t* offsets;
  std::uint32_t nfetch;
  std::uint32_t nflush;
};
static_assert(sizeof(UsbmonMfetchArg) == 16, "MON_IOCX_MFETCH takes a pointer and two 32-bit counts");
constexpr unsigned long kMonIocxMfetch = 0xC0109207;
// MON_IOCH_MFLUSH: frees that many events read earlier (the argument is the
// count itself); answers how many it freed.
constexpr unsigned long kMonIochMflush = 0x9208;

constexpr std::size_t kHeaderBytes = 64;
// Sizes asked for in turn: the kernel refuses what is above its maximum
// (about 1.2 MB on current kernels) and keeps the first size it accepts.
constexpr std::array<int, 6> kRingSizes = {64 << 20, 16 << 20, 4 << 20, 1200 * 1024, 1 << 20, 600 * 1024};
// Offsets asked for in one fetch.
constexpr std::uint32_t kFetchBatch = 512;
// Without the mapped buffer, events read between two looks at the kernel's
// count of dropped events.
constexpr std::uint32_t kStatsInterval = 256;

class LinuxUsbmonDevice final : public UsbmonDevice {
 public:
  LinuxUsbmonDevice(int fd, std::optional<int> ring_bytes) : fd_(fd) {
    if (ring_bytes) {
      (void)::ioctl(fd_, kMonIoctRingSize, static_cast<unsigned long>(*ring_bytes));  // refused: the kernel's own size
    } else {
      for (const int size : kRingSizes) {
        if (::ioctl(fd_, kMonIoctRingSize, static_cast<unsigned long>(size)) == 0) break;
      }
    }
    const int size = ::ioctl(fd_, kMonIocqRingSize, 0UL);
    if (size > 0) {
      void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd_, 0);
      if (map != MAP_FAILED) {
        map_ = static_cast<const std::uint8_t*>(map);
        map_size_ = static_cast<std::size_t>(size);
        offsets_.resize(kFetchBatch);
      }
    }
  }
  ~LinuxUsbmonDevice() override {
    if (map_) ::munmap(const_cast<std::uint8_t*>(map_), map_size_);
    ::close(fd_);
  }

  int read_event(UsbmonHeader& header, std::span<std::uint8_t> data) override {
    if (!map_) {
      // Each read takes its event out of the buffer: what is queued is unread.
      if (++reads_since_stats_ >= kStatsInterval) note_kernel_drops(0);
      UsbmonGetArg arg{header.data(), data.data(), data.size()};
      if (::ioctl(fd_, kMonIocxGetx, &arg) < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
          note_kernel_drops(0);
          tell_drops_after_all();
        }
        return error;
      }
      count_kernel_event();
      return 0;
    }
    for (;;) {
      if (next_ == fetched_) {
        if (const int error = fetch()) return error;
      }
      const std::uint32_t offset = offsets_[next_++];
      count_kernel_event();  // fillers included: the kernel counts them as queued
      if (offset > map_size_ || map_size_ - offset < kHeaderBytes) continue;  // not an event
      const std::uint8_t* event = map_ + offset;
      if (event[8] == '@') continue;  // the filler the kernel puts before wrapping around
      std::memcpy(header.data(), event, kHeaderBytes);
      std::uint32_t captured = 0;
      std::memcpy(&captured, event + 36, sizeof captured);
      const std::size_t available = map_size_ - offset - kHeaderBytes;
      const std::size_t n = std::min({data.size(), static_cast<std::size_t>(captured), available});
      if (n > 0) std::memcpy(data.data(), event + kHeaderBytes, n);
      return 0;
    }
  }

  std::optional<std::uint64_t> take_dropped_events(bool at_end) override {
    if (!stats_work_) return std::nullopt;
    if (at_end) {
      note_kernel_drops(map_ ? next_ : 0);
      tell_drops_after_all();
    }
    return std::exchange(told_, 0);
  }

  bool wait_for_event(std::chrono::milliseconds timeout) override {
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    return r >= 0 || errno == EINTR;
  }

 private:
  // Gives back the events handed out so far and fetches the next ones.
  int fetch() {
    // Asked while the buffer still holds the events handed out: nothing has
    // made room since the last fetch, so what the kernel dropped meanwhile
    // came after everything it holds.
    const bool full = note_kernel_drops(fetched_);
    if (fetched_ > 0 && ::ioctl(fd_, kMonIochMflush, static_cast<unsigned long>(fetched_)) >= 0) {
      fetched_ = 0;
      next_ = 0;
      // The kernel may have dropped more between that look and the flush: asked
      // again at once, before the events queued after the flush pile up, so
      // those drops are not placed after them. Dropping up to the first look,
      // the buffer had no room for any event before the flush: they are the
      // same gap.
      note_kernel_drops(0, full);
    }
    UsbmonMfetchArg arg{offsets_.data(), kFetchBatch, fetched_};
    const int r = ::ioctl(fd_, kMonIocxMfetch, &arg);
    const int error = r < 0 ? errno : 0;
    // The kernel frees the events before it looks for new ones, also when
    // none is ready.
    if (r == 0 || error == EAGAIN || error == EWOULDBLOCK) {
      fetched_ = 0;
      next_ = 0;
    }
    if (error != 0) {
      if (error == EAGAIN || error == EWOULDBLOCK) tell_drops_after_all();
      return error;
    }
    fetched_ = std::min(arg.nfetch, kFetchBatch);
    if (fetched_ == 0) {
      tell_drops_after_all();
      return EAGAIN;
    }
    return 0;
  }

  // Asks the kernel for the events it dropped since it was last asked. They
  // were dropped after the events it holds now, of which `read` were read
  // already: told once the others are; with `same_gap`, where the drops noted
  // last are told. True when it dropped any.
  bool note_kernel_drops(std::uint32_t read, bool same_gap = false) {
    reads_since_stats_ = 0;
    if (!stats_work_) return false;
    UsbmonStats stats{};
    if (::ioctl(fd_, kMonIocgStats, &stats) < 0) {
      stats_work_ = false;
      return false;
    }
    if (stats.dropped == 0) return false;
    dropped_ += stats.dropped;
    const std::uint64_t unread = stats.queued > read ? stats.queued - read : 0;
    if (!same_gap) ahead_ = std::max(ahead_, unread);
    return true;
  }

  // One more of the kernel's events handed out: the drops noted are told
  // with the first event that follows them.
  void count_kernel_event() {
    if (ahead_ > 0) {
      --ahead_;
    } else {
      told_ += std::exchange(dropped_, 0);
    }
  }

  // Nothing is left to read: the drops noted came after all that was.
  void tell_drops_after_all() {
    ahead_ = 0;
    told_ += std::exchange(dropped_, 0);
  }

  int fd_;
  const std::uint8_t* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::vector<std::uint32_t> offsets_;
  std::uint32_t fetched_ = 0;  // offsets handed out by the last fetch
  std::uint32_t next_ = 0;     // the next of them to read
  bool stats_work_ = true;     // the kernel answers MON_IOCG_STATS
  std::uint32_t reads_since_stats_ = 0;
  std::uint64_t dropped_ = 0;  // noted, waiting for the events before them to be read
  std::uint64_t ahead_ = 0;    // events still to read before those drops
  std::uint64_t told_ = 0;     // drops the events read so far have passed
};

}  // namespace

UsbmonOpenResult open_usbmon_device(const std::string& path, std::optional<int> ring_bytes) {
  UsbmonOpenResult r;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    r.error = errno;
  } else {
    r.device = std::make_unique<LinuxUsbmonDevice>(fd, ring_bytes);
  }
  return r;
}

const UsbmonSystem& system_usbmon() {
  static const UsbmonSystem system{
      [](const std::string& path) { return open_usbmon_device(path); },
      [] { return enumerate_sysfs_devices(); },
      [] { return run_usbmon_repair(); },
      &system_live_clock(),
  };
  return system;
}

}  // namespace quillon
