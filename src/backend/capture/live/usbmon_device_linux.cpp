#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "backend/capture/linux/repair.h"
#include "backend/capture/linux/sysfs.h"
#include "backend/capture/live/usbmon_capture_loop.h"

namespace quillon {

namespace {

// MON_IOCX_GETX: write-direction request 10 of type 0x92 whose argument is the
// three machine words below (24 bytes on 64-bit). The kernel does not export
// it in its user headers, so it is spelled out here.
struct UsbmonGetArg {
  void* header;
  void* data;
  std::size_t data_size;
};
static_assert(sizeof(UsbmonGetArg) == 24, "MON_IOCX_GETX takes three 64-bit words");
constexpr unsigned long kMonIocxGetx = 0x4018920A;

class LinuxUsbmonDevice final : public UsbmonDevice {
 public:
  explicit LinuxUsbmonDevice(int fd) : fd_(fd) {}
  ~LinuxUsbmonDevice() override { ::close(fd_); }
  int read_event(UsbmonHeader& header, std::span<std::uint8_t> data) override {
    UsbmonGetArg arg{header.data(), data.data(), data.size()};
    if (::ioctl(fd_, kMonIocxGetx, &arg) < 0) return errno;
    return 0;
  }

 private:
  int fd_;
};

}  // namespace

const UsbmonSystem& system_usbmon() {
  static const UsbmonSystem system{
      [](const std::string& path) {
        UsbmonOpenResult r;
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
          r.error = errno;
        } else {
          r.device = std::make_unique<LinuxUsbmonDevice>(fd);
        }
        return r;
      },
      [] { return enumerate_sysfs_devices(); },
      [] { return run_usbmon_repair(); },
      &system_live_clock(),
  };
  return system;
}

}  // namespace quillon
