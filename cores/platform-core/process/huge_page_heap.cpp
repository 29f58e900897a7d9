/*
 * Restarts the running program once with glibc's huge-page tunable in its environment, since the
 * allocator reads it only at start-up. The checks run before anything is changed, and a failed one
 * returns to the caller with the environment untouched. The restarted image comes through the same
 * function, finds the tunable already present and goes on, which is what keeps the restart from
 * looping.
 */
#include "platform-core/process/huge_page_heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && defined(__GLIBC__)
#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <unistd.h>
#endif

namespace quillon {
namespace {

constexpr std::string_view kHugePageTunable = "glibc.malloc.hugetlb";

std::string read_small_file(const char* path) {
  std::string text;
  if (std::FILE* file = std::fopen(path, "r")) {
    char buffer[256];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, n);
    std::fclose(file);
  }
  return text;
}

}  // namespace

std::optional<std::string> tunables_with_huge_page_heap(const char* current) {
  const std::string_view existing = current ? std::string_view(current) : std::string_view();
  // Tunables are colon-separated name=value pairs; match whole names only.
  std::size_t start = 0;
  // The bound includes size() so that an empty string still gives one empty entry, which matches
  // nothing. For "a=1" the entry ends at 3, start becomes 4 and the loop stops.
  while (start <= existing.size()) {
    std::size_t end = existing.find(':', start);
    if (end == std::string_view::npos) end = existing.size();
    const std::string_view entry = existing.substr(start, end - start);
    if (entry.substr(0, entry.find('=')) == kHugePageTunable) return std::nullopt;
    start = end + 1;
  }
  std::string value(existing);
  if (!value.empty()) value += ':';
  value += kHugePageTunable;
  value += "=1";
  return value;
}

bool transparent_huge_pages_usable(std::string_view enabled_text) {
  // The kernel lists every mode and brackets the active one, so the brackets must be part of the
  // search. Empty text, as from an unreadable file, counts as unusable.
  return enabled_text.find("[always]") != std::string_view::npos ||
         enabled_text.find("[madvise]") != std::string_view::npos;
}

void restart_with_huge_page_heap(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  if (argv == nullptr || argv[0] == nullptr) return;
  if (getauxval(AT_SECURE) != 0) return;  // the C library ignores tunables there
  int major = 0;
  int minor = 0;
  if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2) return;
  if (major < 2 || (major == 2 && minor < 35)) return;  // the tunable came with 2.35
  const auto tunables = tunables_with_huge_page_heap(std::getenv("GLIBC_TUNABLES"));
  if (!tunables) return;
  if (!transparent_huge_pages_usable(read_small_file("/sys/kernel/mm/transparent_hugepage/enabled"))) return;
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
  // On success execv does not return, and the new image inherits the variable set just above.
  execv("/proc/self/exe", argv);
  // Still here: the image could not be started again (no /proc, binary
  // replaced). Carry on with the ordinary heap.
#else
  (void)argv;
#endif
}

}  // namespace quillon
