#pragma once
// Runs a program with an argument vector (never through a shell command line
// of ours) and collects its standard output and standard error.
#include <optional>
#include <string>
#include <vector>

#include "usb-core/result.h"

namespace quillon {

struct ProcessResult {
  std::optional<int> exit_code;  // absent when the process was ended by a signal
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Starts `program` (a path, not searched on PATH) with `args` as argv[1..],
// standard input from /dev/null and no descriptor of ours inherited, and waits
// for it. Fails only when the program cannot be started (error text of the OS).
Result<ProcessResult> run_process(const std::string& program, const std::vector<std::string>& args);

}  // namespace quillon
