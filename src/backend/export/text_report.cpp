#include "backend/export/text_report.h"

#include <algorithm>
#include <span>
#include <vector>

#include "backend/export/number_text.h"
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
  const std::size_t length = utf8_length(value);
  const std::size_t pad = length < width ? width - length : 0;
  if (align == Align::Right) out.append(pad, ' ');
  out.append(value);
  if (align == Align::Left) out.append(pad, ' ');
}

void append_line(std::string& out, std::string_view label, std::string_view value) {
  out.append(label);
  out.append(escape_report_text(value));
  out += '\n';
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_byte_escape(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHexUpper[b >> 4];
  out += kHexUpper[b & 0x0F];
}

void append_code_point_escape(std::string& out, char32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(c >> shift) & 0x0F];
}

void append_count_line(std::string& out, std::string_view label, std::uint64_t value) {
  out.append(label);
  append_decimal(out, value);
  out += '\n';
}

std::string_view top_error_title(const std::vector<Diagnostic>& diagnostics) {
  for (const Diagnostic& d : diagnostics) {
    if (d.severity == DiagnosticSeverity::Error) return d.title;
  }
  return "none";
}

void append_row(std::string& out, std::string& scratch, const TransactionRow& row) {
  scratch.clear();
  append_decimal(scratch, row.seq);
  append_field(out, scratch, 5, Align::Left);
  out += ' ';
  scratch.clear();
  append_fixed(scratch, row.relMs, 2);
  append_field(out, scratch, 9, Align::Right);
  out += ' ';
  append_field(out, escape_report_text(row.endpointLabel), 9, Align::Left);
  out += ' ';
  append_field(out, escape_report_text(row.badge), 5, Align::Left);
  out += ' ';
  scratch.clear();
  if (awaits_in_data(row)) {
    scratch += kEmDash;  // still waiting: nothing received
  } else {
    append_decimal(scratch, row.actualLength);
  }
  append_field(out, scratch, 6, Align::Right);
  out += ' ';
  scratch.clear();
  if (row.status) {
    scratch += format_status_code(*row.status);
  } else if (reads_lost(row)) {
    scratch += kLostStatusName;
  } else {
    scratch += kEmDash;
  }
  append_field(out, scratch, 8, Align::Right);
  out += "  ";
  out.append(escape_report_text(row.summary));
  out += '\n';
}

// After the table, each status other than success that the shown rows carry,
// once, in order of first appearance: its value, short name, title and meaning.
// A cancel with which a control request timed out is a status of its own.
void append_status_legend(std::string& out, ChunkedSpan<TransactionRow> rows) {
  std::vector<std::pair<std::int32_t, bool>> seen;
  for (const TransactionRow& row : rows) {
    if (!row.status || *row.status == 0) continue;
    const std::pair<std::int32_t, bool> status{*row.status, row_timed_out(row)};
    if (std::find(seen.begin(), seen.end(), status) != seen.end()) continue;
    if (seen.size() == kStatusLegendLimit) break;
    seen.push_back(status);
  }
  if (seen.empty()) return;
  out += "\nStatuses:\n";
  for (const auto& [status, timed_out] : seen) {
    const StatusExplanation e = timed_out ? explain_timed_out_status(status) : explain_status(status);
    out += "  ";
    append_field(out, format_status_code(status), 10, Align::Right);
    out += "  ";
    out += e.label;
    out += ": ";
    out += e.title;
    out += " \u2014 ";
    out += e.meaning;
    out += '\n';
  }
}

}  // namespace

std::string escape_report_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b < 0x80) {  // C0 controls and DEL
      append_byte_escape(out, b);
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = utf8_next(text, i, c);
    if (c == 0xFFFD && length == 1) {
      append_byte_escape(out, b);  // not UTF-8
    } else if ((c >= 0x80 && c <= 0x9F) || is_bidi_control(c)) {
      append_code_point_escape(out, c);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string_view capture_status_name(CaptureStatus status) { return display_capture_status(status); }

void write_text_report(const CaptureSession& session, ExportOutput& output) {
  const SessionView& view = session.snapshot;
  const std::size_t shown = std::min(session.rows.size(), kTextRowLimit);
  output.reserve(1024 + shown * 120);
  std::string& out = output.text();

  out += "Quillon USB Lab Report\n";
  append_line(out, "Title: ", session.title);
  append_line(out, "Session: ", view.sessionId);
  append_line(out, "Status: ", capture_status_name(view.state.status));
  append_count_line(out, "Transactions: ", session.rows.size());
  append_count_line(out, "Packets: ", view.statistics.totalPackets);
  append_count_line(out, "Bytes: ", view.statistics.totalBytes);
  append_count_line(out, "Errors: ", view.statistics.errorCount);
  append_line(out, "Top error: ", top_error_title(view.diagnostics));
  append_count_line(out, "Descriptors: ", view.descriptors.size());
  append_count_line(out, "Decoded events: ", view.decodedEvents.size());
  if (const std::uint64_t dropped = view.statistics.droppedEvents; dropped > 0) {
    out += describe_dropped_events(dropped, session.rows);
    out += '\n';
  }
  out += '\n';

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
    if (!output.drain()) return;
  }
  append_status_legend(out, ChunkedSpan<TransactionRow>(session.rows).first(shown));
}

std::string render_text_report(const CaptureSession& session) {
  ExportOutput out;
  write_text_report(session, out);
  return out.take();
}

}  // namespace quillon
