#include "usb-core/memory/thread_room.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <vector>

namespace quillon {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(ThreadRoom, ThreadsFitWhatTheAddressSpaceLimitLeaves) {
  struct Case {
    AddressSpace space;
    unsigned count;
    bool fits;
  };
  const std::vector<Case> cases = {
      {{0, 900 * kMiB, 8 * kMiB}, 64, true},                // no limit
      {{4096 * kMiB, 100 * kMiB, 8 * kMiB}, 8, true},       // plenty
      {{120 * kMiB, 50 * kMiB, 8 * kMiB}, 1, true},         // one more, not two
      {{120 * kMiB, 50 * kMiB, 8 * kMiB}, 2, false},
      {{60 * kMiB, 40 * kMiB, 8 * kMiB}, 1, false},         // none beside the caller
      {{120 * kMiB, 120 * kMiB, 8 * kMiB}, 1, false},       // statm unreadable: used = limit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threads_fit(c.space, c.count), c.fits)
        << c.space.limit / kMiB << " MiB limit, " << c.space.used / kMiB << " MiB used, " << c.count;
  }
}

// Under a tight limit the start is refused the way a refused thread start
// is, which every caller already handles by doing the work itself.
TEST(ThreadRoom, ATightLimitRefusesTheStartWithASystemError) {
  EXPECT_NO_THROW(require_room_for_threads(4));  // no limit in the test run
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) ::_exit(2);
    std::fclose(statm);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + 40 * kMiB;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    try {
      require_room_for_threads(1);
    } catch (const std::system_error& e) {
      ::_exit(e.code() == std::errc::resource_unavailable_try_again ? 0 : 4);
    }
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillon
