#include "backend/export/json_export.h"

#include <algorithm>
#include <cstring>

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
    bytes += 900 + row.summary.size() + row.payloadPreview.hex_size() + row.payloadPreview.ascii_size();
  }
  for (const auto& [id, payload] : session.payloads) bytes += 16 + id.size() + 3 * payload.size();
  return bytes;
}

// The first 16 bytes of an id, zero-padded, as two big-endian words: when
// these differ they order two ids as a byte-wise comparison would, without
// reaching into the map's scattered nodes.
struct SortKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint32_t entry = 0;
};

std::uint64_t big_endian_word(const char* bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

SortKey sort_key(std::string_view id, std::uint32_t entry) {
  char padded[16] = {};
  std::memcpy(padded, id.data(), std::min<std::size_t>(id.size(), sizeof padded));
  return {big_endian_word(padded), big_endian_word(padded + 8), entry};
}

}  // namespace

std::vector<PayloadHexEntry> collect_payloads_hex(const PayloadMap& payloads) {
  std::vector<PayloadHexEntry> entries;
  std::vector<SortKey> keys;
  entries.reserve(payloads.size());
  keys.reserve(payloads.size());
  for (const auto& [id, bytes] : payloads) {
    keys.push_back(sort_key(id, static_cast<std::uint32_t>(entries.size())));
    entries.push_back({id, std::span<const std::uint8_t>(bytes)});
  }
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return entries[a.entry].packetId < entries[b.entry].packetId;
  });
  std::vector<PayloadHexEntry> sorted;
  sorted.reserve(entries.size());
  for (const SortKey& key : keys) sorted.push_back(std::move(entries[key.entry]));
  return sorted;
}

namespace {

// Payload bytes written as hex between two hand-overs of the buffer.
constexpr std::size_t kHexPieceBytes = 256 * 1024;

}  // namespace

void write_json_export(const CaptureSession& session, ExportOutput& output) {
  output.reserve(estimated_size(session));
  std::string& out = output.text();
  JsonWriter w(out, JsonWriter::Style::Pretty);
  // The session view's lists (a million decoded events are most of a
  // gigabyte of text) are handed on as their records close, like the rows.
  w.on_close([](void* streamed) { (void)static_cast<ExportOutput*>(streamed)->drain(); }, &output);
  w.begin_object();
  w.key("sessionId");
  w.string_value(session.snapshot.sessionId);
  w.key("title");
  w.string_value(session.title);
  write_view_field_pretty(w, session.snapshot);
  // The rows of write_transactions_field_pretty, handed on as they are made.
  w.key("transactions");
  w.begin_array();
  for (const TransactionRow& row : session.rows) {
    write_transaction_row_json(w, row);
    if (!output.drain()) return;
  }
  w.end_array();
  w.key("packetCount");
  w.uint_value(session.records.size());
  w.key("payloadsHex");
  w.begin_object();
  const std::vector<PayloadHexEntry> entries = collect_payloads_hex(session.payloads);
  for (const PayloadHexEntry& entry : entries) {
    w.key(entry.packetId);
    // Hex digits and spaces need no escaping: written straight after the key.
    // In pieces, so that a large payload never sits whole in the buffer as
    // text three times its size; pieces are joined by the separating space.
    out += '"';
    for (std::size_t at = 0; at < entry.bytes.size(); at += kHexPieceBytes) {
      if (at > 0) out += ' ';
      append_payload_hex_preview(out, entry.bytes.subspan(at, std::min(kHexPieceBytes, entry.bytes.size() - at)));
      if (!output.drain()) return;
    }
    out += '"';
    if (!output.drain()) return;
  }
  w.end_object();
  w.end_object();
}

std::string render_json_export(const CaptureSession& session) {
  ExportOutput out;
  write_json_export(session, out);
  return out.take();
}

}  // namespace quillon
