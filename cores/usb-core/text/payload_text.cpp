/*
 * Turns payload bytes into hex text, ASCII text and a multi-line hex dump. The write forms do the
 * work at a raw pointer, the append forms grow a string and write into it, and the format forms
 * append to an empty string. The dump builds its lines from the append forms, so its two columns
 * follow the same rules as the previews.
 */
#include "usb-core/text/payload_text.h"

#include <algorithm>

namespace quillon {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kDumpBytesPerLine = 16;
constexpr std::size_t kDumpHexWidth = kDumpBytesPerLine * 3 - 1;  // 47

// At least eight digits, more only for offsets past 4 GiB.
void append_offset(std::string& out, std::uint64_t offset) {
  // Shift of the leading digit: 28 gives eight digits, and offset 0x100000000 moves it to 32 for a
  // ninth. The bound of 60 keeps the shifts below the 64-bit width.
  int top = 28;
  while (top < 60 && (offset >> (top + 4)) != 0) top += 4;
  for (int shift = top; shift >= 0; shift -= 4) out.push_back(kHexDigits[(offset >> shift) & 0x0F]);
}

}  // namespace

char* write_payload_hex_preview(char* out, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) *out++ = ' ';
    *out++ = kHexDigits[bytes[i] >> 4];
    *out++ = kHexDigits[bytes[i] & 0x0F];
  }
  return out;
}

char* write_payload_ascii_preview(char* out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) *out++ = ascii_preview_char(b);
  return out;
}

void append_payload_hex_preview(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  // The string must have its final size first, as the write form stores straight into it: 3 bytes
  // add 8 characters, none add 0.
  out.resize(start + payload_hex_preview_size(bytes.size()));
  write_payload_hex_preview(out.data() + start, bytes);
}

void append_payload_ascii_preview(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  out.resize(start + bytes.size());
  write_payload_ascii_preview(out.data() + start, bytes);
}

std::string format_payload_hex_preview(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_payload_hex_preview(out, bytes);
  return out;
}

std::string format_payload_ascii_preview(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_payload_ascii_preview(out, bytes);
  return out;
}

std::string format_hex_dump_lines(std::span<const std::uint8_t> bytes) {
  std::string out;
  if (bytes.empty()) return out;
  // Rounds up: 20 bytes give (20 + 15) / 16 = 2 lines.
  const std::size_t lines = (bytes.size() + kDumpBytesPerLine - 1) / kDumpBytesPerLine;
  // offset (8) + 2 + hex (47) + 2 + ascii (16) + line feed
  out.reserve(lines * (8 + 2 + kDumpHexWidth + 2 + kDumpBytesPerLine + 1));
  for (std::size_t line = 0; line < lines; ++line) {
    const std::size_t offset = line * kDumpBytesPerLine;
    const auto chunk = bytes.subspan(offset, std::min(kDumpBytesPerLine, bytes.size() - offset));
    if (line != 0) out.push_back('\n');
    append_offset(out, offset);
    out.append(2, ' ');
    const std::size_t hex_start = out.size();
    append_payload_hex_preview(out, chunk);
    // Pads a short last line so the ASCII columns line up: 4 bytes take 11 characters and get 36
    // spaces.
    out.append(kDumpHexWidth - (out.size() - hex_start), ' ');
    out.append(2, ' ');
    append_payload_ascii_preview(out, chunk);
  }
  return out;
}

}  // namespace quillon
