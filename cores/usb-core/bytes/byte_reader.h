#pragma once
// Bounds-checked reads of integers from outside bytes (capture files, link-type
// headers). Every read checks the range first and copies the bytes; nothing is
// ever cast from the buffer. Offsets and lengths are 64-bit so that an offset
// plus a length read from a file cannot wrap around.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace quillon {

enum class ByteOrder : std::uint8_t { little, big };

using ByteSpan = std::span<const std::uint8_t>;

// True when `count` bytes starting at `offset` lie inside `bytes`.
inline bool has_range(ByteSpan bytes, std::uint64_t offset, std::uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

// The bytes [offset, offset + count), or nothing when the range is not inside.
inline std::optional<ByteSpan> slice_bytes(ByteSpan bytes, std::uint64_t offset, std::uint64_t count) {
  if (!has_range(bytes, offset, count)) return std::nullopt;
  return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

namespace detail {
template <class T>
inline T load_integer(const std::uint8_t* p, ByteOrder order) {
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, p, sizeof(T));
  T value = 0;
  if (order == ByteOrder::little) {
    for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | raw[i]);
  } else {
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | raw[i]);
  }
  return value;
}
}  // namespace detail

inline std::optional<std::uint8_t> read_u8(ByteSpan bytes, std::uint64_t offset) {
  if (!has_range(bytes, offset, 1)) return std::nullopt;
  return bytes[static_cast<std::size_t>(offset)];
}

inline std::optional<std::uint16_t> read_u16(ByteSpan bytes, std::uint64_t offset,
                                             ByteOrder order = ByteOrder::little) {
  if (!has_range(bytes, offset, 2)) return std::nullopt;
  return detail::load_integer<std::uint16_t>(bytes.data() + offset, order);
}

inline std::optional<std::uint32_t> read_u32(ByteSpan bytes, std::uint64_t offset,
                                             ByteOrder order = ByteOrder::little) {
  if (!has_range(bytes, offset, 4)) return std::nullopt;
  return detail::load_integer<std::uint32_t>(bytes.data() + offset, order);
}

inline std::optional<std::uint64_t> read_u64(ByteSpan bytes, std::uint64_t offset,
                                             ByteOrder order = ByteOrder::little) {
  if (!has_range(bytes, offset, 8)) return std::nullopt;
  return detail::load_integer<std::uint64_t>(bytes.data() + offset, order);
}

inline std::optional<std::int32_t> read_i32(ByteSpan bytes, std::uint64_t offset,
                                            ByteOrder order = ByteOrder::little) {
  auto raw = read_u32(bytes, offset, order);
  if (!raw) return std::nullopt;
  return static_cast<std::int32_t>(*raw);
}

// Rounds a length up to the next multiple of 4 (pcapng padding) without overflow
// for any 32-bit input.
inline std::uint64_t pad_to_4(std::uint64_t length) { return (length + 3) & ~std::uint64_t{3}; }

}  // namespace quillon
