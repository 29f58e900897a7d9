#pragma once
// The plain-text lab report: a header block of counts, then a fixed-width
// table of the first 2000 transactions.
#include <cstddef>
#include <string>
#include <string_view>

#include "backend/export/output_buffer.h"
#include "domain/capture_session.h"

namespace quillon {

inline constexpr std::size_t kTextRowLimit = 2000;
inline constexpr std::size_t kTextRuleWidth = 86;

// "Idle", "Starting", "Running", "Paused", "Stopped", "Finished" or "Failed".
std::string_view capture_status_name(CaptureStatus status);

// Session texts (title, labels, summaries) are shown through
// escape_control_characters, so that a session file cannot drive the
// terminal or the layout of whoever reads the report.
std::string render_text_report(const CaptureSession& session);
// The same report streamed into `out`.
void write_text_report(const CaptureSession& session, ExportOutput& out);

}  // namespace quillon
