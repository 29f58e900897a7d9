#pragma once
// Payload bytes as the texts the trace, the inspector and the exports show.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillon {

// "01 ab 7f": two lowercase digits per byte, single spaces between.
std::string format_payload_hex_preview(std::span<const std::uint8_t> bytes);

// One character per byte: 0x20..0x7E as themselves, everything else ".".
std::string format_payload_ascii_preview(std::span<const std::uint8_t> bytes);

// 16 bytes per line: "00000010  01 02 ...<padded to 47>  ascii", lines joined
// by "\n" with no trailing line feed. Empty input gives "".
std::string format_hex_dump_lines(std::span<const std::uint8_t> bytes);

// Appending forms of the previews, for callers that reuse one buffer.
void append_payload_hex_preview(std::string& out, std::span<const std::uint8_t> bytes);
void append_payload_ascii_preview(std::string& out, std::span<const std::uint8_t> bytes);

// In-place forms: write the preview of `bytes` at `out`, which has room for
// payload_hex_preview_size(bytes.size()) or bytes.size() characters, and return
// the end of what was written.
constexpr std::size_t payload_hex_preview_size(std::size_t byte_count) {
  return byte_count == 0 ? 0 : byte_count * 3 - 1;
}
char* write_payload_hex_preview(char* out, std::span<const std::uint8_t> bytes);
char* write_payload_ascii_preview(char* out, std::span<const std::uint8_t> bytes);

inline char ascii_preview_char(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.'; }

}  // namespace quillon
