#pragma once
// The preview of a payload's first bytes, one pointer wide: it holds the
// bytes themselves and renders the hex and ASCII texts when they are read,
// which takes a quarter of the room the two texts would. Copies share one
// buffer, and the empty preview holds no allocation.
//
// A preview read from a session file need not be the rendering of any bytes
// (a file written elsewhere, or edited by hand); such a preview keeps its two
// texts exactly as they were given.
//
// The count is atomic because sessions move between the capture worker and the
// UI thread; the contents never change once built.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "usb-core/text/shared_text.h"

namespace quillon {

class PayloadPreview {
 public:
  // The texts of a preview that is not the rendering of any bytes.
  struct Texts {
    SharedText hex;
    SharedText ascii;
  };

  PayloadPreview() noexcept = default;
  // The preview of exactly these bytes (the caller picks how many to show).
  explicit PayloadPreview(std::span<const std::uint8_t> bytes);
  // A preview given as its texts: held as bytes when the texts are what those
  // bytes render to, as the texts otherwise.
  static PayloadPreview from_texts(std::string_view hex, std::string_view ascii);

  PayloadPreview(const PayloadPreview& other) noexcept : block_(other.block_) { retain(block_); }
  PayloadPreview(PayloadPreview&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~PayloadPreview() { release(block_); }
  PayloadPreview& operator=(const PayloadPreview& other) noexcept {
    retain(other.block_);  // before letting ours go, so that self-assignment is safe
    release(std::exchange(block_, other.block_));
    return *this;
  }
  PayloadPreview& operator=(PayloadPreview&& other) noexcept {
    if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }

  // Both texts empty.
  bool empty() const noexcept { return block_ == nullptr; }
  // The bytes shown; empty for a preview held as texts.
  std::span<const std::uint8_t> bytes() const noexcept {
    if (block_ == nullptr || block_->size == kHoldsTexts) return {};
    return {bytes_of(block_), block_->size};
  }
  // The texts of a preview held as texts; null otherwise.
  const Texts* texts() const noexcept {
    return block_ != nullptr && block_->size == kHoldsTexts ? &static_cast<const TextsBlock*>(block_)->texts : nullptr;
  }

  // "01 ab 7f" and "..." for bytes; the sizes come without rendering.
  std::size_t hex_size() const noexcept;
  std::size_t ascii_size() const noexcept;
  std::string hex() const;
  std::string ascii() const;
  // The text, rendered into `scratch` when held as bytes (a caller reading
  // many previews reuses one buffer); valid while both live unchanged.
  std::string_view hex(std::string& scratch) const;
  std::string_view ascii(std::string& scratch) const;
  void append_hex(std::string& out) const;
  void append_ascii(std::string& out) const;

  // Asks for the contents to be fetched ahead of a read.
  void prefetch() const noexcept {
    if (block_ != nullptr) __builtin_prefetch(block_);
  }
  // Whether both hold the very same buffer (not only equal contents).
  bool shares_buffer_with(const PayloadPreview& other) const noexcept {
    return block_ != nullptr && block_ == other.block_;
  }

  // Equal when both texts are.
  friend bool operator==(const PayloadPreview& a, const PayloadPreview& b);

 private:
  static constexpr std::uint32_t kHoldsTexts = 0xFFFFFFFF;

  // Eight bytes, then `size` bytes; or, when size is kHoldsTexts, a TextsBlock.
  using Block = CountedBlock;
  struct TextsBlock : Block {
    Texts texts;
  };

  static std::uint8_t* bytes_of(Block* block) noexcept { return reinterpret_cast<std::uint8_t*>(block + 1); }
  static const std::uint8_t* bytes_of(const Block* block) noexcept {
    return reinterpret_cast<const std::uint8_t*>(block + 1);
  }

  static void retain(Block* block) noexcept { retain_block(block); }
  static void release(Block* block) noexcept {
    if (drop_block(block)) free_block(block);
  }
  static void free_block(Block* block) noexcept;

  Block* block_ = nullptr;
};

// Lets test frameworks print the hex text.
std::ostream& operator<<(std::ostream& out, const PayloadPreview& preview);

}  // namespace quillon
