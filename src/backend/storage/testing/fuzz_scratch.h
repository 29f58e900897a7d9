#pragma once
// The one scratch session file a fuzz run rewrites for each input, in a
// folder of its own that is removed, with what the run left in it, at exit.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillon::testing {

inline std::string& fuzz_scratch_dir() {
  static std::string dir;
  return dir;
}

inline void remove_fuzz_scratch() {
  std::error_code ec;
  std::filesystem::remove_all(fuzz_scratch_dir(), ec);
}

// `tag` names the folder: /tmp/quillon-<tag>-XXXXXX/input.qtrace.
inline const std::string& fuzz_scratch_file(const char* tag) {
  static const std::string file = [tag] {
    std::string pattern = std::string("/tmp/quillon-") + tag + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    fuzz_scratch_dir() = pattern;
    std::atexit(remove_fuzz_scratch);
    return pattern + "/input.qtrace";
  }();
  return file;
}

}  // namespace quillon::testing
