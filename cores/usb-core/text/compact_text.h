#pragma once
// The timestamp and URB id of an event as records and rows hold them: eight
// bytes. The texts the capture converters write (an RFC 3339 time with six
// fraction digits, the lower-case hex of a request id) are kept as their
// number, with no allocation; any other text, as a loaded session may carry,
// is kept as a SharedText and given back byte for byte. A million events then
// hold no heap text for either field.
//
// Reads like the text it stands for: compares (equality and order) as that
// text, prints as it, and converts to a std::string. Copies are cheap; like
// SharedText it may move between threads. Same layout as CompactId.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "usb-core/text/compact_id.h"
#include "usb-core/text/shared_text.h"

namespace quillon {

// Room for the longest inline text, a timestamp of 27 characters.
struct CompactTextBuffer {
  char chars[32];
};

// `Form` says which texts are held as numbers:
//   static bool read(std::string_view text, std::int64_t& value);
//     true when `text` is exactly the rendering of `value`;
//   static std::size_t write(std::int64_t value, char* out);  // at most 32 chars
//   static constexpr bool kOrdersAsNumber;  // text order equals number order
template <typename Form>
class CompactText {
 public:
  using Buffer = CompactTextBuffer;

  CompactText() noexcept { ::new (storage_) SharedText(); }
  CompactText(std::string_view text) {
    ::new (storage_) SharedText();
    if (std::int64_t value = 0; Form::read(text, value) && fits(value)) {
      set_number(value);
    } else {
      *this->text() = SharedText(text);
    }
  }
  CompactText(const std::string& text) : CompactText(std::string_view(text)) {}
  CompactText(const char* text) : CompactText(text ? std::string_view(text) : std::string_view()) {}
  // Shares `text` when it is not held as a number.
  CompactText(const SharedText& text) {
    ::new (storage_) SharedText();
    if (std::int64_t value = 0; Form::read(text.view(), value) && fits(value)) {
      set_number(value);
    } else {
      *this->text() = text;
    }
  }
  // The text `Form::write` gives for `value`.
  static CompactText of_number(std::int64_t value) {
    CompactText out;
    if (fits(value)) {
      out.set_number(value);
    } else {
      Buffer buffer;
      *out.text() = SharedText(std::string_view(buffer.chars, Form::write(value, buffer.chars)));
    }
    return out;
  }

  CompactText(const CompactText& other) noexcept {
    if (other.is_number()) {
      std::memcpy(storage_, other.storage_, sizeof storage_);
    } else {
      ::new (storage_) SharedText(*other.text());
    }
  }
  CompactText(CompactText&& other) noexcept {
    // Either form moves as its bits; the source is left the empty text.
    std::memcpy(storage_, other.storage_, sizeof storage_);
    ::new (other.storage_) SharedText();
  }
  ~CompactText() { destroy(); }
  CompactText& operator=(const CompactText& other) noexcept {
    CompactText copy(other);
    swap(copy);
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    CompactText moved(std::move(other));
    swap(moved);
    return *this;
  }
  CompactText& operator=(std::string_view text) { return *this = CompactText(text); }
  CompactText& operator=(const std::string& text) { return *this = CompactText(text); }
  CompactText& operator=(const char* text) { return *this = CompactText(text); }
  CompactText& operator=(const SharedText& text) { return *this = CompactText(text); }

  void clear() noexcept { *this = CompactText(); }
  void swap(CompactText& other) noexcept {
    unsigned char held[sizeof storage_];
    std::memcpy(held, storage_, sizeof storage_);
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memcpy(other.storage_, held, sizeof storage_);
  }

  bool empty() const noexcept { return bits() == 0; }
  std::size_t size() const noexcept {
    Buffer buffer;
    return view(buffer).size();
  }
  // The number, when the text is held as one.
  std::optional<std::int64_t> number() const noexcept {
    if (!is_number()) return std::nullopt;
    return static_cast<std::int64_t>(bits()) >> 1;
  }

  // The text, written into `buffer` when it is held as a number; valid while
  // both `buffer` and this text live.
  std::string_view view(Buffer& buffer) const noexcept {
    if (!is_number()) return text()->view();
    return {buffer.chars, Form::write(*number(), buffer.chars)};
  }
  std::string str() const {
    Buffer buffer;
    return std::string(view(buffer));
  }
  operator std::string() const { return str(); }
  void append_to(std::string& out) const {
    Buffer buffer;
    out.append(view(buffer));
  }
  // Equal texts hash alike whichever form holds them (a number's text is never
  // held as text), so the hash may come from the bits of a number.
  std::size_t hash() const noexcept {
    if (is_number()) {
      // A full mix: ids that are kernel addresses differ only in a few middle bits.
      std::uint64_t x = bits();
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
      return static_cast<std::size_t>(x ^ (x >> 31));
    }
    return std::hash<std::string_view>{}(text()->view());
  }

  friend bool operator==(const CompactText& a, const CompactText& b) noexcept {
    if (a.bits() == b.bits()) return true;
    // A text never spells a number (the constructors keep those as numbers),
    // so only two texts can be equal with different bits.
    if (a.is_number() || b.is_number()) return false;
    return *a.text() == *b.text();
  }
  friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept {
    if constexpr (Form::kOrdersAsNumber) {
      if (a.is_number() && b.is_number()) return *a.number() <=> *b.number();
    }
    Buffer x, y;
    return a.view(x) <=> b.view(y);
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CompactText> && std::convertible_to<const T&, std::string_view>)
  friend bool operator==(const CompactText& a, const T& b) noexcept {
    Buffer x;
    return a.view(x) == std::string_view(b);
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CompactText> && std::convertible_to<const T&, std::string_view>)
  friend std::strong_ordering operator<=>(const CompactText& a, const T& b) noexcept {
    Buffer x;
    return a.view(x) <=> std::string_view(b);
  }

 private:
  // The storage holds either a live SharedText (its block pointer, 16-byte
  // aligned, so bit 0 is clear; 0 for the empty text) or, with bit 0 set, a
  // number in bits 1-63.
  static constexpr std::uint64_t kNumberTag = 1;

  static bool fits(std::int64_t value) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 1) >> 1 == value;
  }
  std::uint64_t bits() const noexcept {
    std::uint64_t out;
    std::memcpy(&out, storage_, sizeof out);
    return out;
  }
  bool is_number() const noexcept { return (bits() & kNumberTag) != 0; }
  // Called only while the storage holds the empty text, which owns nothing.
  void set_number(std::int64_t value) noexcept {
    const std::uint64_t b = static_cast<std::uint64_t>(value) << 1 | kNumberTag;
    std::memcpy(storage_, &b, sizeof b);
  }
  SharedText* text() noexcept { return std::launder(reinterpret_cast<SharedText*>(storage_)); }
  const SharedText* text() const noexcept { return std::launder(reinterpret_cast<const SharedText*>(storage_)); }
  void destroy() noexcept {
    if (!is_number()) text()->~SharedText();
  }

  static_assert(sizeof(SharedText) == sizeof(std::uint64_t));
  alignas(std::uint64_t) unsigned char storage_[sizeof(std::uint64_t)];
};

// "2026-01-01T00:00:00.000123Z" as microseconds since the epoch: exactly the
// form format_rfc3339_micros writes.
struct TimestampForm {
  static bool read(std::string_view text, std::int64_t& micros) noexcept;
  static std::size_t write(std::int64_t micros, char* out) noexcept;
  static constexpr bool kOrdersAsNumber = true;  // fixed width, years 0000-9999
};

// The request id in lower-case hex without leading zeros, as the converters
// write it; held inline when its top two bits agree (small ids and kernel
// addresses both do).
struct UrbIdForm {
  static bool read(std::string_view text, std::int64_t& id) noexcept;
  static std::size_t write(std::int64_t id, char* out) noexcept;
  static constexpr bool kOrdersAsNumber = false;  // "10" sorts before "9"
};

using CompactTimestamp = CompactText<TimestampForm>;
using CompactUrbId = CompactText<UrbIdForm>;

// The time converters stamp on a record of `seconds` and `micros`: the same
// instant as format_rfc3339_micros(seconds, micros) writes.
CompactTimestamp timestamp_of(std::int64_t seconds, std::int64_t micros);
// Microseconds since the epoch of `timestamp`; parse_rfc3339_micros of its text.
std::optional<std::int64_t> timestamp_micros(const CompactTimestamp& timestamp);
// The request id as the converters write it.
CompactUrbId urb_id_of(std::uint64_t id);

std::ostream& operator<<(std::ostream& out, const CompactTimestamp& text);
std::ostream& operator<<(std::ostream& out, const CompactUrbId& text);

// The eight-byte texts whose characters may be made on the spot, into their
// own Buffer type.
template <class T>
concept MadeText = std::same_as<T, CompactId> || std::same_as<T, CompactTimestamp> || std::same_as<T, CompactUrbId>;

}  // namespace quillon

template <typename Form>
struct std::hash<quillon::CompactText<Form>> {
  std::size_t operator()(const quillon::CompactText<Form>& text) const noexcept { return text.hash(); }
};
