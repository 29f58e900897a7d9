#pragma once
// The self-contained HTML report: one line of markup with an inline style
// sheet, the session's counts and a table of the first 1000 transactions.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "domain/chunked_list.h"
#include "backend/export/output_buffer.h"
#include "domain/capture_session.h"

namespace quillon {

inline constexpr std::size_t kHtmlRowLimit = 1000;

// Replaces &, <, > and the double quote by their entities (apostrophes stay)
// and writes control characters as escapes (escape_control_characters).
std::string escape_html(std::string_view text);

// One <tr> of the transaction table; error rows carry class="err".
std::string render_html_row(const TransactionRow& row);

// The rows of the first `limit` transactions, concatenated.
std::string join_html_rows(ChunkedSpan<TransactionRow> rows, std::size_t limit);

std::string render_html_report(const CaptureSession& session);
// The same report streamed into `out`.
void write_html_report(const CaptureSession& session, ExportOutput& out);

}  // namespace quillon
