#pragma once
// The plain-text lab report: a header block of counts, then a fixed-width
// table of the first 2000 transactions.
#include <cstddef>
#include <string>
#include <string_view>

#include "domain/capture_session.h"

namespace quillon {

inline constexpr std::size_t kTextRowLimit = 2000;
inline constexpr std::size_t kTextRuleWidth = 86;

// "Idle", "Starting", "Running", "Paused", "Stopped", "Finished" or "Failed".
std::string_view capture_status_name(CaptureStatus status);

std::string render_text_report(const CaptureSession& session);

}  // namespace quillon
