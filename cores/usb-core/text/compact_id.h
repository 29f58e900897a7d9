#pragma once
// An id text as the records and rows of a session hold it: eight bytes. The
// ids the capture paths hand out ("packet-12", "payload-12", "tx-3", "ev-4") are kept
// as their prefix and number, with no allocation; any other text is kept as a
// SharedText. A million events then carry their ids in their own eight bytes
// instead of a 32-byte string each.
//
// Reads like the text it stands for: compares (equality and order) as that
// text, prints as it, and converts to a std::string. Copies are cheap; like
// SharedText it may move between threads.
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

#include "usb-core/text/shared_text.h"

namespace quillon {

// The prefixes whose numbered ids are held as numbers. Append only: the
// index is part of the in-memory form, never of a file.
enum class IdPrefix : std::uint8_t { Packet, Payload, Transaction, DecodedEvent };

class CompactId {
 public:
  // Room for the longest numbered id: a prefix and up to 18 digits.
  struct Buffer {
    char chars[32];
  };

  CompactId() noexcept { ::new (storage_) SharedText(); }
  CompactId(std::string_view text);
  CompactId(const std::string& text) : CompactId(std::string_view(text)) {}
  CompactId(const char* text) : CompactId(text ? std::string_view(text) : std::string_view()) {}
  // "<prefix><number>" without a text in between.
  static CompactId numbered(IdPrefix prefix, std::uint64_t number);

  CompactId(const CompactId& other) noexcept {
    if (other.is_number()) {
      std::memcpy(storage_, other.storage_, sizeof storage_);
    } else {
      ::new (storage_) SharedText(*other.text());
    }
  }
  CompactId(CompactId&& other) noexcept {
    // Either form moves as its bits; the source is left the empty text.
    std::memcpy(storage_, other.storage_, sizeof storage_);
    ::new (other.storage_) SharedText();
  }
  ~CompactId() { destroy(); }
  CompactId& operator=(const CompactId& other) noexcept {
    CompactId copy(other);
    swap(copy);
    return *this;
  }
  CompactId& operator=(CompactId&& other) noexcept {
    CompactId moved(std::move(other));
    swap(moved);
    return *this;
  }
  CompactId& operator=(std::string_view text) { return *this = CompactId(text); }
  CompactId& operator=(const std::string& text) { return *this = CompactId(text); }
  CompactId& operator=(const char* text) { return *this = CompactId(text); }

  // Both forms are plain bits once alive: a SharedText is its block pointer.
  void clear() noexcept { *this = CompactId(); }

  void swap(CompactId& other) noexcept {
    unsigned char held[sizeof storage_];
    std::memcpy(held, storage_, sizeof storage_);
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memcpy(other.storage_, held, sizeof storage_);
  }

  bool empty() const noexcept { return bits() == 0; }
  std::size_t size() const noexcept { return is_number() ? number_text_size() : text()->size(); }

  // The text, written into `buffer` when it is a numbered id; valid while
  // both `buffer` and this id live.
  std::string_view view(Buffer& buffer) const noexcept;
  std::string str() const;
  operator std::string() const { return str(); }
  void append_to(std::string& out) const;

  // The number of a "<prefix><number>" id, when this is one.
  std::optional<std::uint64_t> number_of(IdPrefix prefix) const noexcept;

  friend bool operator==(const CompactId& a, const CompactId& b) noexcept {
    if (a.bits() == b.bits()) return true;
    // A text never spells a numbered id (the constructor keeps those as
    // numbers), so only two texts can be equal with different bits.
    if (a.is_number() || b.is_number()) return false;
    return *a.text() == *b.text();
  }
  friend std::strong_ordering operator<=>(const CompactId& a, const CompactId& b) noexcept {
    Buffer x, y;
    return a.view(x) <=> b.view(y);
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CompactId> && std::convertible_to<const T&, std::string_view>)
  friend bool operator==(const CompactId& a, const T& b) noexcept {
    Buffer x;
    return a.view(x) == std::string_view(b);
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CompactId> && std::convertible_to<const T&, std::string_view>)
  friend std::strong_ordering operator<=>(const CompactId& a, const T& b) noexcept {
    Buffer x;
    return a.view(x) <=> std::string_view(b);
  }

 private:
  friend class OptionalCompactId;

  // The storage holds either a live SharedText (its block pointer, 16-byte
  // aligned, so bit 0 is clear; 0 for the empty text) or, with bit 0 set, a
  // numbered id: bits 1-3 the prefix, bits 4-63 the number.
  static constexpr std::uint64_t kNumberTag = 1;
  // A prefix index no IdPrefix uses: OptionalCompactId's absent state. Like a
  // number it owns nothing.
  static constexpr std::uint64_t kAbsentBits = kNumberTag | std::uint64_t{7} << 1;
  struct Absent {};
  explicit CompactId(Absent) noexcept { set_bits(kAbsentBits); }
  static constexpr std::uint64_t kMaxNumber = 999'999'999'999'999'999ULL;  // 18 digits, within 60 bits

  std::uint64_t bits() const noexcept {
    std::uint64_t out;
    std::memcpy(&out, storage_, sizeof out);
    return out;
  }
  // Only while the storage owns nothing (a number or the empty text).
  void set_bits(std::uint64_t b) noexcept { std::memcpy(storage_, &b, sizeof b); }
  bool is_number() const noexcept { return (bits() & kNumberTag) != 0; }
  SharedText* text() noexcept { return std::launder(reinterpret_cast<SharedText*>(storage_)); }
  const SharedText* text() const noexcept { return std::launder(reinterpret_cast<const SharedText*>(storage_)); }
  std::size_t number_text_size() const noexcept;
  // Called only while the storage holds a text.
  void assign_text(std::string_view chars);
  void destroy() noexcept {
    if (!is_number()) text()->~SharedText();
  }

  static_assert(sizeof(SharedText) == sizeof(std::uint64_t));
  alignas(std::uint64_t) unsigned char storage_[sizeof(std::uint64_t)];
};

std::ostream& operator<<(std::ostream& out, const CompactId& id);

// The characters of an eight-byte text (a compact id here, and the compact
// timestamps and URB ids) for the length of an expression, where a
// string_view is wanted: `find(TextOf(record.transfer.id))`.
template <class Text>
class TextOf {
 public:
  explicit TextOf(const Text& text) noexcept : view_(text.view(buffer_)) {}
  TextOf(const TextOf&) = delete;  // the view may point into our own buffer
  TextOf& operator=(const TextOf&) = delete;

  std::string_view view() const noexcept { return view_; }
  operator std::string_view() const noexcept { return view_; }

 private:
  typename Text::Buffer buffer_;
  std::string_view view_;
};
using IdText = TextOf<CompactId>;

namespace compact_id_detail {
template <class T>
inline constexpr bool is_std_optional = false;
template <class T>
inline constexpr bool is_std_optional<std::optional<T>> = true;
}  // namespace compact_id_detail

// std::optional<CompactId> in the eight bytes of a CompactId: the absent
// state is a bit pattern no id has, so there is no engaged flag to pad to a
// word. Reads like std::optional<CompactId>: a moved-from value keeps its
// state (a present id is left the empty text), absent compares equal to
// std::nullopt and orders before every id.
class OptionalCompactId {
 public:
  OptionalCompactId() noexcept : id_(CompactId::Absent{}) {}
  OptionalCompactId(std::nullopt_t) noexcept : OptionalCompactId() {}
  OptionalCompactId(const CompactId& id) noexcept : id_(id) {}
  OptionalCompactId(CompactId&& id) noexcept : id_(std::move(id)) {}
  // The text forms an id is made from ("payload-3", a std::string, ...).
  template <class T>
    requires(std::is_constructible_v<CompactId, T> && !std::is_same_v<std::remove_cvref_t<T>, CompactId> &&
             !std::is_same_v<std::remove_cvref_t<T>, OptionalCompactId> &&
             !std::is_same_v<std::remove_cvref_t<T>, std::nullopt_t>)
  OptionalCompactId(T&& text) : id_(std::forward<T>(text)) {}
  template <class U>
    requires std::is_constructible_v<CompactId, const U&>
  OptionalCompactId(const std::optional<U>& other)
      : id_(other ? CompactId(*other) : CompactId(CompactId::Absent{})) {}

  OptionalCompactId(const OptionalCompactId&) noexcept = default;
  OptionalCompactId(OptionalCompactId&& other) noexcept : id_(std::move(other.id_)) {
    if (!has_value()) other.reset();
  }
  ~OptionalCompactId() = default;
  OptionalCompactId& operator=(const OptionalCompactId&) noexcept = default;
  OptionalCompactId& operator=(OptionalCompactId&& other) noexcept {
    id_ = std::move(other.id_);
    if (!has_value()) other.reset();
    return *this;
  }
  OptionalCompactId& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  // A template, as std::optional's, so that `x = {}` still resets.
  template <class T = CompactId>
    requires(std::is_constructible_v<CompactId, T> && !std::is_same_v<std::remove_cvref_t<T>, OptionalCompactId> &&
             !std::is_same_v<std::remove_cvref_t<T>, std::nullopt_t>)
  OptionalCompactId& operator=(T&& value) {
    id_ = CompactId(std::forward<T>(value));
    return *this;
  }

  operator std::optional<CompactId>() const {
    if (!has_value()) return std::nullopt;
    return id_;
  }

  bool has_value() const noexcept { return id_.bits() != CompactId::kAbsentBits; }
  explicit operator bool() const noexcept { return has_value(); }

  // Like std::optional's, undefined while absent.
  CompactId& operator*() noexcept { return id_; }
  const CompactId& operator*() const noexcept { return id_; }
  CompactId* operator->() noexcept { return &id_; }
  const CompactId* operator->() const noexcept { return &id_; }
  CompactId& value() {
    if (!has_value()) throw std::bad_optional_access();
    return id_;
  }
  const CompactId& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return id_;
  }
  CompactId value_or(const CompactId& fallback) const { return has_value() ? id_ : fallback; }

  template <class... Args>
  CompactId& emplace(Args&&... args) {
    id_ = CompactId(std::forward<Args>(args)...);
    return id_;
  }
  void reset() noexcept {
    id_.destroy();
    id_.set_bits(CompactId::kAbsentBits);
  }
  void swap(OptionalCompactId& other) noexcept { id_.swap(other.id_); }

  // The absent bits equal only themselves and differ from every id, so the
  // id's own equality covers both states.
  friend bool operator==(const OptionalCompactId& a, const OptionalCompactId& b) noexcept { return a.id_ == b.id_; }
  friend bool operator==(const OptionalCompactId& a, std::nullopt_t) noexcept { return !a.has_value(); }
  // Against an optional id or text: both absent, or both present and equal.
  // Both orders are spelled out: these are more specialised than
  // std::optional's own templates, which would take an absent
  // OptionalCompactId for a present value.
  template <class U>
    requires requires(const CompactId& id, const U& v) { id == v; }
  friend bool operator==(const OptionalCompactId& a, const std::optional<U>& b) noexcept {
    return b ? a.has_value() && a.id_ == *b : !a.has_value();
  }
  template <class U>
    requires requires(const CompactId& id, const U& v) { id == v; }
  friend bool operator==(const std::optional<U>& a, const OptionalCompactId& b) noexcept {
    return b == a;
  }
  // Against an id or its text: present and equal.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, OptionalCompactId> &&
             !std::is_same_v<std::remove_cvref_t<T>, std::nullopt_t> && !compact_id_detail::is_std_optional<T> &&
             requires(const CompactId& id, const T& v) { id == v; })
  friend bool operator==(const OptionalCompactId& a, const T& b) noexcept {
    return a.has_value() && a.id_ == b;
  }

  friend std::strong_ordering operator<=>(const OptionalCompactId& a, const OptionalCompactId& b) noexcept {
    if (a.has_value() && b.has_value()) return a.id_ <=> b.id_;
    return a.has_value() <=> b.has_value();
  }
  friend std::strong_ordering operator<=>(const OptionalCompactId& a, std::nullopt_t) noexcept {
    return a.has_value() <=> false;
  }
  template <class U>
    requires requires(const CompactId& id, const U& v) {
      { id <=> v } -> std::same_as<std::strong_ordering>;
    }
  friend std::strong_ordering operator<=>(const OptionalCompactId& a, const std::optional<U>& b) noexcept {
    if (a.has_value() && b) return a.id_ <=> *b;
    return a.has_value() <=> b.has_value();
  }
  template <class U>
    requires requires(const CompactId& id, const U& v) {
      { id <=> v } -> std::same_as<std::strong_ordering>;
    }
  friend std::strong_ordering operator<=>(const std::optional<U>& a, const OptionalCompactId& b) noexcept {
    return 0 <=> (b <=> a);
  }

 private:
  CompactId id_;
};

// The text of an optional id written into `buffer` (see CompactId::view).
inline std::optional<std::string_view> view_of(const OptionalCompactId& id, CompactId::Buffer& buffer) {
  if (!id) return std::nullopt;
  return id->view(buffer);
}

}  // namespace quillon

template <>
struct std::hash<quillon::CompactId> {
  std::size_t operator()(const quillon::CompactId& id) const noexcept {
    quillon::CompactId::Buffer buffer;
    return std::hash<std::string_view>{}(id.view(buffer));
  }
};
