#pragma once
// Runs a step in a child process whose memory is all but used up, and gives
// back the text of the step's result ("ok" or its error), or nothing when the
// child could not be set up or did not end normally. Tests only; the caller
// skips under AddressSanitizer, which ends a process on a failed allocation.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing {

template <class Step>
std::optional<std::string> result_with_memory_used_up(Step&& step) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (16u << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    // Every byte the limit leaves taken, but for a few kilobytes: the step
    // runs out part-way.
    std::vector<void*> taken;
    try {
      taken.reserve(1 << 16);
      for (std::size_t size : {std::size_t{16} << 10, std::size_t{1} << 10, std::size_t{64}}) {
        while (void* block = std::malloc(size)) taken.push_back(block);
      }
    } catch (const std::bad_alloc&) {
      // The list of blocks itself found no room: everything is taken.
    }
    if (taken.empty()) ::_exit(4);
    std::free(taken.front());
    const auto done = step();
    const std::string text = done.ok() ? "ok" : done.error();
    (void)!::write(pipefd[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace quillon::testing
