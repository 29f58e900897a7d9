#pragma once
// Process entry: reads the raw arguments once and picks help, version, one of
// the headless modes or the workbench window.
#include <optional>
#include <string>
#include <vector>

#include "usb-core/result.h"

namespace quillon {

// The arguments as the operating system passed them (raw bytes, program name first).
void set_process_arguments(int argc, char** argv);
const std::vector<std::string>& process_arguments();

// Where the command line's text output goes; tests capture it.
struct CliOutput {
  virtual ~CliOutput() = default;
  virtual void write_stdout(const std::string& text) = 0;
};

// Writes to the process's standard output, ignoring a closed pipe.
CliOutput& process_output();

// Dispatch on the stored process arguments.
Status run_main();
// Dispatch on explicit arguments (program name first).
Status run_main_with(const std::vector<std::string>& args, CliOutput& out);

// The optional capture path of the window mode: the first argument after the
// program name, unless it begins with "-".
std::optional<std::string> extract_capture_path(const std::vector<std::string>& args);

// "Error: " + the quoted, escaped text + line feed, as written to standard error.
std::string format_error_report(const std::string& message);
// The quoted form: double quotes around the text, \" \\ \n \r \t \0 and \u{..}.
std::string quote_error_text(const std::string& message);

extern const char* const kHelpText;

}  // namespace quillon
