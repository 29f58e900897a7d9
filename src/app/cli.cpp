/*
 * Turns an argument list into one action: print help or version, run one of two headless jobs, or
 * open the window for everything else. set_process_arguments fills a single static vector that
 * run_main later hands to run_main_with, so it has to run first; with an empty vector the dispatch
 * falls through to the window. Failures travel back as a Status, while normal text goes through
 * the CliOutput passed in. The error quoting is independent of the dispatch and is built on a
 * UTF-8 decoder that steps over bad bytes.
 */
#include "app/cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "app/acceptance_smoke.h"
#include "app/native_fixture.h"
#include "app/native_window.h"
#include "app/product.h"

namespace quillon {

const char* const kHelpText =
    "Quillon\n"
    "\n"
    "Usage: quillon [<capture.qtrace|.pcap|.pcapng> | --acceptance-smoke --output-dir <dir> | "
    "--write-native-acceptance-fixture <path> | --version | --help]\n";

namespace {

std::vector<std::string>& stored_arguments() {
  static std::vector<std::string> args;
  return args;
}

class ProcessOutput final : public CliOutput {
 public:
  void write_stdout(const std::string& text) override {
    // A closed pipe must not crash us (SIGPIPE is ignored at start-up); a
    // failed write simply ends the output.
    const char* p = text.data();
    size_t left = text.size();
    // write may take fewer bytes than asked, so p and left move on by n until nothing remains.
    // EINTR means nothing was written, and the same range is tried again.
    while (left > 0) {
      ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
};

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i,
// or returns -1 (and advances one byte) for an invalid sequence.
int32_t next_code_point(const std::string& text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  // The lead byte is read without a bounds check, so callers must keep i below text.size().
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  int32_t cp = 0;
  // Smallest code point that needs len bytes. C0 80 decodes to 0, which is below 0x80, so this
  // overlong form is rejected.
  int32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  // Tested before the loop so that a sequence cut short is not read past the end. Only one byte is
  // consumed, so a trailing E4 B8 yields two invalid results.
  if (i + len > text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    // Each continuation byte adds six bits: E4 B8 AD starts as 0x4, becomes 0x138, then 0x4E2D.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Well-formed bytes can still encode UTF-16 surrogates or values beyond the Unicode range, so
  // the finished value is checked too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

bool is_printable(int32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
  // Format and separator characters that would hide or move text.
  if (cp == 0x00AD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF)
    return false;
  return true;
}

bool starts_with_dash_leniently(const std::string& arg) {
  // A lenient UTF-8 decode never changes a leading ASCII byte, so the test is
  // on the first byte.
  return !arg.empty() && arg[0] == '-';
}

// An unrecognised option also ends up here and opens the window without a capture path, because
// extract_capture_path returns nothing for a leading dash.
Status window_mode(const std::vector<std::string>& args) {
  Status status = launch_gui(extract_capture_path(args));
  if (!status) return make_error(fmt::format("Quillon could not start: {}", status.error()));
  return {};
}

}  // namespace

void set_process_arguments(int argc, char** argv) {
  auto& args = stored_arguments();
  args.clear();
  // A null entry becomes an empty string, since building a std::string from a null pointer is
  // undefined.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

const std::vector<std::string>& process_arguments() { return stored_arguments(); }

CliOutput& process_output() {
  static ProcessOutput out;
  return out;
}

std::optional<std::string> extract_capture_path(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const std::string& first = args[1];
  if (starts_with_dash_leniently(first)) return std::nullopt;
  return first;
}

std::string quote_error_text(const std::string& message) {
  std::string out;
  out.reserve(message.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < message.size()) {
    size_t start = i;
    // Moves i forward even on failure, so the loop ends and start to i spans exactly the bytes of
    // this character.
    int32_t cp = next_code_point(message, i);
    if (cp < 0) {
      // Invalid bytes are shown as the replacement character.
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_printable(cp)) {
          out.append(message, start, i - start);
        } else {
          out += fmt::format("\\u{{{:x}}}", cp);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string format_error_report(const std::string& message) {
  return "Error: " + quote_error_text(message) + "\n";
}

Status run_main_with(const std::vector<std::string>& args, CliOutput& out) {
  const size_t n = args.size();
  if (n < 2) return window_mode(args);
  const std::string& first = args[1];

  if (first == "--help") {
    // Honoured only as the sole argument; with anything after it, n exceeds 2 and the window opens
    // instead.
    if (n == 2) {
      out.write_stdout(kHelpText);
      return {};
    }
    return window_mode(args);
  }
  if (first == "--version") {
    if (n == 2) {
      out.write_stdout(fmt::format("{} {}\n", kProductIdentifier, kProductVersion));
      return {};
    }
    return window_mode(args);
  }
  if (first == "--acceptance-smoke") {
    // Four entries are the program name, the option, --output-dir and the directory. The count is
    // tested first, so args[2] is read only when it exists.
    if (n != 4 || args[2] != "--output-dir")
      return make_error("Usage: quillon --acceptance-smoke --output-dir <existing-directory>");
    Result<std::string> report = run_acceptance_smoke(args[3]);
    if (!report) return make_error(fmt::format("Quillon acceptance smoke failed: {}", report.error()));
    out.write_stdout(report.value() + "\n");
    return {};
  }
  if (first == "--write-native-acceptance-fixture") {
    if (n < 3) return make_error("Usage: quillon --write-native-acceptance-fixture <path.qtrace>");
    Result<NativeFixtureSummary> summary = write_native_acceptance_fixture(args[2]);
    if (!summary) return make_error(fmt::format("Fixture write failed: {}", summary.error()));
    out.write_stdout(write_fixture_summary_json(*summary) + "\n");
    return {};
  }
  return window_mode(args);
}

Status run_main() { return run_main_with(process_arguments(), process_output()); }

}  // namespace quillon
