/*
 * Builds a plain-text capture report by appending to one string buffer. A header of session facts
 * and totals comes first, then a column header and one line per transaction up to a row limit,
 * then explanations of the statuses those lines carry. The row writer and the column header repeat
 * the same field widths, so they have to change together. After each row the output object gets a
 * chance to pass the text on, and a refusal ends the report there. The string-returning entry
 * point runs the same writer and takes the text at the end.
 */
#include "backend/export/text_report.h"

#include <algorithm>
#include <span>
#include <vector>

#include "backend/export/number_text.h"
#include "domain/frame_numbers.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::string_view kEmDash = "\u2014";
constexpr std::size_t kStatusLegendLimit = 32;

enum class Align { Left, Right };

// Widths count characters, not bytes, so "—" fills one position; a longer
// value is written whole and pushes the rest of the line right.
void append_field(std::string& out, std::string_view value, std::size_t width, Align align) {
  // The subtraction is unsigned, so an overlong value has to be caught first or the padding would
  // wrap to a huge count. "1024" in a right-aligned field of 6 gets 6 - 4 = 2 leading spaces.
  const std::size_t length = utf8_length(value);
  const std::size_t pad = length < width ? width - length : 0;
  if (align == Align::Right) out.append(pad, ' ');
  out.append(value);
  if (align == Align::Left) out.append(pad, ' ');
}

// Only the value is escaped; the label is written as it stands and should be a literal.
void append_line(std::string& out, std::string_view label, std::string_view value) {
  out.append(label);
  append_escaped_controls(out, value);
  out += '\n';
}

void append_count_line(std::string& out, std::string_view label, std::uint64_t value) {
  out.append(label);
  append_decimal(out, value);
  out += '\n';
}

// The first error's title and the row it names, which tells apart errors
// that read alike.
std::string top_error(const CaptureSession& session) {
  const std::vector<Diagnostic>& diagnostics = session.snapshot.diagnostics;
  const auto found = std::find_if(diagnostics.begin(), diagnostics.end(),
                                  [](const Diagnostic& d) { return d.severity == DiagnosticSeverity::Error; });
  if (found == diagnostics.end()) return "none";
  std::string line = escape_control_characters(found->title);
  // A span of one element views the diagnostic in place, so the front entry is the place of that
  // error. The end check above must come first, since there is nothing to dereference without an
  // error.
  const std::string place =
      diagnostic_places(std::span(&*found, 1), session.snapshot.metadata, session.rows, session.records).front();
  if (!place.empty()) line += " (" + place + ")";
  return line;
}

// The caller passes the same scratch string for each row so its storage can be reused. The number
// writers append, hence the clear before each field that uses it.
void append_row(std::string& out, std::string& scratch, const TransactionRow& row) {
  scratch.clear();
  append_decimal(scratch, row.seq);
  append_field(out, scratch, 5, Align::Left);
  out += ' ';
  scratch.clear();
  append_fixed(scratch, row.relMs, 2);
  append_field(out, scratch, 9, Align::Right);
  out += ' ';
  // Escaping happens before the field is measured, so the padding counts the characters that are
  // really printed.
  append_field(out, escape_control_characters(row.endpointLabel), 9, Align::Left);
  out += ' ';
  append_field(out, escape_control_characters(row.badge), 5, Align::Left);
  out += ' ';
  scratch.clear();
  if (!shows_actual_length(row)) {
    scratch += kEmDash;  // nothing received, or nothing known to be the row's
  } else {
    append_decimal(scratch, row.actualLength);
  }
  append_field(out, scratch, 6, Align::Right);
  out += ' ';
  scratch.clear();
  // The order of these tests matters: a row spanning a drop shows the drop name even when it has a
  // status, and a lost reading is considered only when there is no status.
  if (row.spansKernelDrop) {
    scratch += kDropSpanName;  // its status may be a later submission's
  } else if (row.status) {
    scratch += format_status_code(*row.status);
  } else if (reads_lost(row)) {
    scratch += kLostStatusName;
  } else {
    scratch += kEmDash;
  }
  append_field(out, scratch, 8, Align::Right);
  out += "  ";
  append_escaped_controls(out, row.summary);
  out += '\n';
}

// After the table, each status other than success that the shown rows carry,
// once, in order of first appearance: its value, short name, title and meaning.
// A cancel with which a control request timed out is a status of its own.
void append_status_legend(std::string& out, ChunkedSpan<TransactionRow> rows) {
  std::vector<std::pair<std::int32_t, bool>> seen;
  for (const TransactionRow& row : rows) {
    if (!row.status || *row.status == 0 || row.spansKernelDrop) continue;  // its status may be a later one's
    // The flag is part of the key, so the same code seen both with and without a timeout gets two
    // entries with different explanations.
    const std::pair<std::int32_t, bool> status{*row.status, row_timed_out(row)};
    if (std::find(seen.begin(), seen.end(), status) != seen.end()) continue;
    // Tested after the duplicate search, so repeats of listed statuses never end the scan; the
    // 33rd distinct one does.
    if (seen.size() == kStatusLegendLimit) break;
    seen.push_back(status);
  }
  // Searched separately because the loop above skips these rows and may stop early.
  const bool spans = std::any_of(rows.begin(), rows.end(), [](const TransactionRow& row) { return row.spansKernelDrop; });
  if (seen.empty() && !spans) return;
  out += "\nStatuses:\n";
  const auto append_entry = [&](std::string_view code, std::string_view label, std::string_view title,
                                std::string_view meaning) {
    out += "  ";
    append_field(out, code, 10, Align::Right);
    out += "  ";
    out += label;
    out += ": ";
    out += title;
    out += " \u2014 ";
    out += meaning;
    out += '\n';
  };
  for (const auto& [status, timed_out] : seen) {
    const StatusExplanation e = timed_out ? explain_timed_out_status(status) : explain_status(status);
    append_entry(format_status_code(status), e.label, e.title, e.meaning);
  }
  if (spans) append_entry(kEmDash, kDropSpanName, kDropSpanTitle, kDropSpanMeaning);
}

}  // namespace

std::string_view capture_status_name(CaptureStatus status) { return display_capture_status(status); }

void write_text_report(const CaptureSession& session, ExportOutput& output) {
  const SessionView& view = session.snapshot;
  const std::size_t shown = std::min(session.rows.size(), kTextRowLimit);
  // A size estimate to limit regrowth: the full 2000 rows reserve 1024 + 2000 * 120 = 241024
  // bytes.
  output.reserve(1024 + shown * 120);
  std::string& out = output.text();

  out += "Quillon USB Lab Report\n";
  append_line(out, "Title: ", session.title);
  append_line(out, "Session: ", view.sessionId);
  append_line(out, "Status: ", capture_status_name(view.state.status));
  // Counts all rows of the session, including those beyond the table's limit.
  append_count_line(out, "Transactions: ", session.rows.size());
  append_count_line(out, "Packets: ", view.statistics.totalPackets);
  append_count_line(out, "Bytes: ", view.statistics.totalBytes);
  append_count_line(out, "Errors: ", view.statistics.errorCount);
  out += "Top error: " + top_error(session) + "\n";
  append_count_line(out, "Descriptors: ", view.descriptors.size());
  append_count_line(out, "Decoded events: ", view.decodedEvents.size());
  if (const std::uint64_t dropped = view.statistics.droppedEvents; dropped > 0) {
    out += describe_dropped_events(dropped, session.rows);
    out += '\n';
  }
  out += '\n';

  // Same widths and separators as in append_row: 5, 9, 9, 5, 6 and 8 with single spaces, then two
  // spaces, put the summary after 49 characters.
  append_field(out, "#", 5, Align::Left);
  out += ' ';
  append_field(out, "+ms", 9, Align::Right);
  out += ' ';
  append_field(out, "EP", 9, Align::Left);
  out += ' ';
  append_field(out, "Type", 5, Align::Left);
  out += ' ';
  append_field(out, "Len", 6, Align::Right);
  out += ' ';
  append_field(out, "Status", 8, Align::Right);
  out += "  Summary\n";
  out.append(kTextRuleWidth, '-');
  out += '\n';

  std::string scratch;
  for (std::size_t i = 0; i < shown; ++i) {
    append_row(out, scratch, session.rows[i]);
    // Stopping here also skips the legend, and the caller gets no return value to tell it so.
    if (!output.drain()) return;
  }
  // Limited to the printed rows, so a status that first appears beyond them is not explained.
  append_status_legend(out, ChunkedSpan<TransactionRow>(session.rows).first(shown));
}

std::string render_text_report(const CaptureSession& session) {
  ExportOutput out;
  write_text_report(session, out);
  return out.take();
}

}  // namespace quillon
