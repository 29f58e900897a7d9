#pragma once
// The bytes of one payload, in one allocation: a counted head and the bytes
// right after it. Immutable once built, and copies share the block: several
// transfers that carry the same payload (a session file's payload row named
// by many transfers) hold it once, and a transfer's payload preview shows the
// first bytes of the same block (payload_preview.h) rather than a copy.
//
// The count is atomic because sessions move between the capture worker and the
// UI thread; the bytes never change once built.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "usb-core/text/counted_block.h"

namespace quillon {

class PayloadPreview;

class PayloadBytes {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_iterator = const std::uint8_t*;
  using iterator = const_iterator;
  using const_reference = const std::uint8_t&;
  using reference = const_reference;

  PayloadBytes() noexcept = default;
  explicit PayloadBytes(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) block_ = copy_of(bytes.data(), bytes.size());
  }
  PayloadBytes(const std::vector<std::uint8_t>& bytes) : PayloadBytes(std::span<const std::uint8_t>(bytes)) {}
  PayloadBytes(std::initializer_list<std::uint8_t> bytes) {
    if (bytes.size() != 0) block_ = copy_of(bytes.begin(), bytes.size());
  }
  template <std::input_iterator It>
  PayloadBytes(It first, It last) {
    if constexpr (std::contiguous_iterator<It> && sizeof(std::iter_value_t<It>) == 1) {
      // Bytes or characters: copied as they are.
      if (first != last) {
        block_ = copy_of(reinterpret_cast<const std::uint8_t*>(std::to_address(first)),
                         static_cast<std::size_t>(last - first));
      }
    } else if constexpr (std::forward_iterator<It>) {
      const auto count = static_cast<std::size_t>(std::distance(first, last));
      if (count != 0) block_ = allocate(count);
      if (block_) std::copy(first, last, bytes_of(block_));
    } else {
      *this = PayloadBytes(std::vector<std::uint8_t>(first, last));
    }
  }
  explicit PayloadBytes(std::size_t count, std::uint8_t value = 0) {
    if (count == 0) return;
    block_ = allocate(count);
    std::memset(bytes_of(block_), value, count);
  }

  // Builds `size` bytes in place: `fill(std::uint8_t*)` must write exactly
  // `size` bytes. Not called for size 0.
  template <typename Fill>
  static PayloadBytes build(std::size_t size, Fill&& fill) {
    PayloadBytes out;
    if (size == 0) return out;
    out.block_ = allocate(size);  // owned by `out` from here, freed if fill throws
    std::forward<Fill>(fill)(bytes_of(out.block_));
    return out;
  }

  PayloadBytes(const PayloadBytes& other) noexcept : block_(other.block_) { retain_block(block_); }
  PayloadBytes(PayloadBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~PayloadBytes() { release(block_); }
  PayloadBytes& operator=(const PayloadBytes& other) noexcept {
    retain_block(other.block_);  // before letting ours go, so that self-assignment is safe
    release(std::exchange(block_, other.block_));
    return *this;
  }
  PayloadBytes& operator=(PayloadBytes&& other) noexcept {
    if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }

  operator std::span<const std::uint8_t>() const noexcept { return {data(), size()}; }
  std::span<const std::uint8_t> span() const noexcept { return {data(), size()}; }

  const std::uint8_t* data() const noexcept { return block_ ? bytes_of(block_) : nullptr; }
  std::size_t size() const noexcept { return block_ ? size_of(block_) : 0; }
  bool empty() const noexcept { return block_ == nullptr; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return data()[i]; }
  const std::uint8_t& front() const noexcept { return data()[0]; }
  const std::uint8_t& back() const noexcept { return data()[size() - 1]; }

  // Asks for the block's head and first bytes to be fetched ahead of a read.
  void prefetch() const noexcept {
    if (block_ != nullptr) __builtin_prefetch(block_);
  }

  // Whether both hold the very same block (not only equal bytes).
  bool shares_buffer_with(const PayloadBytes& other) const noexcept {
    return block_ != nullptr && block_ == other.block_;
  }

  friend bool operator==(const PayloadBytes& a, const PayloadBytes& b) noexcept {
    return a.block_ == b.block_ || equal_bytes(a, b.data(), b.size());
  }
  friend bool operator==(const PayloadBytes& a, const std::vector<std::uint8_t>& b) noexcept {
    return equal_bytes(a, b.data(), b.size());
  }

 private:
  friend class PayloadPreview;

  // A block's head says how many bytes follow it. A payload too large for
  // the head's 32-bit size (4 GiB and up) has kLargeSize there, and its size
  // in a 64-bit field that the bytes follow. The head's other marker,
  // 0xFFFFFFFF, is a preview's texts (payload_preview.h), never a payload.
  using Block = CountedBlock;
  static constexpr std::uint32_t kLargeSize = 0xFFFFFFFE;
  struct LargeBlock : Block {
    std::uint64_t size;
  };

  static std::size_t head_size(std::size_t size) noexcept {
    return size < kLargeSize ? sizeof(Block) : sizeof(LargeBlock);
  }
  static std::size_t size_of(const Block* block) noexcept {
    if (block->size != kLargeSize) [[likely]] return block->size;
    return large_size(block);
  }
  // Out of line: rare, and the compiler then sees no read past a small block.
  static std::size_t large_size(const Block* block) noexcept;
  static std::uint8_t* bytes_of(Block* block) noexcept {
    return reinterpret_cast<std::uint8_t*>(block) + (block->size != kLargeSize ? sizeof(Block) : sizeof(LargeBlock));
  }
  static const std::uint8_t* bytes_of(const Block* block) noexcept { return bytes_of(const_cast<Block*>(block)); }

  // A block for `size` bytes (not 0), counted once, its bytes not yet written.
  static Block* allocate(std::size_t size) {
    if (size > std::size_t(-1) - sizeof(LargeBlock)) throw std::bad_array_new_length();
    void* memory = ::operator new(head_size(size) + size);
    if (size < kLargeSize) return ::new (memory) Block{{1}, static_cast<std::uint32_t>(size)};
    return ::new (memory) LargeBlock{{{1}, kLargeSize}, static_cast<std::uint64_t>(size)};
  }
  static Block* copy_of(const std::uint8_t* bytes, std::size_t size) {
    Block* block = allocate(size);
    std::memcpy(bytes_of(block), bytes, size);
    return block;
  }
  static void free_block(Block* block) noexcept {
    const std::size_t size = size_of(block);
    if (block->size == kLargeSize) static_cast<LargeBlock*>(block)->~LargeBlock();
    else block->~Block();
    free_sized(block, head_size(size) + size);
  }
  static void release(Block* block) noexcept {
    if (drop_block(block)) free_block(block);
  }

  static bool equal_bytes(const PayloadBytes& a, const std::uint8_t* b, std::size_t size) noexcept {
    return a.size() == size && (size == 0 || std::memcmp(a.data(), b, size) == 0);
  }

  Block* block_ = nullptr;
};

}  // namespace quillon
