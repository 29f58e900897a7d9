#pragma once
// Reading the privileged helper's reply (never written by us).
#include <string_view>

#include "domain/records/helper_output.h"
#include "usb-core/result.h"

namespace quillon {

// One object (or 7-element array); all seven keys are required.
Result<HelperOutput> read_helper_output_json(std::string_view text);

}  // namespace quillon
