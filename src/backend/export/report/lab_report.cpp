/*
 * Turns a recorded USB capture session into a PDF report. The sections are appended one after
 * another to a single ReportDocument passed by reference, and that document is then rendered to
 * bytes. Text bound for table cells and for the values of the key facts has its control characters
 * escaped on the way in. Characters the fonts lack are replaced later, in one pass over the
 * finished document, so that pass has to come after the last section and before rendering.
 */
#include "backend/export/report/lab_report.h"

#include <fmt/format.h>

#include <algorithm>

#include "domain/devices/device_descriptions.h"
#include "domain/frame_numbers.h"
#include "domain/transaction/kernel_drops.h"
#include "pdf-core/report/font.h"
#include "pdf-core/report/renderer.h"
#include "pdf-core/report/report_text.h"
#include "usb-core/records/capture.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/rfc3339.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {

namespace {

// These limits bound the rows a section can add, however long the capture is. Entries are taken
// from the front, in the order the session stores them.
constexpr std::size_t kMaxDevices = 8;
constexpr std::size_t kMaxDiagnostics = 60;
constexpr std::size_t kMaxTransfers = 40;
constexpr std::size_t kMaxNotableEvents = 30;
constexpr std::size_t kPayloadPreviewChars = 48;  // at most the first 16 bytes

using Rows = std::vector<std::vector<std::string>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A session's texts (notes, device strings, titles from a file) keep their
// line breaks, which a cell shows, and show every other control, separator
// or direction character as an escape rather than a blank or a missing glyph.
std::string session_text(std::string_view text) { return escape_control_characters(text, LineBreaks::Keep); }

// Rows arrive by value, so the escaping changes this function's own copy and not the caller's. The
// header is passed on as it is, because the callers here give fixed text for it.
void push_session_table(ReportDocument& doc, const std::vector<std::string>& header, Rows rows) {
  for (auto& row : rows) {
    for (std::string& cell : row) cell = session_text(cell);
  }
  push_table(doc, header, rows);
}

// Only the second half of a pair is escaped; the labels are literals written in push_key_facts.
void push_session_values(ReportDocument& doc, Pairs pairs) {
  for (auto& pair : pairs) pair.second = session_text(pair.second);
  push_key_values(doc, pairs);
}

// An end time that is absent is shown as "live". The counts of descriptors and decoded events come
// from the sizes of the session's own lists, while packets, bytes and errors are read from its
// statistics.
void push_key_facts(ReportDocument& doc, const CaptureSession& session, std::string_view generated_at) {
  const SessionView& view = session.snapshot;
  const TransferStatistics& stats = view.statistics;
  push_session_values(doc, {
                           {"Generated", std::string(generated_at)},
                           {"Session", view.sessionId},
                           {"Status", std::string(display_capture_status(view.state.status))},
                           {"Started", view.state.startedAt},
                           {"Ended", view.state.endedAt.value_or("live")},
                           {"Packets", std::to_string(stats.totalPackets)},
                           {"Bytes", std::to_string(stats.totalBytes)},
                           {"Errors", std::to_string(stats.errorCount)},
                           {"Throughput", fmt::format("{:.0f} bps", stats.throughputBps)},
                           {"Descriptors", std::to_string(view.descriptors.size())},
                           {"Decoded events", std::to_string(view.decodedEvents.size())},
                       });
  // The paragraph about dropped events appears only when the count is above zero, so a capture
  // without drops says nothing about them.
  if (stats.droppedEvents > 0) push_paragraph(doc, describe_dropped_events(stats.droppedEvents, session.rows));
}

void push_device_inventory(ReportDocument& doc, const SessionView& view) {
  push_heading(doc, "USB Device Inventory", 1);
  if (view.devices.empty()) {
    push_paragraph(doc, "No USB device metadata recorded.");
    return;
  }
  Rows rows;
  const std::size_t count = std::min(view.devices.size(), kMaxDevices);
  for (std::size_t i = 0; i < count; ++i) {
    // The seven cells come back in the column order of the header below. A change to the order or
    // number in describe_device_label needs the same change in that header.
    const auto cells = describe_device_label(view.devices[i]);
    rows.emplace_back(cells.begin(), cells.end());
  }
  push_session_table(doc, {"Device", "VID:PID", "Bus/Addr", "Manufacturer", "Serial", "Speed", "Class"}, rows);
  // count is never larger than the list, so the subtraction cannot wrap around. With 8 as the
  // limit, 9 devices give "… and 1 more device" and 11 give "… and 3 more devices"; 8 or fewer add
  // no line.
  if (const std::size_t left_out = view.devices.size() - count; left_out > 0) {
    push_paragraph(doc, fmt::format("\u2026 and {} more {}", left_out, left_out == 1 ? "device" : "devices"));
  }
}

// Either table is left out when its list is empty; the heading is written in both cases.
void push_statistics(ReportDocument& doc, const TransferStatistics& stats) {
  push_heading(doc, "Transfer & Endpoint Statistics", 1);
  if (!stats.transferTypes.empty()) {
    Rows rows;
    for (const auto& [type, count] : stats.transferTypes) rows.push_back({type, std::to_string(count)});
    push_session_table(doc, {"Transfer Type", "Packets"}, rows);
  }
  if (!stats.topEndpoints.empty()) {
    Rows rows;
    for (const auto& endpoint : stats.topEndpoints) {
      rows.push_back({endpoint.endpoint, std::to_string(endpoint.packets), std::to_string(endpoint.bytes)});
    }
    push_session_table(doc, {"Endpoint", "Packets", "Bytes"}, rows);
  }
}

// Each finding names its row, or its frame when no row holds it: findings
// of one URB address reused for several transfers read alike otherwise.
void push_diagnostics(ReportDocument& doc, const CaptureSession& session, ChunkedSpan<PreviewedTransfer> records) {
  const SessionView& view = session.snapshot;
  push_heading(doc, "Diagnostics & Failure Evidence", 1);
  if (view.diagnostics.empty()) {
    push_paragraph(doc, "No blocking USB protocol error detected.");
    return;
  }
  // A view into the session's list, not a copy, so the list must stay unchanged while the rows are
  // built. Taking the smaller of size and limit keeps first() within range for short lists.
  const std::span<const Diagnostic> shown =
      std::span(view.diagnostics).first(std::min(view.diagnostics.size(), kMaxDiagnostics));
  // Places are worked out for the shown findings only, and the loop pairs them by index: places[i]
  // belongs to shown[i].
  const std::vector<std::string> places = diagnostic_places(shown, view.metadata, session.rows, records);
  Rows rows;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Diagnostic& d = shown[i];
    // Confidence is stored as a fraction and printed as a whole percentage: 0.874 becomes 87.4 and
    // is shown as "87%".
    const float percent = d.confidence * 100.0f;
    rows.push_back({places[i], std::string(display_severity(d.severity)), fmt::format("{:.0f}%", percent), d.title,
                    d.evidence, d.possibleCause, d.suggestedAction});
  }
  push_session_table(doc, {"Row", "Severity", "Confidence", "Title", "Evidence", "Cause", "Suggested Fix"}, rows);
}

// The first bytes of a payload; one longer than that says it was cut and how
// long it is, as the window's length column writes it ("… 18 B").
std::string payload_cell(const PreviewedTransfer& record) {
  std::string hex = record.payloadPreview.hex();
  // Sixteen bytes written as two digits with a space between them take 16 * 3 - 1 = 47 characters
  // and are returned whole. Seventeen take 50 and go on to be cut.
  if (hex.size() <= kPayloadPreviewChars) return hex;
  // Cutting at 48 characters leaves the space after the sixteenth byte, which is then removed so
  // that only one space stands before the ellipsis.
  hex.resize(kPayloadPreviewChars);
  while (!hex.empty() && hex.back() == ' ') hex.pop_back();
  // Turns text length back into bytes: n bytes take 3n - 1 characters, so 53 characters give (53 +
  // 1) / 3 = 18. The larger of this and the captured length is printed, so the total is never
  // below what the preview itself holds.
  const std::uint64_t shown_bytes = (record.payloadPreview.hex_size() + 1) / 3;
  const std::uint64_t total = std::max<std::uint64_t>(record.transfer.capturedLength, shown_bytes);
  return fmt::format("{} \u2026 {} B", hex, total);
}

void push_transfers(ReportDocument& doc, const TextMap& metadata, ChunkedSpan<PreviewedTransfer> records) {
  push_heading(doc, "Key Captured Transfers", 1);
  if (records.empty()) {
    push_paragraph(doc, "No packet rows captured.");
    return;
  }
  Rows rows;
  const std::size_t count = std::min(records.size(), kMaxTransfers);
  for (std::size_t i = 0; i < count; ++i) {
    const UsbTransfer& t = records[i].transfer;
    // The temporary IdText lives until the end of this statement, so the view into it stays valid
    // while frame_label runs. A transfer without a status gets a blank cell, which keeps it apart
    // from a status of 0, printed as "0". The length column reads actual/requested.
    rows.push_back({frame_label(metadata, records, IdText(t.id).view()), t.endpointLabel.str(),
                    std::string(display_transfer_type(t.transferType)),
                    t.status ? std::to_string(*t.status) : std::string(),
                    fmt::format("{}/{}", t.actualLength, t.requestedLength), payload_cell(records[i])});
  }
  push_session_table(doc, {"Packet", "Endpoint", "Type", "Status", "Len", "Payload"}, rows);
}

// Rows are gathered before the heading is written, so a timeline with nothing above Info leaves no
// trace of this section in the report.
void push_notable_events(ReportDocument& doc, const SessionView& view) {
  Rows rows;
  for (const TimelineEvent& event : view.timeline) {
    // The limit counts the rows kept, not the events looked at: Info events are skipped without
    // using it up, and the scan stops once 30 others are found.
    if (rows.size() == kMaxNotableEvents) break;
    if (event.severity == DiagnosticSeverity::Info) continue;
    rows.push_back({event.timestamp, std::string(display_severity(event.severity)), event.label,
                    event.details.value_or("")});
  }
  if (rows.empty()) return;
  push_heading(doc, "Notable Bus Events", 1);
  push_session_table(doc, {"Time", "Severity", "Event", "Details"}, rows);
}

// Every text of the document, for changing in place.
template <class Visit>
void for_each_report_text(ReportDocument& doc, Visit&& visit) {
  // The visitor receives references to the stored strings and may rewrite them. Block kinds not
  // named below are passed over, so a new kind that carries text needs its own branch here to be
  // visited.
  visit(doc.title);
  for (ReportBlock& block : doc.blocks) {
    if (auto* heading = std::get_if<ReportHeading>(&block)) {
      visit(heading->text);
    } else if (auto* paragraph = std::get_if<ReportParagraph>(&block)) {
      visit(paragraph->text);
    } else if (auto* table = std::get_if<ReportTable>(&block)) {
      for (std::string& cell : table->header) visit(cell);
      for (auto& row : table->rows) {
        for (std::string& cell : row) visit(cell);
      }
    } else if (auto* list = std::get_if<ReportKeyValueList>(&block)) {
      for (auto& [label, value] : list->pairs) {
        visit(label);
        visit(value);
      }
    }
  }
}

// A session's texts may hold characters no report font has (an emoji, a
// direction override in a device name), which would fail the whole report:
// each is shown as U+FFFD, or as "?" when the fonts lack that too.
void replace_uncovered_characters(ReportDocument& doc) {
  // The characters are collected from the whole document and checked against the fonts once. When
  // nothing is missing, no text is decoded at all.
  const ReportCharSet missing = uncovered_report_chars(collect_report_characters(doc));
  if (missing.empty()) return;
  // The replacement is itself tested as a one-character set; an empty answer means the fonts cover
  // U+FFFD.
  const char32_t replacement = uncovered_report_chars({U'\uFFFD'}).empty() ? U'\uFFFD' : U'?';
  for_each_report_text(doc, [&](std::string& text) {
    std::u32string chars = decode_report_utf8(text);
    bool changed = false;
    for (char32_t& c : chars) {
      // Line breaks are kept even if they are reported as missing, because they split a cell into
      // lines and are not drawn as a glyph.
      if (c != U'\n' && missing.contains(c)) {
        c = replacement;
        changed = true;
      }
    }
    if (changed) text = encode_report_utf8(chars);
  });
}

}  // namespace

// The name falls back from the product text to the two ids joined by a colon, then to
// located_device_name. The ids and the location each need both of their halves: with only one
// present, the id cell shows a dash and the location cell stays blank.
std::array<std::string, 7> describe_device_label(const UsbDeviceSummary& device) {
  const bool has_ids = device.vid.has_value() && device.pid.has_value();
  const std::string ids = has_ids ? fmt::format("{}:{}", *device.vid, *device.pid) : std::string();
  std::string name;
  if (device.product) {
    name = *device.product;
  } else if (has_ids) {
    name = ids;
  } else {
    name = located_device_name(device);
  }
  const bool has_location = device.bus.has_value() && device.address.has_value();
  return {
      name,
      has_ids ? ids : std::string("\u2014"),
      has_location ? fmt::format("{}/{}", *device.bus, *device.address) : std::string(),
      device.manufacturer.value_or(""),
      device.serial.value_or(""),
      device.speed.value_or(""),
      device.deviceClass.value_or(""),
  };
}

// The order of these calls is the order of the sections in the report. The result still holds
// characters the fonts may lack; build_lab_report replaces them before it renders.
ReportDocument build_lab_report_document(const CaptureSession& session, ChunkedSpan<PreviewedTransfer> records,
                                         std::string_view generated_at) {
  ReportDocument doc = new_report("Quillon USB Lab Report");
  push_key_facts(doc, session, generated_at);
  push_device_inventory(doc, session.snapshot);
  push_statistics(doc, session.snapshot.statistics);
  push_diagnostics(doc, session, records);
  push_transfers(doc, session.snapshot.metadata, records);
  push_notable_events(doc, session.snapshot);
  return doc;
}

Result<std::vector<std::uint8_t>> build_lab_report(const CaptureSession& session,
                                                   ChunkedSpan<PreviewedTransfer> records,
                                                   std::string_view generated_at) {
  ReportDocument doc = build_lab_report_document(session, records, generated_at);
  replace_uncovered_characters(doc);
  // A failed render is passed on as an error carrying the renderer's text. On success the bytes
  // are moved out of the result instead of being copied.
  auto pdf = render_report_pdf(doc);
  if (!pdf) return make_error(pdf.error().text());
  return std::move(pdf).value();
}

// Stamps the report with the current time. The overload above takes the time as text from its
// caller and does not read the clock.
Result<std::vector<std::uint8_t>> build_lab_report(const CaptureSession& session,
                                                   ChunkedSpan<PreviewedTransfer> records) {
  return build_lab_report(session, records, format_now_rfc3339());
}

}  // namespace quillon
