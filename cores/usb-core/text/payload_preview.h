#pragma once
// The preview of a payload's first bytes, one pointer wide: it holds the
// bytes and renders the hex and ASCII texts when they are read, which takes a
// quarter of the room the two texts would. A transfer's preview points at its
// payload's own block and shows its first kMaxBytes bytes, so previewing
// costs no allocation at all; copies share that block, and the empty preview
// holds none.
//
// A preview read from a session file need not be the rendering of any bytes
// (a file written elsewhere, or edited by hand); such a preview keeps its two
// texts exactly as they were given.
//
// The count is atomic because sessions move between the capture worker and the
// UI thread; the contents never change once built.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "usb-core/bytes/payload_bytes.h"
#include "usb-core/text/shared_text.h"

namespace quillon {

class PayloadPreview {
 public:
  // The texts of a preview that is not the rendering of any bytes.
  struct Texts {
    SharedText hex;
    SharedText ascii;
  };

  // The most bytes a preview shows of its payload.
  static constexpr std::size_t kMaxBytes = 96;

  PayloadPreview() noexcept = default;
  // The preview of the payload's first min(size, kMaxBytes) bytes, sharing
  // its block.
  static PayloadPreview of_payload(const PayloadBytes& payload) noexcept {
    PayloadPreview out;
    out.block_ = payload.block_;
    retain(out.block_);
    return out;
  }
  // The preview of exactly these bytes (the caller picks how many to show):
  // held as bytes up to kMaxBytes, as their rendered texts beyond.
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
    return {PayloadBytes::bytes_of(block_), std::min(PayloadBytes::size_of(block_), kMaxBytes)};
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
  bool shares_buffer_with(const PayloadBytes& payload) const noexcept {
    return block_ != nullptr && block_ == payload.block_;
  }

  // Equal when both texts are.
  friend bool operator==(const PayloadPreview& a, const PayloadPreview& b);

 private:
  static constexpr std::uint32_t kHoldsTexts = 0xFFFFFFFF;

  // A payload's block (PayloadBytes), of which the first kMaxBytes bytes
  // show; or, when size is kHoldsTexts, a TextsBlock.
  using Block = CountedBlock;
  struct TextsBlock : Block {
    Texts texts;
  };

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
