/*
 * Converts ids between their text and the eight-byte storage. The text constructor looks for a
 * known prefix followed by canonical digits and passes the parsed number to numbered(), which
 * packs it with the prefix index and a tag bit; other text becomes a SharedText. Reading goes back
 * through view(), which str(), append_to() and the stream operator share.
 */
#include "usb-core/text/compact_id.h"

#include <array>
#include <ostream>

namespace quillon {
namespace {

// Indexed by IdPrefix, so the order must match the enum.
constexpr std::array<std::string_view, 4> kPrefixes{"packet-", "payload-", "tx-", "ev-"};

// The digits of `number`, written backwards from `end`; returns where they start.
char* write_digits(char* end, std::uint64_t number) noexcept {
  // Tests after the first digit, so that 0 is still written as "0".
  do {
    *--end = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return end;
}

std::size_t digit_count(std::uint64_t number) noexcept {
  std::size_t n = 1;
  while (number >= 10) {
    number /= 10;
    ++n;
  }
  return n;
}

}  // namespace

CompactId::CompactId(std::string_view text) {
  ::new (storage_) SharedText();
  for (std::size_t p = 0; p < kPrefixes.size(); ++p) {
    const std::string_view prefix = kPrefixes[p];
    // A bare prefix with no digits after it stays a text.
    if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = text.substr(prefix.size());
    // Only the canonical spelling is a number: "packet-07" stays a text.
    if (digits.size() > 18 || (digits.size() > 1 && digits[0] == '0')) break;
    std::uint64_t number = 0;
    bool all_digits = true;
    for (char c : digits) {
      all_digits = all_digits && c >= '0' && c <= '9';
      // A non-digit may wrap this unsigned sum, but all_digits then discards it; 18 digits cannot
      // overflow.
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!all_digits) break;
    *this = numbered(static_cast<IdPrefix>(p), number);
    return;
  }
  assign_text(text);
}

void CompactId::assign_text(std::string_view chars) { *text() = SharedText(chars); }

CompactId CompactId::numbered(IdPrefix prefix, std::uint64_t number) {
  CompactId out;
  if (number > kMaxNumber || static_cast<std::size_t>(prefix) >= kPrefixes.size()) {
    // Beyond the numbered form: kept as its text.
    Buffer buffer;
    // A 64-bit number has at most 20 digits, which the 32 characters hold.
    char* end = buffer.chars + sizeof buffer.chars;
    char* start = write_digits(end, number);
    std::string text(kPrefixes[static_cast<std::size_t>(prefix) % kPrefixes.size()]);
    text.append(start, end);
    out.assign_text(text);
    return out;
  }
  // `out` holds the empty text, which owns nothing: its bits can be overwritten.
  const std::uint64_t bits = kNumberTag | static_cast<std::uint64_t>(prefix) << 1 | number << 4;
  // "tx-3" has prefix index 2 and is stored as 1 | 2 << 1 | 3 << 4 = 0x35.
  std::memcpy(out.storage_, &bits, sizeof bits);
  return out;
}

std::string_view CompactId::view(Buffer& buffer) const noexcept {
  if (!is_number()) return text()->view();
  const std::uint64_t b = bits();
  // Index 7, the absent state, lies past the table, so an absent id must not be viewed.
  const std::string_view prefix = kPrefixes[(b >> 1) & 7];
  char* end = buffer.chars + sizeof buffer.chars;
  // The digits end at the buffer's end and the prefix goes in front, at most 8 + 18 characters.
  char* start = write_digits(end, b >> 4) - prefix.size();
  std::memcpy(start, prefix.data(), prefix.size());
  return {start, static_cast<std::size_t>(end - start)};
}

std::size_t CompactId::number_text_size() const noexcept {
  const std::uint64_t b = bits();
  // Must agree with the length view() yields: "packet-12" gives 7 + 2 = 9.
  return kPrefixes[(b >> 1) & 7].size() + digit_count(b >> 4);
}

std::string CompactId::str() const {
  Buffer buffer;
  return std::string(view(buffer));
}

void CompactId::append_to(std::string& out) const {
  Buffer buffer;
  out.append(view(buffer));
}

std::optional<std::uint64_t> CompactId::number_of(IdPrefix prefix) const noexcept {
  const std::uint64_t b = bits();
  // A text's bits are a pointer, so is_number() has to hold before the prefix bits mean anything.
  if (!is_number() || ((b >> 1) & 7) != static_cast<std::uint64_t>(prefix)) return std::nullopt;
  return b >> 4;
}

std::ostream& operator<<(std::ostream& out, const CompactId& id) {
  CompactId::Buffer buffer;
  return out << id.view(buffer);
}

}  // namespace quillon
