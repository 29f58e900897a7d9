#pragma once
// The command line our tools and test programs share (not the workbench's
// own, which keeps its documented form): "--help" anywhere prints the
// program's own usage on standard output and ends it with status 0 before
// anything is opened, read or written, so that it is never taken for a file
// name; a missing, unknown or malformed argument ends the program with one
// line on standard error, saying what is wrong and giving the usage, and
// status 2. Header only: fuzz targets and programs that link nothing else of
// this library include it too.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct ToolUsage {
  std::string_view synopsis;     // the arguments after the program's name
  std::string_view description;  // the lines --help prints below the usage line, each ending in a line feed
};

inline void answer_help(int argc, char** argv, const ToolUsage& usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--help") continue;
    std::printf("usage: %s %.*s\n%.*s", argv[0], static_cast<int>(usage.synopsis.size()), usage.synopsis.data(),
                static_cast<int>(usage.description.size()), usage.description.data());
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
}

[[noreturn]] inline void usage_error(const char* program, const ToolUsage& usage, const std::string& problem) {
  std::fprintf(stderr, "%s: %s (usage: %s %.*s)\n", program, problem.c_str(), program,
               static_cast<int>(usage.synopsis.size()), usage.synopsis.data());
  std::exit(2);
}

// Where a name or a value is expected, an argument such as "--out" is an
// option the program does not have. A lone "-" is left to be a name.
inline bool is_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// "unknown option --x" or "unexpected argument x", for an argument no rule took.
inline std::string unexpected_argument(std::string_view arg) {
  return (is_option(arg) ? "unknown option " : "unexpected argument ") + std::string(arg);
}

// The one argument of a program that takes exactly one name (`what`, as
// the usage line spells it); any other command line ends the program.
inline const char* only_argument(int argc, char** argv, const ToolUsage& usage, std::string_view what) {
  if (argc < 2) usage_error(argv[0], usage, "missing " + std::string(what));
  if (is_option(argv[1])) usage_error(argv[0], usage, unexpected_argument(argv[1]));
  if (argc > 2) usage_error(argv[0], usage, unexpected_argument(argv[2]));
  return argv[1];
}

// For a libFuzzer target's LLVMFuzzerInitialize, which runs before libFuzzer
// reads its flags: libFuzzer ignores flags that begin with two dashes, so
// "--help" would otherwise start a run that never ends.
inline void answer_fuzz_target_help(int argc, char** argv, std::string_view what) {
  const std::string description =
      std::string(what) +
      "\nCORPUS_DIR holds the inputs to start from (the seeds kept beside the target's source); -help=1 lists\n"
      "libFuzzer's own flags.\n";
  answer_help(argc, argv, {"[-flag=value]... [CORPUS_DIR]...", description});
}

// Digits only: no sign, no spaces, nothing after them, and within 64 bits.
inline std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quillon
