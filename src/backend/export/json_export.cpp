#include "backend/export/json_export.h"

#include <algorithm>

#include "backend/export/output_buffer.h"
#include "domain/records/session_view_json.h"
#include "domain/transaction/transaction_json.h"
#include "usb-core/json/writer.h"
#include "usb-core/text/payload_text.h"

namespace quillon {
namespace {

// Close to the final size for the rows and payloads, which make up nearly all
// of a large export: the pretty form of a row is about 900 bytes of keys,
// indentation and numbers plus its texts, and a payload takes three hex
// characters per byte.
std::size_t estimated_size(const CaptureSession& session) {
  std::size_t bytes = 16 * 1024;
  for (const TransactionRow& row : session.rows) {
    bytes += 900 + row.summary.size() + row.payloadPreviewHex.size() + row.payloadPreviewAscii.size();
  }
  for (const auto& [id, payload] : session.payloads) bytes += 16 + id.size() + 3 * payload.size();
  return bytes;
}

}  // namespace

std::vector<PayloadHexEntry> collect_payloads_hex(const PayloadMap& payloads) {
  std::vector<PayloadHexEntry> entries;
  entries.reserve(payloads.size());
  for (const auto& [id, bytes] : payloads) entries.push_back({id, format_payload_hex_preview(bytes)});
  std::sort(entries.begin(), entries.end(),
            [](const PayloadHexEntry& a, const PayloadHexEntry& b) { return a.packetId < b.packetId; });
  return entries;
}

std::string render_json_export(const CaptureSession& session) {
  std::string out;
  reserve_output(out, estimated_size(session));
  JsonWriter w(out, JsonWriter::Style::Pretty);
  w.begin_object();
  w.key("sessionId");
  w.string_value(session.snapshot.sessionId);
  w.key("title");
  w.string_value(session.title);
  write_view_field_pretty(w, session.snapshot);
  write_transactions_field_pretty(w, "transactions", session.rows);
  w.key("packetCount");
  w.uint_value(session.records.size());
  w.key("payloadsHex");
  w.begin_object();
  for (const PayloadHexEntry& entry : collect_payloads_hex(session.payloads)) {
    w.key(entry.packetId);
    w.string_value(entry.hex);
  }
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace quillon
