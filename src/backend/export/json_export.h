#pragma once
// The JSON export: the whole session as one pretty object streamed through
// the records' JSON writer, so numbers and escapes match the records' own form.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/export/output_buffer.h"
#include "domain/capture_session.h"

namespace quillon {

// One member of "payloadsHex": the packet id and the bytes written as hex.
struct PayloadHexEntry {
  std::string packetId;
  std::span<const std::uint8_t> bytes;  // every byte is written, "01 ab 7f"
};

// The members of "payloadsHex", ordered by packet id compared byte by byte
// (so "packet-10" comes before "packet-2").
std::vector<PayloadHexEntry> collect_payloads_hex(const PayloadMap& payloads);

// Members, in order: sessionId, title, view, transactions, packetCount (URB
// events, not rows) and payloadsHex. No line feed after the closing brace.
std::string render_json_export(const CaptureSession& session);
// The same text streamed into `out`.
void write_json_export(const CaptureSession& session, ExportOutput& out);

}  // namespace quillon
