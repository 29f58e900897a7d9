#pragma once
// A list of positions kept in ascending (key, position) order and stored in
// chunks, so that one entry is inserted or removed anywhere by moving at most
// one chunk, never the whole list. The trace table reads it by display index.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "domain/view/key_sort.h"

namespace quillon {

class OrderedPositions {
 public:
  // Entries per chunk after a fill; a chunk is split in two when it grows past
  // twice this. Small enough that moving one chunk is cheap, large enough that
  // the per-chunk bookkeeping stays small for millions of entries.
  static constexpr std::size_t kChunkEntries = 1024;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::size_t*;
    using reference = std::size_t;

    const_iterator() = default;
    std::size_t operator*() const { return (*chunks_)[chunk_][offset_].position; }
    const_iterator& operator++() {
      if (++offset_ == (*chunks_)[chunk_].size()) {
        ++chunk_;
        offset_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      return chunk_ == other.chunk_ && offset_ == other.offset_;
    }

   private:
    friend class OrderedPositions;
    const_iterator(const std::vector<std::vector<KeyedPosition>>* chunks, std::size_t chunk)
        : chunks_(chunks), chunk_(chunk) {}
    const std::vector<std::vector<KeyedPosition>>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t offset_ = 0;
  };

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The position shown at display index `index` (< size()).
  std::size_t operator[](std::size_t index) const;
  const_iterator begin() const { return const_iterator(&chunks_, 0); }
  const_iterator end() const { return const_iterator(&chunks_, chunks_.size()); }
  std::vector<std::size_t> to_vector() const;
  // Replaces the content of `out` with the entries, keys included, in order.
  void copy_entries(std::vector<KeyedPosition>& out) const;

  // Same positions in the same order.
  bool operator==(const OrderedPositions& other) const;

  void clear();
  // Replaces the content; `entries` must be in ascending (key, position) order.
  void assign(std::span<const KeyedPosition> entries);
  // Replaces the content with entry_of(0) … entry_of(count - 1), which must
  // come in ascending (key, position) order: a list whose keys derive from
  // the positions is filled without a list of entries built first.
  template <typename EntryOf>
  void assign_each(std::size_t count, EntryOf entry_of);
  // Empties the list and hands over its chunks, storage included, so that a
  // fill elsewhere can reuse it (see adopt_chunks).
  std::vector<std::vector<KeyedPosition>> take_chunks();
  // Replaces the content with the entries of `chunks` in turn, which must be
  // in ascending (key, position) order throughout and hold at most
  // kChunkEntries each; empty chunks are dropped.
  void adopt_chunks(std::vector<std::vector<KeyedPosition>> chunks);
  bool contains(KeyedPosition entry) const;
  // The display index of the entry; none when it is not listed.
  std::optional<std::size_t> index_of(KeyedPosition entry) const;
  // The first listed entry after `entry` in the list's order (which need not
  // be listed itself), or the last one before it; none at the end.
  std::optional<KeyedPosition> next_after(KeyedPosition entry) const;
  std::optional<KeyedPosition> previous_before(KeyedPosition entry) const;
  // The first and last entries (the list must not be empty).
  KeyedPosition front() const { return chunks_.front().front(); }
  KeyedPosition back() const { return chunks_.back().back(); }
  // Calls `visit` with each entry, keys included, in order.
  template <typename Visit>
  void for_each_entry(Visit visit) const {
    for (const auto& chunk : chunks_) {
      for (const KeyedPosition& e : chunk) visit(e);
    }
  }
  void insert(KeyedPosition entry);
  // False when the entry is not listed.
  bool erase(KeyedPosition entry);

 private:
  struct Place {
    std::size_t chunk = 0;
    std::size_t offset = 0;
  };
  Place lower_bound(KeyedPosition entry) const;
  void shift_starts(std::size_t from_chunk, std::ptrdiff_t by);
  void split(std::size_t chunk);
  void remove_chunk(std::size_t chunk);

  std::vector<std::vector<KeyedPosition>> chunks_;  // none of them empty
  std::vector<std::size_t> starts_;                 // display index of each chunk's first entry
  std::vector<KeyedPosition> fences_;               // each chunk's last entry
  std::size_t size_ = 0;
};

template <typename EntryOf>
void OrderedPositions::assign_each(std::size_t count, EntryOf entry_of) {
  const std::size_t chunk_count = (count + kChunkEntries - 1) / kChunkEntries;
  chunks_.resize(chunk_count);  // kept chunks keep their storage
  starts_.resize(chunk_count);
  fences_.resize(chunk_count);
  for (std::size_t c = 0; c < chunk_count; ++c) {
    const std::size_t first = c * kChunkEntries;
    const std::size_t last = std::min(count, first + kChunkEntries);
    std::vector<KeyedPosition>& chunk = chunks_[c];
    chunk.resize(last - first);
    for (std::size_t i = first; i < last; ++i) chunk[i - first] = entry_of(i);
    starts_[c] = first;
    fences_[c] = chunk.back();
  }
  size_ = count;
}

}  // namespace quillon
