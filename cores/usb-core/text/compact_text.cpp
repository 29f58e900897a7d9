/*
 * Converts timestamps and request ids between their text and the 64-bit number that stands for it.
 * The two Form types supply the read and write that CompactText calls, and read may accept only
 * the spelling that write produces, or a stored text would come back changed. The free functions
 * build values from numbers, recover the instant of a timestamp, and print through a buffer on the
 * stack.
 */
#include "usb-core/text/compact_text.h"

#include <charconv>
#include <ostream>

#include "usb-core/text/rfc3339.h"

namespace quillon {

bool TimestampForm::read(std::string_view text, std::int64_t& micros) noexcept {
  const std::optional<std::int64_t> value = parse_formatted_rfc3339_micros(text);
  if (!value) return false;
  micros = *value;
  return true;
}

std::size_t TimestampForm::write(std::int64_t micros, char* out) noexcept {
  return format_rfc3339_unix_micros(out, micros);
}

bool UrbIdForm::read(std::string_view text, std::int64_t& id) noexcept {
  // Sixteen hex digits fill 64 bits. A leading zero is refused because write would drop it, though
  // "0" alone is valid.
  if (text.empty() || text.size() > 16 || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    // Each digit moves the earlier ones up four bits: "1f" gives 1, then 1 << 4 | 15 = 31.
    value = value << 4 | digit;
  }
  id = static_cast<std::int64_t>(value);
  return true;
}

std::size_t UrbIdForm::write(std::int64_t id, char* out) noexcept {
  // Unsigned, so that an id with its top bit set is written as plain hex without a minus sign. No
  // terminator is added.
  const auto end = std::to_chars(out, out + 16, static_cast<std::uint64_t>(id), 16).ptr;
  return static_cast<std::size_t>(end - out);
}

CompactTimestamp timestamp_of(std::int64_t seconds, std::int64_t micros) {
  return CompactTimestamp::of_number(rfc3339_instant_micros(seconds, micros));
}

std::optional<std::int64_t> timestamp_micros(const CompactTimestamp& timestamp) {
  // A held number is already the instant; other spellings, such as one with an offset, must be
  // parsed.
  if (const std::optional<std::int64_t> micros = timestamp.number()) return micros;
  CompactTextBuffer buffer;
  return parse_rfc3339_micros(timestamp.view(buffer));
}

CompactUrbId urb_id_of(std::uint64_t id) { return CompactUrbId::of_number(static_cast<std::int64_t>(id)); }

std::ostream& operator<<(std::ostream& out, const CompactTimestamp& text) {
  CompactTextBuffer buffer;
  return out << text.view(buffer);
}

std::ostream& operator<<(std::ostream& out, const CompactUrbId& text) {
  CompactTextBuffer buffer;
  return out << text.view(buffer);
}

}  // namespace quillon
