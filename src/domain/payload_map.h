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

// The number N of a packet id "packet-N" spelled as the session numbers its
// packets (decimal, no sign, no leading zero, within 64 bits); nothing for
// any other id. Only this spelling gives back its own text from N.
inline std::optional<std::uint64_t> packet_id_number(std::string_view id) noexcept {
  constexpr std::string_view kPrefix = "packet-";
  if (id.size() <= kPrefix.size() || id.size() > kPrefix.size() + 20 || id.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  const std::string_view digits = id.substr(kPrefix.size());
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (~std::uint64_t{0} - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// Numbers below this may have slots in an array; larger ones are hashed.
inline constexpr std::uint64_t kMaxIndexedPacket = std::uint64_t{1} << 28;
// packet_id_number for the numbers below kMaxIndexedPacket.
inline std::optional<std::uint64_t> indexed_packet_number(std::string_view id) noexcept {
  const std::optional<std::uint64_t> number = packet_id_number(id);
  if (!number || *number >= kMaxIndexedPacket) return std::nullopt;
  return number;
}

// "packet-N".
inline std::string packet_id_text(std::uint64_t number) {
  char text[32] = "packet-";
  const auto end = std::to_chars(text + 7, text + sizeof text, number).ptr;
  return std::string(text, end);
}

// Values keyed by packet id, in memory that follows the number of entries
// whatever form the ids take. Ids "packet-N" numbered densely, as every
// capture source numbers its records, are slots of an array indexed by N, in
// chunks of kChunkSize slots that copies of the map share: copying a map
// copies its chunk table, and a chunk shared by several maps is copied before
// one of them changes it (copy on write, per chunk). A chunk is made beside
// a well filled one (numbers running on, up or down), or while the chunks
// hold fewer slots than twice the entries; numbers spread thinly (random,
// far apart, beyond the array) go to a hash by number instead, and ids of
// any other form to a hash by text. Both hashes are shared by copies the
// same way.
//
// Reads like an unordered_map<std::string, V>: an iterator's ->first is the
// id (made from N when the entry is read), ->second the value; iteration
// gives the entries of the chunks in ascending order of N, then the hashed
// ones in no order. A value is changed only through operator[], emplace,
// insert_or_assign, try_emplace_number and erase; find and iteration read.
//
// Thread use: like a std::vector, one map is used by one thread at a time;
// copies sharing chunks may be used on different threads (a save's copy is
// read by the writer while the GUI thread adds live payloads to the model's).
template <typename V>
class PacketIdMap {
  static constexpr std::size_t kWords = kChunkSize / 64;
  // Array slots a map may hold for each of its entries, beyond two chunks
  // and those beside well filled ones.
  static constexpr std::size_t kSlotsPerEntry = 2;
  // Entries that make a chunk well filled.
  static constexpr std::size_t kWellFilled = kChunkSize / 16;
  struct Chunk {
    std::array<std::uint64_t, kWords> present{};
    std::array<V, kChunkSize> values{};
  };
  // Looked up by a string_view without making a std::string of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using Numbers = std::unordered_map<std::uint64_t, V>;
  using Others = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  enum class Part : std::uint8_t { Chunks, Numbers, Others, End };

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
    const_iterator(const const_iterator& other)
        : map_(other.map_), part_(other.part_), slot_(other.slot_), number_(other.number_), other_(other.other_) {}
    const_iterator& operator=(const const_iterator& other) {
      map_ = other.map_;
      part_ = other.part_;
      slot_ = other.slot_;
      number_ = other.number_;
      other_ = other.other_;
      entry_.reset();
      return *this;
    }

    reference operator*() const {
      if (!entry_) {
        switch (part_) {
          case Part::Chunks:
            entry_.emplace(packet_id_text(slot_), *map_->slot(slot_));
            break;
          case Part::Numbers:
            entry_.emplace(packet_id_text(number_->first), number_->second);
            break;
          default:
            entry_.emplace(other_->first, other_->second);
            break;
        }
      }
      return *entry_;
    }
    pointer operator->() const { return &**this; }

    const_iterator& operator++() {
      entry_.reset();
      switch (part_) {
        case Part::Chunks:
          slot_ = map_->next_slot(slot_ + 1);
          if (slot_ == map_->slot_limit()) *this = map_->hashed_begin();
          break;
        case Part::Numbers:
          if (++number_ == map_->numbers_->end()) *this = map_->others_begin();
          break;
        case Part::Others:
          if (++other_ == map_->others_->end()) *this = const_iterator();
          break;
        case Part::End:
          break;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }

    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      if (a.part_ != b.part_) return false;
      switch (a.part_) {
        case Part::Chunks:
          return a.slot_ == b.slot_;
        case Part::Numbers:
          return a.number_ == b.number_;
        case Part::Others:
          return a.other_ == b.other_;
        default:
          return true;
      }
    }

   private:
    friend class PacketIdMap;
    const_iterator(const PacketIdMap* map, std::size_t slot) : map_(map), part_(Part::Chunks), slot_(slot) {}
    const_iterator(const PacketIdMap* map, typename Numbers::const_iterator number)
        : map_(map), part_(Part::Numbers), number_(number) {}
    const_iterator(const PacketIdMap* map, typename Others::const_iterator other)
        : map_(map), part_(Part::Others), other_(other) {}

    const PacketIdMap* map_ = nullptr;
    Part part_ = Part::End;
    std::size_t slot_ = 0;  // Chunks: the entry's N
    typename Numbers::const_iterator number_{};
    typename Others::const_iterator other_{};
    mutable std::optional<entry_type> entry_;
  };
  using iterator = const_iterator;

  PacketIdMap() = default;
  PacketIdMap(std::initializer_list<std::pair<std::string, V>> entries) {
    for (const auto& [id, value] : entries) emplace(id, value);
  }

  std::size_t size() const { return numbered_ + (numbers_ ? numbers_->size() : 0) + (others_ ? others_->size() : 0); }
  bool empty() const { return size() == 0; }
  void clear() {
    chunks_.clear();
    numbers_.reset();
    others_.reset();
    numbered_ = 0;
    made_ = 0;
  }
  // Room in the chunk table for packets numbered below `count`.
  void reserve(std::size_t count) { chunks_.reserve((std::min<std::size_t>(count, kMaxIndexedPacket) + kChunkMask) >> kChunkShift); }

  // The value under the id or packet number; null when there is none.
  const V* get(std::string_view id) const {
    if (const std::optional<std::uint64_t> number = packet_id_number(id)) return get(*number);
    if (!others_) return nullptr;
    const auto it = others_->find(id);
    return it == others_->end() ? nullptr : &it->second;
  }
  const V* get(std::uint64_t number) const {
    if (const Chunk* c = chunk_of(number)) {
      const std::size_t at = number & kChunkMask;
      if ((c->present[at / 64] >> (at % 64) & 1) == 0) return nullptr;
      return &c->values[at];
    }
    if (!numbers_) return nullptr;
    const auto it = numbers_->find(number);
    return it == numbers_->end() ? nullptr : &it->second;
  }

  const_iterator begin() const {
    const std::size_t first = next_slot(0);
    if (first < slot_limit()) return const_iterator(this, first);
    return hashed_begin();
  }
  const_iterator end() const { return const_iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  const_iterator find(std::string_view id) const {
    if (const std::optional<std::uint64_t> number = packet_id_number(id)) return find_number(*number);
    if (!others_) return end();
    const auto it = others_->find(id);
    return it == others_->end() ? end() : const_iterator(this, it);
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
    const bool added = try_emplace(id, std::forward<Args>(args)...).second;
    return {find(id), added};
  }
  template <typename T>
  std::pair<const_iterator, bool> insert_or_assign(std::string_view id, T&& value) {
    auto [slot, added] = try_emplace(id);
    *slot = std::forward<T>(value);
    return {find(id), added};
  }
  // The same for packet number `number`.
  template <typename T>
  void insert_or_assign(std::uint64_t number, T&& value) {
    *number_slot(number).first = std::forward<T>(value);
  }
  // The value of packet number `number`, made (empty) when there is none,
  // this map's own to change; true when it was made.
  std::pair<V*, bool> try_emplace_number(std::uint64_t number) { return number_slot(number); }
  // Sets every entry of `from` here; an id present in both gets from's value.
  void assign_all(const PacketIdMap& from) {
    for (std::size_t chunk = 0; chunk < from.chunks_.size(); ++chunk) {
      if (!from.chunks_[chunk]) continue;
      const Chunk& c = *from.chunks_[chunk];
      for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint64_t bits = c.present[w]; bits != 0; bits &= bits - 1) {
          const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          *number_slot((chunk << kChunkShift) + at).first = c.values[at];
        }
      }
    }
    if (from.numbers_) {
      for (const auto& [number, value] : *from.numbers_) *number_slot(number).first = value;
    }
    if (from.others_ && !from.others_->empty()) {
      Others& others = own_shared(others_);
      for (const auto& [id, value] : *from.others_) others.insert_or_assign(id, value);
    }
  }

  std::size_t erase(std::string_view id) {
    if (const std::optional<std::uint64_t> number = packet_id_number(id)) {
      if (get(*number) == nullptr) return 0;
      if (chunk_of(*number) == nullptr) return own_shared(numbers_).erase(*number);
      Chunk& c = own(*number >> kChunkShift);
      const std::size_t at = *number & kChunkMask;
      c.present[at / 64] &= ~(std::uint64_t{1} << (at % 64));
      c.values[at] = V();
      --numbered_;
      return 1;
    }
    if (!others_) return 0;
    const auto it = others_->find(id);
    if (it == others_->end()) return 0;
    Others& others = own_shared(others_);
    others.erase(others.find(id));
    return 1;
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
  V& operator[](const Id& id) {
    if (const std::optional<std::uint64_t> number = id.number_of(IdPrefix::Packet)) return *number_slot(*number).first;
    return (*this)[IdText(id).view()];
  }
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
  // Array slots held, in chunks (tests: memory follows the entries).
  std::size_t slot_count() const { return made_ * kChunkSize; }

  friend bool operator==(const PacketIdMap& a, const PacketIdMap& b) {
    if (a.size() != b.size()) return false;
    // Every entry of `a` is one of `b`'s with the same value; a chunk both
    // share holds the same entries in both, and those numbers nowhere else.
    const auto same = [&](const V* x, const V* y) { return y != nullptr && *x == *y; };
    for (std::size_t chunk = 0; chunk < a.chunks_.size(); ++chunk) {
      const Chunk* x = a.chunks_[chunk].get();
      if (x == nullptr || (chunk < b.chunks_.size() && b.chunks_[chunk].get() == x)) continue;
      for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint64_t bits = x->present[w]; bits != 0; bits &= bits - 1) {
          const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
          if (!same(&x->values[at], b.get((chunk << kChunkShift) + at))) return false;
        }
      }
    }
    if (a.numbers_) {
      for (const auto& [number, value] : *a.numbers_) {
        if (!same(&value, b.get(number))) return false;
      }
    }
    if (a.others_ && a.others_ != b.others_) {
      for (const auto& [id, value] : *a.others_) {
        if (!same(&value, b.get(std::string_view(id)))) return false;
      }
    }
    return true;
  }

 private:
  std::size_t slot_limit() const { return chunks_.size() << kChunkShift; }
  const V* slot(std::size_t number) const { return &chunks_[number >> kChunkShift]->values[number & kChunkMask]; }
  const Chunk* chunk_of(std::uint64_t number) const {
    if (number >= kMaxIndexedPacket) return nullptr;
    const std::size_t chunk = number >> kChunkShift;
    return chunk < chunks_.size() ? chunks_[chunk].get() : nullptr;
  }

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
  const_iterator hashed_begin() const {
    if (numbers_ && !numbers_->empty()) return const_iterator(this, numbers_->cbegin());
    return others_begin();
  }
  const_iterator others_begin() const {
    if (others_ && !others_->empty()) return const_iterator(this, others_->cbegin());
    return end();
  }
  const_iterator find_number(std::uint64_t number) const {
    if (const Chunk* c = chunk_of(number)) {
      const std::size_t at = number & kChunkMask;
      return (c->present[at / 64] >> (at % 64) & 1) != 0 ? const_iterator(this, static_cast<std::size_t>(number)) : end();
    }
    if (!numbers_) return end();
    const auto it = numbers_->find(number);
    return it == numbers_->end() ? end() : const_iterator(this, it);
  }

  template <typename... Args>
  std::pair<V*, bool> try_emplace(std::string_view id, Args&&... args) {
    if (const std::optional<std::uint64_t> number = packet_id_number(id)) {
      return number_slot(*number, std::forward<Args>(args)...);
    }
    auto [it, added] = own_shared(others_).try_emplace(std::string(id), std::forward<Args>(args)...);
    return {&it->second, added};
  }

  // Packet `number`'s value, made from `args` when it has none: in its chunk
  // when the chunk is made or may be made, else in the hash by number.
  template <typename... Args>
  std::pair<V*, bool> number_slot(std::uint64_t number, Args&&... args) {
    if (number < kMaxIndexedPacket) {
      const std::size_t chunk = number >> kChunkShift;
      if ((chunk < chunks_.size() && chunks_[chunk]) || may_make(chunk)) {
        Chunk& c = own(chunk);
        const std::size_t at = number & kChunkMask;
        std::uint64_t& word = c.present[at / 64];
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        if ((word & bit) != 0) return {&c.values[at], false};
        if constexpr (sizeof...(Args) != 0) c.values[at] = V(std::forward<Args>(args)...);
        word |= bit;
        ++numbered_;
        return {&c.values[at], true};
      }
    }
    auto [it, added] = own_shared(numbers_).try_emplace(number, std::forward<Args>(args)...);
    return {&it->second, added};
  }

  bool may_make(std::size_t chunk) const {
    if (made_ < 2 + kSlotsPerEntry * size() / kChunkSize) return true;
    return (chunk > 0 && well_filled(chunk - 1)) || well_filled(chunk + 1);
  }
  bool well_filled(std::size_t chunk) const {
    if (chunk >= chunks_.size() || !chunks_[chunk]) return false;
    std::size_t entries = 0;
    for (const std::uint64_t word : chunks_[chunk]->present) entries += static_cast<std::size_t>(std::popcount(word));
    return entries >= kWellFilled;
  }

  // The chunk, this map's own (made, or copied when another map holds it).
  // A chunk made takes in the entries of its numbers from the hash.
  Chunk& own(std::size_t chunk) {
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    if (chunks_[chunk]) return own_shared(chunks_[chunk]);
    Chunk& c = own_shared(chunks_[chunk]);
    ++made_;
    if (numbers_ && !numbers_->empty()) take_in(chunk, c);
    return c;
  }
  void take_in(std::size_t chunk, Chunk& c) {
    const std::uint64_t first = std::uint64_t{chunk} << kChunkShift;
    std::vector<std::uint64_t> moving;
    if (numbers_->size() <= kChunkSize) {
      for (const auto& entry : *numbers_) {
        if ((entry.first >> kChunkShift) == chunk && entry.first < kMaxIndexedPacket) moving.push_back(entry.first);
      }
    } else {
      for (std::uint64_t n = first; n < first + kChunkSize; ++n) {
        if (numbers_->contains(n)) moving.push_back(n);
      }
    }
    if (moving.empty()) return;
    Numbers& numbers = own_shared(numbers_);
    for (const std::uint64_t n : moving) {
      auto node = numbers.extract(n);
      const std::size_t at = n & kChunkMask;
      c.values[at] = std::move(node.mapped());
      c.present[at / 64] |= std::uint64_t{1} << (at % 64);
      ++numbered_;
    }
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;  // by N / kChunkSize; null: no entry there
  std::shared_ptr<Numbers> numbers_;            // numbered ids without a chunk
  std::shared_ptr<Others> others_;              // ids that are not "packet-N"
  std::size_t numbered_ = 0;                    // entries in the chunks
  std::size_t made_ = 0;                        // chunks made
};

using PayloadMap = PacketIdMap<PayloadBytes>;

// By packet id, what an isochronous record of a usbmon capture holds beyond
// its event and payload: its header's isochronous fields and packet
// descriptor table as captured (ConvertedRecord::usbmon_iso), which the
// pcapng export writes back. Other records have no entry.
using UsbmonIsoMap = PacketIdMap<std::vector<std::uint8_t>>;

}  // namespace quillon
