#pragma once
// The CSV table of a session's paired transactions: one header line, then one
// line per row, line feeds only. The text columns (endpoint, class, summary)
// are quoted; one that begins like a formula starts with an apostrophe.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backend/export/output_buffer.h"
#include "domain/capture_session.h"

namespace quillon {

// The last column names the row's device: "Product (vid:pid)" when the
// capture says, else its key.
inline constexpr std::string_view kCsvHeader =
    "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex,device";
// Payload bytes shown per CSV row.
inline constexpr std::size_t kCsvPayloadByteLimit = 128;

// The first `limit` bytes as lowercase hexadecimal pairs with no separator.
std::string format_hex_limited(std::span<const std::uint8_t> bytes, std::size_t limit);

// The table streamed into `out`; render_csv_export keeps it in memory.
void write_csv_export(const CaptureSession& session, ExportOutput& out);
std::string render_csv_export(const CaptureSession& session);

}  // namespace quillon
