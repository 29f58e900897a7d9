#pragma once
// The acceptance run until its analysis and export chain is in place.
#include <string>

#include "usb-core/result.h"

namespace quillon {

// Runs the acceptance run in an existing directory; returns the report text.
Result<std::string> run_acceptance_smoke(const std::string& output_dir);

}  // namespace quillon
