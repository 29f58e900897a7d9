#pragma once
// Payload bytes of a session's URB events, keyed by packet id ("packet-N").
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <atomic>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon {

// The bytes of one payload: immutable once built, and copies share one
// buffer. Several transfers that carry the same payload (a session file's
// payload row named by many transfers) then hold it once. Reads like a
// const std::vector<std::uint8_t>, and converts to one.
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
  // Takes the vector's buffer as it is.
  PayloadBytes(std::vector<std::uint8_t> bytes) : block_(bytes.empty() ? nullptr : new Block{{1}, std::move(bytes)}) {}
  PayloadBytes(std::initializer_list<std::uint8_t> bytes)
      : block_(bytes.size() == 0 ? nullptr : new Block{{1}, std::vector<std::uint8_t>(bytes)}) {}
  template <std::input_iterator It>
  PayloadBytes(It first, It last) : block_(first == last ? nullptr : new Block{{1}, std::vector<std::uint8_t>(first, last)}) {}
  explicit PayloadBytes(std::size_t count, std::uint8_t value = 0)
      : block_(count == 0 ? nullptr : new Block{{1}, std::vector<std::uint8_t>(count, value)}) {}
  explicit PayloadBytes(std::span<const std::uint8_t> bytes) : PayloadBytes(bytes.begin(), bytes.end()) {}

  PayloadBytes(const PayloadBytes& other) noexcept : block_(other.block_) { retain(block_); }
  PayloadBytes(PayloadBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~PayloadBytes() { release(block_); }
  PayloadBytes& operator=(const PayloadBytes& other) noexcept {
    retain(other.block_);  // before letting ours go, so that self-assignment is safe
    release(std::exchange(block_, other.block_));
    return *this;
  }
  PayloadBytes& operator=(PayloadBytes&& other) noexcept {
    if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
    return *this;
  }

  const std::vector<std::uint8_t>& vector() const noexcept { return block_ ? block_->bytes : empty_vector(); }
  operator const std::vector<std::uint8_t>&() const noexcept { return vector(); }
  operator std::span<const std::uint8_t>() const noexcept { return {data(), size()}; }

  const std::uint8_t* data() const noexcept { return vector().data(); }
  std::size_t size() const noexcept { return block_ ? block_->bytes.size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return data()[i]; }
  const std::uint8_t& front() const noexcept { return data()[0]; }
  const std::uint8_t& back() const noexcept { return data()[size() - 1]; }

  // Whether both hold the very same buffer (not only equal bytes).
  bool shares_buffer_with(const PayloadBytes& other) const noexcept {
    return block_ != nullptr && block_ == other.block_;
  }

  friend bool operator==(const PayloadBytes& a, const PayloadBytes& b) noexcept {
    return a.block_ == b.block_ || a.vector() == b.vector();
  }
  friend bool operator==(const PayloadBytes& a, const std::vector<std::uint8_t>& b) noexcept {
    return a.vector() == b;
  }

 private:
  // The count is atomic because sessions move between the worker and the
  // UI thread; the bytes never change once built.
  struct Block {
    std::atomic<std::size_t> refs;
    const std::vector<std::uint8_t> bytes;
  };

  static void retain(Block* block) noexcept {
    if (block != nullptr) block->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Block* block) noexcept {
    if (block != nullptr && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
  }
  static const std::vector<std::uint8_t>& empty_vector() noexcept {
    static const std::vector<std::uint8_t> kEmpty;
    return kEmpty;
  }

  Block* block_ = nullptr;
};

using PayloadMap = std::unordered_map<std::string, PayloadBytes>;

// By packet id, what an isochronous record of a usbmon capture holds beyond
// its event and payload: its header's isochronous fields and packet
// descriptor table as captured (ConvertedRecord::usbmon_iso), which the
// pcapng export writes back. Other records have no entry.
using UsbmonIsoMap = std::unordered_map<std::string, std::vector<std::uint8_t>>;

}  // namespace quillon
