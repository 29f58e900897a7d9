#include "usb-core/memory/thread_room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quillon {
namespace {

// The heap's per-thread set-up (an arena of its own, its caches) and a
// margin; the work itself keeps as much again.
constexpr std::uint64_t kHeapPerThread = std::uint64_t{16} << 20;
constexpr std::uint64_t kWorkReserve = std::uint64_t{32} << 20;
// The C library's thread stack when the stack limit gives none.
constexpr std::uint64_t kDefaultStack = std::uint64_t{8} << 20;

}  // namespace

AddressSpace read_address_space() {
  AddressSpace space;
  struct rlimit as {};
  if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return space;
  space.limit = as.rlim_cur;
  struct rlimit stack {};
  space.stack = ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur > 0
                    ? stack.rlim_cur
                    : kDefaultStack;
  // The first number of statm is the mapped size in pages. Unreadable, the
  // whole limit counts as used: no thread is started on a guess.
  space.used = space.limit;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) == 1) {
      space.used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  return space;
}

bool threads_fit(const AddressSpace& space, unsigned count) {
  if (space.limit == 0) return true;
  const std::uint64_t needed = space.used + count * (space.stack + kHeapPerThread) + kWorkReserve;
  return needed <= space.limit;
}

void require_room_for_threads(unsigned count) {
  if (!threads_fit(read_address_space(), count)) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "not enough address space for another thread");
  }
}

}  // namespace quillon
