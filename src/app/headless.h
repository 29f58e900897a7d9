#pragma once
// The two headless modes of the command line.
#include <string>

#include "usb-core/result.h"

namespace quillon {

// Runs the acceptance run in an existing directory; returns the report text.
Result<std::string> run_acceptance_smoke(const std::string& output_dir);

// Writes the native acceptance fixture and returns its one-line JSON summary.
Result<std::string> write_native_acceptance_fixture_line(const std::string& path);

}  // namespace quillon
