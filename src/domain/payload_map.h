#pragma once
// Payload bytes of a session's URB events, keyed by packet id ("packet-N"),
// in maps that copies share by chunks.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/copy_on_write.h"
#include "usb-core/bytes/payload_bytes.h"
#include "usb-core/text/compact_id.h"

namespace quillon {

// The number N of a packet id "packet-N" written as the session numbers its
// packets (decimal, no sign, no leading zero, below kMaxIndexedPacket);
// nothing for any other id.
inline constexpr std::uint64_t kMaxIndexedPacket = std::uint64_t{1} << 28;
inline std::optional<std::uint64_t> indexed_packet_number(std::string_view id) noexcept {
  constexpr std::string_view kPrefix = "packet-";
  if (id.size() <= kPrefix.size() || id.size() > kPrefix.size() + 9 || id.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  const std::string_view digits = id.substr(kPrefix.size());
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number >= kMaxIndexedPacket) return std::nullopt;
  return number;
}

// "packet-N".
inline std::string packet_id_text(std::uint64_t number) {
  char text[32] = "packet-";
  const auto end = std::to_chars(text + 7, text + sizeof text, number).ptr;
  return std::string(text, end);
}

// Values keyed by packet id. Ids "packet-N" are slots of an array indexed by
// N, in chunks of kChunkSize slots that copies of the map share: copying a
// map copies its chunk table, and a chunk shared by several maps is copied
// before one of them changes it (copy on write, per chunk). Other ids, which
// only hand-made sessions have, go to a small map shared the same way.
//
// Reads like an unordered_map<std::string, V>: an iterator's ->first is the
// id (made from N when the entry is read), ->second the value; iteration
// gives the numbered ids in ascending order, then the others in no order.
// A value is changed only through operator[], emplace, insert_or_assign and
// erase; find and iteration read.
//
// Thread use: like a std::vector, one map is used by one thread at a time;
// copies sharing chunks may be used on different threads (a save's copy is
// read by the writer while the GUI thread adds live payloads to the model's).
template <typename V>
class PacketIdMap {
  static constexpr std::size_t kWords = kChunkSize / 64;
  struct Chunk {
    std::array<std::uint64_t, kWords> present{};
    std::array<V, kChunkSize> values{};
  };
  using Others = std::unordered_map<std::string, V>;

 public:
  using key_type = std::string;
  using mapped_type = V;
  using size_type = std::size_t;
  using entry_type = std::pair<const std::string, const V&>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<const std::string, V>;
    using difference_type = std::ptrdiff_t;
    using reference = const entry_type&;
    using pointer = const entry_type*;

    const_iterator() = default;
    const_iterator(const const_iterator& other) : map_(other.map_), slot_(other.slot_), other_(other.other_) {}
    const_iterator& operator=(const const_iterator& other) {
      map_ = other.map_;
      slot_ = other.slot_;
      other_ = other.other_;
      entry_.reset();
      return *this;
    }

    reference operator*() const {
      if (!entry_) {
        if (slot_ < map_->slot_limit()) {
          entry_.emplace(packet_id_text(slot_), *map_->slot(slot_));
        } else {
          entry_.emplace((*other_).first, (*other_).second);
        }
      }
      return *entry_;
    }
    pointer operator->() const { return &**this; }

    const_iterator& operator++() {
      entry_.reset();
      if (slot_ < map_->slot_limit()) {
        slot_ = map_->next_slot(slot_ + 1);
        if (slot_ == map_->slot_limit() && map_->others_) other_ = map_->others_->begin();
      } else {
        ++other_;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }

    // The packet number of a numbered entry; nothing for the others.
    std::optional<std::uint64_t> number() const {
      if (slot_ < map_->slot_limit()) return slot_;
      return std::nullopt;
    }

    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.equals(b); }

   private:
    friend class PacketIdMap;
    bool equals(const const_iterator& other) const {
      if (slot_ != other.slot_) return false;
      if (map_ == nullptr || slot_ < map_->slot_limit() || !map_->others_) return true;
      return other_ == other.other_;
    }
    const_iterator(const PacketIdMap* map, std::size_t slot, typename Others::const_iterator other)
        : map_(map), slot_(slot), other_(other) {}

    const PacketIdMap* map_ = nullptr;
    std::size_t slot_ = 0;  // a numbered entry's N, or slot_limit() among the others
    typename Others::const_iterator other_{};
    mutable std::optional<entry_type> entry_;
  };
  using iterator = const_iterator;

  PacketIdMap() = default;
  PacketIdMap(std::initializer_list<std::pair<std::string, V>> entries) {
    for (const auto& [id, value] : entries) emplace(id, value);
  }

  std::size_t size() const { return numbered_ + (others_ ? others_->size() : 0); }
  bool empty() const { return size() == 0; }
  void clear() {
    chunks_.clear();
    others_.reset();
    numbered_ = 0;
  }
  // Room in the chunk table for packets numbered below `count`.
  void reserve(std::size_t count) { chunks_.reserve((std::min<std::size_t>(count, kMaxIndexedPacket) + kChunkMask) >> kChunkShift); }

  // The value under the id or packet number; null when there is none.
  const V* get(std::string_view id) const {
    if (const std::optional<std::uint64_t> number = indexed_packet_number(id)) return get(*number);
    if (!others_) return nullptr;
    const auto it = others_->find(std::string(id));
    return it == others_->end() ? nullptr : &it->second;
  }
  const V* get(std::uint64_t number) const {
    if (number >= kMaxIndexedPacket) return get(packet_id_text(number));
    const std::size_t chunk = number >> kChunkShift;
    if (chunk >= chunks_.size() || !chunks_[chunk]) return nullptr;
    const Chunk& c = *chunks_[chunk];
    const std::size_t at = number & kChunkMask;
    if ((c.present[at / 64] >> (at % 64) & 1) == 0) return nullptr;
    return &c.values[at];
  }

  const_iterator begin() const {
    const std::size_t first = next_slot(0);
    if (first == slot_limit() && others_) return const_iterator(this, first, others_->begin());
    return const_iterator(this, first, {});
  }
  const_iterator end() const {
    return const_iterator(this, slot_limit(), others_ ? others_->end() : typename Others::const_iterator{});
  }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  const_iterator find(std::string_view id) const {
    if (const std::optional<std::uint64_t> number = indexed_packet_number(id)) {
      return get(*number) ? const_iterator(this, *number, {}) : end();
    }
    if (!others_) return end();
    const auto it = others_->find(std::string(id));
    return it == others_->end() ? end() : const_iterator(this, slot_limit(), it);
  }
  bool contains(std::string_view id) const { return get(id) != nullptr; }
  std::size_t count(std::string_view id) const { return contains(id) ? 1 : 0; }
  const V& at(std::string_view id) const {
    const V* value = get(id);
    if (value == nullptr) throw std::out_of_range("PacketIdMap::at");
    return *value;
  }

  // The value under the id, made (empty) when there is none.
  V& operator[](std::string_view id) { return *try_emplace(id).first; }
  // Adds the value made of `args` unless the id has one; true when it was added.
  template <typename... Args>
  std::pair<const_iterator, bool> emplace(std::string_view id, Args&&... args) {
    auto [value, added] = try_emplace(id, std::forward<Args>(args)...);
    return {locate(id, value), added};
  }
  template <typename T>
  std::pair<const_iterator, bool> insert_or_assign(std::string_view id, T&& value) {
    auto [slot, added] = try_emplace(id);
    *slot = std::forward<T>(value);
    return {locate(id, slot), added};
  }
  // The same for packet number `number` (below kMaxIndexedPacket).
  template <typename T>
  void insert_or_assign(std::uint64_t number, T&& value) {
    if (number >= kMaxIndexedPacket) {
      own_others().insert_or_assign(packet_id_text(number), std::forward<T>(value));
      return;
    }
    *numbered_slot(number).first = std::forward<T>(value);
  }
  // Sets every entry of `from` here; an id present in both gets from's value.
  void assign_all(const PacketIdMap& from) {
    for (std::size_t chunk = 0; chunk < from.chunks_.size(); ++chunk) {
      if (!from.chunks_[chunk]) continue;
      const Chunk& c = *from.chunks_[chunk];
      for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint64_t bits = c.present[w]; bits != 0; bits &= bits - 1) {
          const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          *numbered_slot((chunk << kChunkShift) + at).first = c.values[at];
        }
      }
    }
    if (from.others_ && !from.others_->empty()) {
      Others& others = own_others();
      for (const auto& [id, value] : *from.others_) others.insert_or_assign(id, value);
    }
  }

  std::size_t erase(std::string_view id) {
    if (const std::optional<std::uint64_t> number = indexed_packet_number(id)) {
      if (get(*number) == nullptr) return 0;
      Chunk& c = own(*number >> kChunkShift);
      const std::size_t at = *number & kChunkMask;
      c.present[at / 64] &= ~(std::uint64_t{1} << (at % 64));
      c.values[at] = V();
      --numbered_;
      return 1;
    }
    if (!others_ || !others_->contains(std::string(id))) return 0;
    return own_others().erase(std::string(id));
  }

  // The same calls with an id as records and rows hold it: a numbered packet
  // id goes straight to its slot, any other by its text. (Templates, so that
  // a text never converts to a CompactId on its way in.)
  template <std::same_as<CompactId> Id>
  const V* get(const Id& id) const {
    if (const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet)) return get(*number);
    return get(IdText(id).view());
  }
  template <std::same_as<CompactId> Id>
  const_iterator find(const Id& id) const { return find(IdText(id).view()); }
  template <std::same_as<CompactId> Id>
  bool contains(const Id& id) const { return get(id) != nullptr; }
  template <std::same_as<CompactId> Id>
  std::size_t count(const Id& id) const { return contains(id) ? 1 : 0; }
  template <std::same_as<CompactId> Id>
  const V& at(const Id& id) const { return at(IdText(id).view()); }
  template <std::same_as<CompactId> Id>
  V& operator[](const Id& id) { return (*this)[IdText(id).view()]; }
  template <std::same_as<CompactId> Id, typename... Args>
  std::pair<const_iterator, bool> emplace(const Id& id, Args&&... args) {
    return emplace(IdText(id).view(), std::forward<Args>(args)...);
  }
  template <std::same_as<CompactId> Id, typename T>
  std::pair<const_iterator, bool> insert_or_assign(const Id& id, T&& value) {
    return insert_or_assign(IdText(id).view(), std::forward<T>(value));
  }
  template <std::same_as<CompactId> Id>
  std::size_t erase(const Id& id) { return erase(IdText(id).view()); }

  // Whether packet `number`'s chunk is shared with another map (tests).
  bool shares_chunk_with(const PacketIdMap& other, std::uint64_t number) const {
    const std::size_t chunk = number >> kChunkShift;
    return chunk < chunks_.size() && chunk < other.chunks_.size() && chunks_[chunk] && chunks_[chunk] == other.chunks_[chunk];
  }

  friend bool operator==(const PacketIdMap& a, const PacketIdMap& b) {
    if (a.size() != b.size() || a.numbered_ != b.numbered_) return false;
    const std::size_t chunks = std::max(a.chunks_.size(), b.chunks_.size());
    for (std::size_t i = 0; i < chunks; ++i) {
      const Chunk* x = i < a.chunks_.size() ? a.chunks_[i].get() : nullptr;
      const Chunk* y = i < b.chunks_.size() ? b.chunks_[i].get() : nullptr;
      if (x == y) continue;
      static const Chunk kNone{};
      if (x == nullptr) x = &kNone;
      if (y == nullptr) y = &kNone;
      if (x->present != y->present) return false;
      for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint64_t bits = x->present[w]; bits != 0; bits &= bits - 1) {
          const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (!(x->values[at] == y->values[at])) return false;
        }
      }
    }
    if (a.others_ == b.others_ || (!a.others_ && b.others_->empty()) || (!b.others_ && a.others_->empty())) return true;
    return a.others_ && b.others_ && *a.others_ == *b.others_;
  }

 private:
  std::size_t slot_limit() const { return chunks_.size() << kChunkShift; }
  const V* slot(std::size_t number) const { return &chunks_[number >> kChunkShift]->values[number & kChunkMask]; }

  // The first numbered entry at or after `from`; slot_limit() when none.
  std::size_t next_slot(std::size_t from) const {
    for (std::size_t chunk = from >> kChunkShift; chunk < chunks_.size(); ++chunk, from = chunk << kChunkShift) {
      if (!chunks_[chunk]) continue;
      const Chunk& c = *chunks_[chunk];
      for (std::size_t w = (from & kChunkMask) / 64; w < kWords; ++w) {
        std::uint64_t bits = c.present[w];
        if (w == (from & kChunkMask) / 64) bits &= ~std::uint64_t{0} << (from % 64);
        if (bits != 0) return (chunk << kChunkShift) + w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      }
    }
    return slot_limit();
  }

  const_iterator locate(std::string_view id, const V* value) const {
    if (const std::optional<std::uint64_t> number = indexed_packet_number(id)) return const_iterator(this, *number, {});
    for (auto it = others_->begin(); it != others_->end(); ++it) {
      if (&it->second == value) return const_iterator(this, slot_limit(), it);
    }
    return end();
  }

  template <typename... Args>
  std::pair<V*, bool> try_emplace(std::string_view id, Args&&... args) {
    if (const std::optional<std::uint64_t> number = indexed_packet_number(id)) {
      return numbered_slot(*number, std::forward<Args>(args)...);
    }
    auto [it, added] = own_others().try_emplace(std::string(id), std::forward<Args>(args)...);
    return {&it->second, added};
  }

  template <typename... Args>
  std::pair<V*, bool> numbered_slot(std::uint64_t number, Args&&... args) {
    assert(number < kMaxIndexedPacket);
    Chunk& c = own(number >> kChunkShift);
    const std::size_t at = number & kChunkMask;
    std::uint64_t& word = c.present[at / 64];
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if ((word & bit) != 0) return {&c.values[at], false};
    if constexpr (sizeof...(Args) != 0) c.values[at] = V(std::forward<Args>(args)...);
    word |= bit;
    ++numbered_;
    return {&c.values[at], true};
  }

  // The chunk, this map's own (made, or copied when another map holds it).
  Chunk& own(std::size_t chunk) {
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    return own_shared(chunks_[chunk]);
  }
  Others& own_others() { return own_shared(others_); }

  std::vector<std::shared_ptr<Chunk>> chunks_;  // by N / kChunkSize; null: no entry there
  std::shared_ptr<Others> others_;              // ids that are not "packet-N"
  std::size_t numbered_ = 0;                    // entries in the chunks
};

using PayloadMap = PacketIdMap<PayloadBytes>;

// By packet id, what an isochronous record of a usbmon capture holds beyond
// its event and payload: its header's isochronous fields and packet
// descriptor table as captured (ConvertedRecord::usbmon_iso), which the
// pcapng export writes back. Other records have no entry.
using UsbmonIsoMap = PacketIdMap<std::vector<std::uint8_t>>;

}  // namespace quillon
