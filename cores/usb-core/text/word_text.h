#pragma once
// A short text field that mostly holds one of a few fixed words (an event's
// type, a row's badge): eight bytes. A known word is kept as its index in a
// table of literals, with no allocation and no reference count to touch, so
// a million records copy "callback" for free from any thread; any other text
// is kept as a SharedText.
//
// Reads like a SharedText: compares and orders as its text, converts to a
// std::string_view and prints as its text.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "usb-core/text/shared_text.h"

namespace quillon {

class WordText {
 public:
  WordText() noexcept { ::new (storage_) SharedText(); }
  WordText(std::string_view text);
  WordText(const std::string& text) : WordText(std::string_view(text)) {}
  WordText(const char* text) : WordText(text ? std::string_view(text) : std::string_view()) {}

  WordText(const WordText& other) noexcept {
    if (other.is_word()) {
      std::memcpy(storage_, other.storage_, sizeof storage_);
    } else {
      ::new (storage_) SharedText(*other.text());
    }
  }
  WordText(WordText&& other) noexcept {
    // Either form moves as its bits; the source is left the empty text.
    std::memcpy(storage_, other.storage_, sizeof storage_);
    ::new (other.storage_) SharedText();
  }
  ~WordText() { destroy(); }
  WordText& operator=(const WordText& other) noexcept {
    WordText copy(other);
    swap(copy);
    return *this;
  }
  WordText& operator=(WordText&& other) noexcept {
    WordText moved(std::move(other));
    swap(moved);
    return *this;
  }
  WordText& operator=(std::string_view text) { return *this = WordText(text); }
  WordText& operator=(const std::string& text) { return *this = WordText(text); }
  WordText& operator=(const char* text) { return *this = WordText(text); }
  WordText& assign(std::string_view text) { return *this = WordText(text); }

  void swap(WordText& other) noexcept {
    unsigned char held[sizeof storage_];
    std::memcpy(held, storage_, sizeof storage_);
    std::memcpy(storage_, other.storage_, sizeof storage_);
    std::memcpy(other.storage_, held, sizeof storage_);
  }

  bool empty() const noexcept { return bits() == 0; }
  std::size_t size() const noexcept { return view().size(); }
  // Always followed by a '\0'.
  const char* data() const noexcept { return view().data(); }
  std::string_view view() const noexcept { return is_word() ? word(bits() >> 1) : text()->view(); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }

  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }

  friend bool operator==(const WordText& a, const WordText& b) noexcept {
    if (a.bits() == b.bits()) return true;
    // A text never spells a known word (the constructor keeps those as
    // words), so only two texts can be equal with different bits.
    if (a.is_word() || b.is_word()) return false;
    return *a.text() == *b.text();
  }
  friend std::strong_ordering operator<=>(const WordText& a, const WordText& b) noexcept {
    if (a.bits() == b.bits()) return std::strong_ordering::equal;
    return a.view() <=> b.view();
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, WordText> && std::convertible_to<const T&, std::string_view>)
  friend bool operator==(const WordText& a, const T& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, WordText> && std::convertible_to<const T&, std::string_view>)
  friend std::strong_ordering operator<=>(const WordText& a, const T& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  // The storage holds either a live SharedText (its block pointer, at least
  // 8-byte aligned, so bit 0 is clear; 0 for the empty text) or, with bit 0
  // set, a known word's index in bits 1-63.
  static constexpr std::uint64_t kWordTag = 1;

  static std::string_view word(std::uint64_t index) noexcept;

  std::uint64_t bits() const noexcept {
    std::uint64_t out;
    std::memcpy(&out, storage_, sizeof out);
    return out;
  }
  bool is_word() const noexcept { return (bits() & kWordTag) != 0; }
  SharedText* text() noexcept { return std::launder(reinterpret_cast<SharedText*>(storage_)); }
  const SharedText* text() const noexcept { return std::launder(reinterpret_cast<const SharedText*>(storage_)); }
  void destroy() noexcept {
    if (!is_word()) text()->~SharedText();
  }

  static_assert(sizeof(SharedText) == sizeof(std::uint64_t));
  alignas(std::uint64_t) unsigned char storage_[sizeof(std::uint64_t)];
};

std::ostream& operator<<(std::ostream& out, const WordText& text);

}  // namespace quillon
