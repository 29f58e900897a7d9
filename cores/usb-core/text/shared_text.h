#pragma once
// An immutable text that copies share: one pointer wide, the empty text holds
// no allocation, and a copy only bumps a reference count. Rows and events can
// then hold the same payload preview without a second heap block each.
//
// The count is atomic because sessions move between the capture worker and the
// UI thread; the characters themselves never change once built.
#include <array>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "usb-core/text/counted_block.h"

namespace quillon {

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string_view text) : block_(copy_of(text)) {}
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  // A null pointer gives the empty text.
  SharedText(const char* text) : SharedText(text ? std::string_view(text) : std::string_view()) {}

  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(block_); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~SharedText() { release(block_); }

  SharedText& operator=(const SharedText& other) noexcept {
    retain(other.block_);  // before releasing ours, so self-assignment is safe
    release(std::exchange(block_, other.block_));
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }
  // The text may point into our own characters: copy it before letting go.
  SharedText& operator=(std::string_view text) { return *this = SharedText(text); }
  SharedText& operator=(const std::string& text) { return *this = SharedText(text); }
  SharedText& operator=(const char* text) { return *this = SharedText(text); }

  // Builds a text of `size` characters in its own allocation: `fill(char*)`
  // must write exactly `size` characters. Not called for size 0.
  template <typename Fill>
  static SharedText build(std::size_t size, Fill&& fill) {
    SharedText out;
    if (size == 0) return out;
    out.block_ = allocate(size);  // owned by `out` from here, freed if fill throws
    std::forward<Fill>(fill)(chars(out.block_));
    return out;
  }

  bool empty() const noexcept { return block_ == nullptr; }
  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  // Always followed by a '\0'; "" for the empty text.
  const char* data() const noexcept { return block_ ? chars(block_) : ""; }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }

  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    if (a.block_ == b.block_) return std::strong_ordering::equal;
    return a.view() <=> b.view();
  }

  // Against std::string, std::string_view, literals and anything else that is
  // a string_view; the reversed forms come from the language.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, SharedText> && std::convertible_to<const T&, std::string_view>)
  friend bool operator==(const SharedText& a, const T& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, SharedText> && std::convertible_to<const T&, std::string_view>)
  friend std::strong_ordering operator<=>(const SharedText& a, const T& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  // Eight bytes, so that short texts fit the allocator's smaller size classes
  // (a 16-character URB id takes 32 bytes rather than 48). A text is at most
  // 4 GiB - 1 characters; overflowing the count would take four billion copies
  // of one text, 32 GiB of handles alone.
  using Block = CountedBlock;  // `size` characters and a '\0' follow

  static char* chars(Block* block) noexcept { return reinterpret_cast<char*>(block + 1); }
  static const char* chars(const Block* block) noexcept { return reinterpret_cast<const char*>(block + 1); }

  static Block* allocate(std::size_t size);
  static Block* copy_of(std::string_view text);
  static void retain(Block* block) noexcept { retain_block(block); }
  static void release(Block* block) noexcept {
    if (drop_block(block)) free_block(block);
  }
  static void free_block(Block* block) noexcept;

  Block* block_ = nullptr;
};

// Lets test frameworks print the text rather than its characters one by one.
std::ostream& operator<<(std::ostream& out, const SharedText& text);

// The last N texts handed out, given out again when the same text is asked
// for: values that repeat over a capture (device keys, event names) then
// share one block, and an event only bumps a count. One per thread.
template <std::size_t N>
class RecentTexts {
 public:
  // The remembered text `matches(view)` accepts, or else `make()`, remembered
  // in place of the oldest.
  template <typename Matches, typename Make>
  SharedText get(Matches&& matches, Make&& make) {
    for (const SharedText& held : held_) {
      if (!held.empty() && matches(held.view())) return held;
    }
    SharedText made = make();
    held_[next_++ % N] = made;
    return made;
  }
  SharedText get(std::string_view text) {
    return get([&](std::string_view held) { return held == text; }, [&] { return SharedText(text); });
  }

 private:
  std::array<SharedText, N> held_;
  std::size_t next_ = 0;
};

}  // namespace quillon
