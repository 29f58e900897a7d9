#include "backend/export/html_report.h"

#include <algorithm>

#include "backend/export/number_text.h"
#include "domain/transaction/status_explanation.h"

namespace quillon {
namespace {

constexpr std::string_view kEmDash = "\u2014";

constexpr std::string_view kStyle =
    "body{font-family:system-ui,-apple-system,sans-serif;margin:28px;color:#111827;background:#f9fafb}"
    "h1{margin:0 0 8px}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    "th,td{border:1px solid #e5e7eb;padding:7px 10px;text-align:left;font-size:13px;font-variant-numeric:tabular-nums}"
    "th{background:#f3f4f6}"
    ".err td{background:#fef2f2;color:#991b1b}";

void append_escaped_html(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
}

void append_html_row(std::string& out, const TransactionRow& row) {
  out += row.isError ? "<tr class=\"err\"><td>#" : "<tr><td>#";
  append_decimal(out, row.seq);
  out += "</td><td>";
  append_fixed(out, row.relMs, 2);
  out += " ms</td><td>";
  append_escaped_html(out, row.endpointLabel);
  out += "</td><td>";
  append_escaped_html(out, row.badge);
  out += "</td><td>";
  append_decimal(out, row.actualLength);
  out += " B</td><td>";
  if (row.durationUs) {
    append_decimal(out, *row.durationUs);
    out += " us";
  } else {
    out += kEmDash;
  }
  out += "</td><td>";
  if (row.status) {
    out += format_status_code(*row.status);  // Windows and macOS codes in hex
  } else {
    out += kEmDash;
  }
  out += "</td><td>";
  append_escaped_html(out, row.summary);
  out += "</td></tr>";
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_html(out, text);
  return out;
}

std::string render_html_row(const TransactionRow& row) {
  std::string out;
  append_html_row(out, row);
  return out;
}

std::string join_html_rows(std::span<const TransactionRow> rows, std::size_t limit) {
  std::string out;
  for (const TransactionRow& row : rows.first(std::min(rows.size(), limit))) append_html_row(out, row);
  return out;
}

void write_html_report(const CaptureSession& session, ExportOutput& output) {
  const TransferStatistics& stats = session.snapshot.statistics;
  output.reserve(2048 + std::min(session.rows.size(), kHtmlRowLimit) * 256);
  std::string& out = output.text();
  out += "<!doctype html><meta charset=\"utf-8\"><title>Quillon USB Report \u2014 ";
  append_escaped_html(out, session.title);
  out += "</title><style>";
  out += kStyle;
  out += "</style><main><h1>Quillon USB Protocol Report</h1><p><strong>";
  append_escaped_html(out, session.title);
  out += "</strong> \u00b7 Session <code>";
  append_escaped_html(out, session.snapshot.sessionId);
  out += "</code></p><p>Transactions: <strong>";
  append_decimal(out, static_cast<std::uint64_t>(session.rows.size()));
  out += "</strong> \u00b7 Packets: <strong>";
  append_decimal(out, stats.totalPackets);
  out += "</strong> \u00b7 Bytes: <strong>";
  append_decimal(out, stats.totalBytes);
  out += "</strong> \u00b7 Errors: <strong>";
  append_decimal(out, stats.errorCount);
  out +=
      "</strong></p><h2>Paired USB Transactions</h2><table><thead><tr><th>#</th><th>+Time</th><th>Endpoint</th>"
      "<th>Class</th><th>Len</th><th>Latency</th><th>Status</th><th>Summary</th></tr></thead><tbody>";
  for (const TransactionRow& row : std::span(session.rows).first(std::min(session.rows.size(), kHtmlRowLimit))) {
    append_html_row(out, row);
    if (!output.drain()) return;
  }
  out += "</tbody></table></main>";
}

std::string render_html_report(const CaptureSession& session) {
  ExportOutput out;
  write_html_report(session, out);
  return out.take();
}

}  // namespace quillon
