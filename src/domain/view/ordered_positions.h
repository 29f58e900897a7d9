#pragma once
// A list of positions kept in ascending (key, position) order and stored in
// chunks, so that one entry is inserted or removed anywhere by moving at most
// one chunk, never the whole list. The trace table reads it by display index.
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
  bool contains(KeyedPosition entry) const;
  // The display index of the entry; none when it is not listed.
  std::optional<std::size_t> index_of(KeyedPosition entry) const;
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

}  // namespace quillon
