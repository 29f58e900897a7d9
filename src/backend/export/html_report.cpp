/*
 * Builds a report as markup appended to one string: head with inline styles, session counts,
 * device table, transaction table. write_html_report does this in the text buffer of an
 * ExportOutput and drains it after each transaction row, while render_html_report runs the same
 * code on a default-constructed ExportOutput and takes the text from it. Titles, labels, summaries
 * and device texts pass through append_escaped_html on their way into the markup. The public row
 * functions share append_html_row with the report, so a row has the same form in each.
 */
#include "backend/export/html_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backend/export/number_text.h"
#include "domain/devices/device_descriptions.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/status_explanation.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::string_view kEmDash = "\u2014";

// Adjacent literals join without line feeds, which keeps the report on one line. The .err rule
// matches the class append_html_row sets on error rows.
constexpr std::string_view kStyle =
    "body{font-family:system-ui,-apple-system,sans-serif;margin:28px;color:#111827;background:#f9fafb}"
    "h1{margin:0 0 8px}"
    "table{border-collapse:collapse;width:100%;background:#fff}"
    "th,td{border:1px solid #e5e7eb;padding:7px 10px;text-align:left;font-size:13px;font-variant-numeric:tabular-nums}"
    "th{background:#f3f4f6}"
    ".err td{background:#fef2f2;color:#991b1b}";

// Markup characters as entities, and control characters as visible escapes
// (escape_control_characters): a raw control is no character of an HTML
// document, and the report stays one line.
void append_escaped_html(std::string& out, std::string_view text) {
  // Declared here because the returned view may refer to it: it has to live until the last append
  // below.
  std::string scratch;
  text = escaped_controls_view(text, scratch);
  // Start of the stretch not yet copied. Plain text is copied in whole stretches: for a<b, the
  // loop appends "a" and the entity at i = 1, sets run to 2, and the append after the loop adds
  // "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      // Continues the for loop, skipping the appends below. Bytes of multi-byte UTF-8 characters
      // are 0x80 or above, so they match no case and stay together.
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  // If the last character was replaced, run equals the size and substr gives an empty view.
  out.append(text.substr(run));
}

// The eight cells follow the order of the header in write_html_report; a column added or moved
// here must change there too.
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
  if (!shows_actual_length(row)) {
    out += kEmDash;  // nothing received yet, or nothing known to be the row's
    out += "</td><td>";
  } else {
    append_decimal(out, row.actualLength);
    out += " B</td><td>";
  }
  // Tests for presence, not value: a measured latency of 0 is written as "0 us", and only a
  // missing one as a dash.
  if (const std::optional<std::uint64_t> latency = measured_latency(row)) {
    append_decimal(out, *latency);
    out += " us";
  } else {
    out += kEmDash;
  }
  out += "</td><td>";
  // The order matters: a row that spans a drop shows that even when it has a status, and a loss is
  // considered only without a status. A status of 0 is still present and gets formatted.
  if (row.spansKernelDrop) {
    out += kDropSpanName;  // its completion may be a later submission's, and so its status
  } else if (row.status) {
    out += format_status_code(*row.status);  // Windows and macOS codes in hex
  } else if (reads_lost(row)) {
    out += kLostStatusName;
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

std::string join_html_rows(ChunkedSpan<TransactionRow> rows, std::size_t limit) {
  std::string out;
  for (const TransactionRow& row : rows.first(std::min(rows.size(), limit))) append_html_row(out, row);
  return out;
}

namespace {

// An absent value and an empty one both show as a dash.
void append_cell(std::string& out, const std::optional<std::string>& value) {
  out += "<td>";
  if (value && !value->empty()) {
    append_escaped_html(out, *value);
  } else {
    out += "\u2014";
  }
  out += "</td>";
}

// A device as the window names it; one that has no name yet by where it
// sits, as the import names it, never by its internal key.
std::string device_name(const UsbDeviceSummary& device) {
  if (std::optional<std::string> name = device_display_name(device)) return std::move(*name);
  return located_device_name(device);
}

// The devices as the capture describes them, one row each.
void append_device_table(std::string& out, const std::vector<UsbDeviceSummary>& devices) {
  if (devices.empty()) return;
  out +=
      "<h2>USB Devices</h2><table><thead><tr><th>Device</th><th>VID:PID</th><th>Bus/Addr</th><th>Manufacturer</th>"
      "<th>Product</th><th>Serial</th><th>USB</th><th>Class</th><th>Speed</th><th>Interfaces</th></tr></thead><tbody>";
  for (const UsbDeviceSummary& device : devices) {
    out += "<tr><td>";
    append_escaped_html(out, device_name(device));
    out += "</td>";
    // Needs both halves: a device with only a vendor id gets a dash, not half a pair.
    append_cell(out, device.vid && device.pid ? std::optional<std::string>(*device.vid + ":" + *device.pid)
                                              : std::nullopt);
    append_cell(out, device.bus && device.address ? std::optional<std::string>(std::to_string(*device.bus) + "/" +
                                                                               std::to_string(*device.address))
                                                  : std::nullopt);
    append_cell(out, device.manufacturer);
    append_cell(out, device.product);
    append_cell(out, device.serial);
    append_cell(out, device.usbVersion);
    append_cell(out, device.deviceClass);
    append_cell(out, device.speed ? std::optional<std::string>(*device.speed + " Mbps") : std::nullopt);
    // Collected unescaped, since append_cell escapes the whole list once. An interface without a
    // number counts as 0, and class code 8 adds " 0x08", one digit per four bits.
    std::string interfaces;
    for (const UsbInterfaceSummary& interface : device.interfaces) {
      if (!interfaces.empty()) interfaces += ", ";
      interfaces += "#" + std::to_string(interface.number.value_or(0)) + " " + interface.className;
      if (interface.classCode) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        interfaces += " 0x";
        interfaces += kDigits[*interface.classCode >> 4];
        interfaces += kDigits[*interface.classCode & 0xF];
      }
    }
    append_cell(out, interfaces.empty() ? std::nullopt : std::optional<std::string>(interfaces));
    out += "</tr>";
  }
  out += "</tbody></table>";
}

}  // namespace

void write_html_report(const CaptureSession& session, ExportOutput& output) {
  const TransferStatistics& stats = session.snapshot.statistics;
  // Only an estimate to limit regrowth: 10 rows reserve 4608 bytes, and 1000 or more reserve
  // 258048.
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
  // Counts every row, also those past the table's limit: with 2500 rows this reads 2500 above a
  // table of 1000.
  append_decimal(out, static_cast<std::uint64_t>(session.rows.size()));
  out += "</strong> \u00b7 Packets: <strong>";
  append_decimal(out, stats.totalPackets);
  out += "</strong> \u00b7 Bytes: <strong>";
  append_decimal(out, stats.totalBytes);
  out += "</strong> \u00b7 Errors: <strong>";
  append_decimal(out, stats.errorCount);
  out += "</strong></p>";
  if (stats.droppedEvents > 0) {
    out += "<p><strong>";
    out += describe_dropped_events(stats.droppedEvents, session.rows);
    out += "</strong></p>";
  }
  append_device_table(out, session.snapshot.devices);
  out +=
      "<h2>Paired USB Transactions</h2><table><thead><tr><th>#</th><th>+Time</th><th>Endpoint</th>"
      "<th>Class</th><th>Len</th><th>Latency</th><th>Status</th><th>Summary</th></tr></thead><tbody>";
  for (const TransactionRow& row : session.rows.subspan(0, kHtmlRowLimit)) {
    append_html_row(out, row);
    // A failed hand-over ends the report without its closing tags; nothing is returned, so the
    // caller has to learn of it from output. Text after the last row, or the whole report when
    // there are no rows, stays in the buffer for the caller to finish or take.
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
