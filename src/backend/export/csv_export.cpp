#include "backend/export/csv_export.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "backend/export/output_buffer.h"
#include "domain/devices/device_descriptions.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

char* put_hex(char* p, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    *p++ = kHexDigits[b >> 4];
    *p++ = kHexDigits[b & 0x0F];
  }
  return p;
}

char* put_text(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// A cell a spreadsheet would take for a formula: one that begins with
// "=", "+", "-", "@", a tab or a carriage return (OWASP's list).
bool looks_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return true;
    default: return false;
  }
}

// A text field between double quotes, every quote inside doubled (RFC 4180),
// so that a comma, a quote or a line break in it stays inside the field. A
// field that would read as a formula gets a leading apostrophe, so that a
// session's texts never run in the spreadsheet that opens the table.
char* put_quoted(char* p, std::string_view text) {
  *p++ = '"';
  if (looks_like_formula(text)) *p++ = '\'';
  std::size_t from = 0;
  for (std::size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', q + 1)) {
    p = put_text(p, text.substr(from, q + 1 - from));
    *p++ = '"';
    from = q + 1;
  }
  p = put_text(p, text.substr(from));
  *p++ = '"';
  return p;
}

// Room for the numbers: seq and lengths (20 digits each), relMs in fixed
// form (up to 309 integer digits, a point and 3 decimals), status (11) and
// the nine separators and the line feed.
constexpr std::size_t kNumberRoom = 20 + 314 + 20 + 20 + 11 + 10;

// Writes one row at the end of `out`. The line is written straight into
// room made for its longest form, then trimmed: one size change per row
// rather than one append per field.
void append_row(std::string& out, const TransactionRow& row, std::span<const std::uint8_t> payload,
                std::string_view device) {
  payload = payload.first(std::min(payload.size(), kCsvPayloadByteLimit));
  // A quoted field may hold line breaks and tabs, no other control character.
  std::string scratch[4];
  const std::string_view label = escaped_controls_view(row.endpointLabel, scratch[0], LineBreaks::Keep);
  const std::string_view badge = escaped_controls_view(row.badge, scratch[1], LineBreaks::Keep);
  const std::string_view summary = escaped_controls_view(row.summary, scratch[2], LineBreaks::Keep);
  device = escaped_controls_view(device, scratch[3], LineBreaks::Keep);
  const std::size_t start = out.size();
  out.resize(start + kNumberRoom + 2 * label.size() + 3 + 2 * badge.size() + 3 + 2 * summary.size() + 3 +
             2 * payload.size() + 1 + 2 * device.size() + 3);
  char* p = out.data() + start;
  char* const end = out.data() + out.size();
  p = std::to_chars(p, end, row.seq).ptr;
  *p++ = ',';
  p = std::to_chars(p, end, row.relMs, std::chars_format::fixed, 3).ptr;
  *p++ = ',';
  p = put_quoted(p, label);
  *p++ = ',';
  p = put_quoted(p, badge);
  *p++ = ',';
  if (shows_actual_length(row)) p = std::to_chars(p, end, row.actualLength).ptr;
  *p++ = ',';
  if (const std::optional<std::uint64_t> latency = measured_latency(row)) p = std::to_chars(p, end, *latency).ptr;
  *p++ = ',';
  if (row.spansKernelDrop) {
    // Its completion may be a later submission's: its status is not the row's.
    p = std::copy(kDropSpanName.begin(), kDropSpanName.end(), p);
  } else if (row.status) {
    p = std::to_chars(p, end, *row.status).ptr;
  } else if (reads_lost(row)) {
    p = std::copy(kLostStatusName.begin(), kLostStatusName.end(), p);
  }
  *p++ = ',';
  p = put_quoted(p, summary);
  *p++ = ',';
  p = put_hex(p, payload);
  *p++ = ',';
  p = put_quoted(p, device);
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace

std::string format_hex_limited(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string out(2 * std::min(bytes.size(), limit), '\0');
  put_hex(out.data(), bytes.first(std::min(bytes.size(), limit)));
  return out;
}

void write_csv_export(const CaptureSession& session, ExportOutput& output) {
  // Room for a typical row with a full payload column; reserved room that is
  // never written costs nothing.
  output.reserve(kCsvHeader.size() + 1 + session.rows.size() * 400);
  std::string& out = output.text();
  out.append(kCsvHeader);
  out += '\n';
  // Rows of one device come in runs: its name is looked up once per run.
  std::map<std::string, std::string, std::less<>> names;
  for (const UsbDeviceSummary& device : session.snapshot.devices) {
    names.emplace(device.key, device_display_name(device).value_or(device.key));
  }
  const char* last_key = nullptr;
  std::string_view device;
  for (const TransactionRow& row : session.rows) {
    if (row.deviceKey.data() != last_key) {
      last_key = row.deviceKey.data();
      auto it = names.find(row.deviceKey.view());
      device = it != names.end() ? std::string_view(it->second) : row.deviceKey.view();
    }
    append_row(out, row, find_transaction_payload(row, session.payloads), device);
    if (!output.drain()) return;
  }
}

std::string render_csv_export(const CaptureSession& session) {
  ExportOutput out;
  write_csv_export(session, out);
  return out.take();
}

}  // namespace quillon
