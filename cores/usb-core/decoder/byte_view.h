#pragma once
// Bounds-checked little-endian reads over captured bytes. Every read names
// its offset and returns 0 when the bytes are not there, so a decoder that
// checks lengths first never touches memory past the end of the payload.
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillon {

using ByteView = std::span<const std::uint8_t>;

inline std::uint8_t byte_at(ByteView data, std::size_t offset) {
  return offset < data.size() ? data[offset] : 0;
}

inline std::uint16_t read_le16(ByteView data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < 2) return 0;
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline std::uint32_t read_le32(ByteView data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < 4) return 0;
  return static_cast<std::uint32_t>(data[offset]) |
         (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(data[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(data[offset + 3]) << 24);
}

inline bool starts_with_bytes(ByteView data, const char* magic, std::size_t n) {
  if (data.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (data[i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

}  // namespace quillon
