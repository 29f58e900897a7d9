#pragma once
// A list that grows by whole chunks which never move once written, and whose
// copies share those chunks: copying a list copies its chunk table and
// length, nothing more, so a save or an export can hold the session as it
// was while live capture goes on extending and amending the model's own list.
//
// A chunk shared by several lists is copied before one of them changes an
// element in it (copy on write, per chunk). Appending into a shared chunk
// needs no copy while no other list has appended there yet: the slots past a
// list's length are never read through it. Reads through a const list, a
// ChunkedSpan or an iterator never check anything.
//
// Thread use: like a std::vector, one list is used by one thread at a time;
// different lists sharing chunks may be used on different threads (a save's
// copy is read on the writer's while the GUI thread appends to the model's).
//
// ChunkedSpan is the read-only view that functions over records, rows and
// events take: it is made from a ChunkedList, a std::vector or a std::span.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/copy_on_write.h"

namespace quillon {

inline constexpr std::size_t kChunkShift = 12;
inline constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;  // elements per chunk
inline constexpr std::size_t kChunkMask = kChunkSize - 1;

// Random access over either contiguous elements or a table of chunks of
// kChunkSize elements. Moving one step at a time costs a pointer increment,
// plus a table look-up at the start of each chunk.
template <typename T>
class ChunkedConstIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = const T&;

  ChunkedConstIterator() = default;
  // Over chunks: `index` counts from the start of chunk 0.
  ChunkedConstIterator(T* const* chunks, std::size_t index) : chunks_(chunks), index_(index) { locate(); }
  // Over contiguous elements starting at `base`.
  ChunkedConstIterator(const T* base, std::size_t index) : base_(base), index_(index), at_(base + index) {}

  const T& operator*() const { return *at_; }
  const T* operator->() const { return at_; }
  const T& operator[](difference_type n) const { return *(*this + n); }

  ChunkedConstIterator& operator++() {
    ++index_;
    ++at_;
    if (chunks_ != nullptr && (index_ & kChunkMask) == 0) locate();
    return *this;
  }
  ChunkedConstIterator operator++(int) {
    ChunkedConstIterator before = *this;
    ++*this;
    return before;
  }
  ChunkedConstIterator& operator--() { return *this -= 1; }
  ChunkedConstIterator operator--(int) {
    ChunkedConstIterator before = *this;
    --*this;
    return before;
  }
  ChunkedConstIterator& operator+=(difference_type n) {
    index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
    if (chunks_ != nullptr) {
      locate();
    } else {
      at_ = base_ + index_;
    }
    return *this;
  }
  ChunkedConstIterator& operator-=(difference_type n) { return *this += -n; }
  friend ChunkedConstIterator operator+(ChunkedConstIterator it, difference_type n) { return it += n; }
  friend ChunkedConstIterator operator+(difference_type n, ChunkedConstIterator it) { return it += n; }
  friend ChunkedConstIterator operator-(ChunkedConstIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const ChunkedConstIterator& a, const ChunkedConstIterator& b) {
    return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
  }
  friend bool operator==(const ChunkedConstIterator& a, const ChunkedConstIterator& b) { return a.index_ == b.index_; }
  friend auto operator<=>(const ChunkedConstIterator& a, const ChunkedConstIterator& b) { return a.index_ <=> b.index_; }

 private:
  void locate() {
    // The table ends with a null entry, so an iterator at the end of a list
    // whose last chunk is full finds a (null) chunk too.
    const T* chunk = chunks_[index_ >> kChunkShift];
    at_ = chunk == nullptr ? nullptr : chunk + (index_ & kChunkMask);
  }

  T* const* chunks_ = nullptr;
  const T* base_ = nullptr;
  std::size_t index_ = 0;
  const T* at_ = nullptr;
};

template <typename T>
class ChunkedList;

// A read-only view of consecutive elements of a ChunkedList, a std::vector or
// a std::span. Like std::span it does not own them.
template <typename T>
class ChunkedSpan {
 public:
  using value_type = T;
  using element_type = const T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = const T&;
  using reference = const T&;
  using const_iterator = ChunkedConstIterator<T>;
  using iterator = const_iterator;

  ChunkedSpan() = default;
  ChunkedSpan(const std::vector<T>& list) : base_(list.data()), size_(list.size()) {}  // NOLINT
  ChunkedSpan(std::span<const T> list) : base_(list.data()), size_(list.size()) {}     // NOLINT
  ChunkedSpan(std::span<T> list) : base_(list.data()), size_(list.size()) {}           // NOLINT
  ChunkedSpan(const ChunkedList<T>& list);                                             // NOLINT
  ChunkedSpan(const T* data, std::size_t size) : base_(data), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const {
    if (chunks_ == nullptr) return base_[i];
    const std::size_t at = offset_ + i;
    return chunks_[at >> kChunkShift][at & kChunkMask];
  }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("ChunkedSpan::at");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return make_iterator(0); }
  const_iterator end() const { return make_iterator(size_); }
  std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }

  ChunkedSpan subspan(std::size_t offset, std::size_t count = static_cast<std::size_t>(-1)) const {
    assert(offset <= size_);
    ChunkedSpan part = *this;
    part.size_ = std::min(count, size_ - offset);
    if (chunks_ == nullptr) {
      part.base_ = base_ + offset;
    } else {
      part.offset_ = offset_ + offset;
    }
    return part;
  }
  ChunkedSpan first(std::size_t count) const { return subspan(0, count); }
  ChunkedSpan last(std::size_t count) const { return subspan(size_ - count, count); }

  // Whether the elements lie in one piece; contiguous() is that piece.
  bool is_contiguous() const {
    return chunks_ == nullptr || size_ == 0 || (offset_ >> kChunkShift) == ((offset_ + size_ - 1) >> kChunkShift);
  }
  std::span<const T> contiguous() const {
    assert(is_contiguous());
    return size_ == 0 ? std::span<const T>() : std::span<const T>(&(*this)[0], size_);
  }

  // Calls `f` with each contiguous piece in order: the way for a hot loop
  // to run over the elements at the speed of an array.
  template <typename F>
  void for_each_piece(F&& f) const {
    if (chunks_ == nullptr) {
      if (size_ != 0) f(std::span<const T>(base_, size_));
      return;
    }
    std::size_t at = offset_;
    const std::size_t end = offset_ + size_;
    while (at < end) {
      const std::size_t in_chunk = at & kChunkMask;
      const std::size_t count = std::min(kChunkSize - in_chunk, end - at);
      f(std::span<const T>(chunks_[at >> kChunkShift] + in_chunk, count));
      at += count;
    }
  }

  // The elements copied into a vector.
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  friend bool operator==(const ChunkedSpan& a, const ChunkedSpan& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  const_iterator make_iterator(std::size_t i) const {
    if (chunks_ == nullptr) return const_iterator(base_, i);
    return const_iterator(chunks_, offset_ + i);  // counts from chunk 0, like every iterator of this view
  }

  T* const* chunks_ = nullptr;  // null: contiguous from base_
  const T* base_ = nullptr;
  std::size_t offset_ = 0;  // into the chunks
  std::size_t size_ = 0;
};

template <typename T>
class ChunkedList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using const_iterator = ChunkedConstIterator<T>;
  // Iterators only read: an element is changed through operator[], front(),
  // back() or edit(), which copy its chunk first when it is shared.
  using iterator = const_iterator;

  ChunkedList() { table_.push_back(nullptr); }
  ChunkedList(std::initializer_list<T> items) : ChunkedList() { append(items.begin(), items.end()); }
  template <std::input_iterator It>
  ChunkedList(It first, It last) : ChunkedList() {
    append(first, last);
  }
  // Takes the vector's elements over where they are, without moving them.
  ChunkedList(std::vector<T>&& items) : ChunkedList() { adopt(std::move(items)); }  // NOLINT
  ChunkedList(const std::vector<T>& items) : ChunkedList() { append(items.begin(), items.end()); }  // NOLINT
  explicit ChunkedList(std::size_t count) : ChunkedList() { resize(count); }

  ChunkedList(const ChunkedList&) = default;
  ChunkedList(ChunkedList&& other) noexcept
      : chunks_(std::move(other.chunks_)), table_(std::move(other.table_)), size_(std::exchange(other.size_, 0)) {
    other.table_.assign(1, nullptr);
  }
  ChunkedList& operator=(const ChunkedList&) = default;
  ChunkedList& operator=(ChunkedList&& other) noexcept {
    if (this != &other) {
      chunks_ = std::move(other.chunks_);
      table_ = std::move(other.table_);
      size_ = std::exchange(other.size_, 0);
      other.chunks_.clear();
      other.table_.assign(1, nullptr);
    }
    return *this;
  }
  ChunkedList& operator=(std::vector<T>&& items) {
    clear();
    adopt(std::move(items));
    return *this;
  }
  ChunkedList& operator=(std::initializer_list<T> items) {
    clear();
    append(items.begin(), items.end());
    return *this;
  }
  ~ChunkedList() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t chunk_count() const { return chunks_.size(); }

  const T& operator[](std::size_t i) const { return table_[i >> kChunkShift][i & kChunkMask]; }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("ChunkedList::at");
    return (*this)[i];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return const_iterator(table_.data(), 0); }
  const_iterator end() const { return const_iterator(table_.data(), size_); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
  std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }

  // Element i, to change: its chunk is made this list's own first.
  T& edit(std::size_t i) {
    const std::size_t chunk = i >> kChunkShift;
    if (!owned(chunk)) own(chunk, size_in(chunk));
    return table_[chunk][i & kChunkMask];
  }
  T& operator[](std::size_t i) { return edit(i); }
  T& at(std::size_t i) {
    if (i >= size_) throw std::out_of_range("ChunkedList::at");
    return edit(i);
  }
  T& front() { return edit(0); }
  T& back() { return edit(size_ - 1); }

  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    T* slot = claim_slot();
    try {
      ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    } catch (...) {
      release_slot();
      throw;
    }
    ++size_;
    return *slot;
  }
  template <std::input_iterator It>
  void append(It first, It last) {
    for (; first != last; ++first) emplace_back(*first);
  }
  // Moves the vector's elements to the end.
  void append_moved(std::vector<T>& items) {
    if (empty() && !items.empty()) {
      adopt(std::move(items));
    } else {
      for (T& item : items) emplace_back(std::move(item));
    }
    items.clear();
  }
  template <std::input_iterator It>
  void assign(It first, It last) {
    clear();
    append(first, last);
  }
  // Room for the chunk table only: chunks come as elements do.
  void reserve(std::size_t count) {
    chunks_.reserve((count + kChunkMask) >> kChunkShift);
    table_.reserve(((count + kChunkMask) >> kChunkShift) + 1);
  }

  void pop_back() { resize(size_ - 1); }
  void resize(std::size_t count) {
    while (size_ > count) shrink_to(std::max(count, (size_ - 1) & ~kChunkMask));
    while (size_ < count) emplace_back();
  }
  void clear() {
    chunks_.clear();
    table_.assign(1, nullptr);
    size_ = 0;
  }
  void swap(ChunkedList& other) noexcept {
    chunks_.swap(other.chunks_);
    table_.swap(other.table_);
    std::swap(size_, other.size_);
  }

  ChunkedSpan<T> view() const { return ChunkedSpan<T>(*this); }
  ChunkedSpan<T> subspan(std::size_t offset, std::size_t count = static_cast<std::size_t>(-1)) const {
    return view().subspan(offset, count);
  }
  template <typename F>
  void for_each_piece(F&& f) const {
    view().for_each_piece(std::forward<F>(f));
  }
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

  // Whether element i's chunk is shared with another list (tests).
  bool shares_chunk_with(const ChunkedList& other, std::size_t i) const {
    const std::size_t chunk = i >> kChunkShift;
    return chunk < chunks_.size() && chunk < other.chunks_.size() && chunks_[chunk] == other.chunks_[chunk];
  }

  friend bool operator==(const ChunkedList& a, const ChunkedList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const ChunkedList& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  friend class ChunkedSpan<T>;

  // kChunkSize slots of its own, or `capacity` elements in storage adopted
  // from a vector (shared by all the chunks made of it).
  struct Chunk {
    T* items = nullptr;
    std::size_t capacity = kChunkSize;
    std::atomic<std::size_t> built{0};  // slots constructed, from the start
    std::shared_ptr<std::vector<T>> adopted;

    Chunk() : items(static_cast<T*>(::operator new(kChunkSize * sizeof(T), std::align_val_t{alignof(T)}))) {}
    Chunk(std::shared_ptr<std::vector<T>> storage, std::size_t first, std::size_t count)
        : items(storage->data() + first), capacity(count), built(count), adopted(std::move(storage)) {}
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() {
      if (adopted) return;
      std::destroy_n(items, built.load(std::memory_order_relaxed));
      ::operator delete(items, std::align_val_t{alignof(T)});
    }
  };

  std::size_t size_in(std::size_t chunk) const {
    return std::min(kChunkSize, size_ - (chunk << kChunkShift));
  }

  // Whether this list alone holds the chunk (so may change it in place).
  bool owned(std::size_t chunk) const { return held_alone(chunks_[chunk]); }

  // Replaces the chunk by one of this list's own holding its first `count`
  // elements (moved when nobody else holds them, copied otherwise).
  void own(std::size_t chunk, std::size_t count) {
    auto fresh = std::make_shared<Chunk>();
    Chunk& from = *chunks_[chunk];
    const bool alone = owned(chunk);
    for (std::size_t i = 0; i < count; ++i) {
      if (alone) {
        ::new (static_cast<void*>(fresh->items + i)) T(std::move(from.items[i]));
      } else {
        ::new (static_cast<void*>(fresh->items + i)) T(from.items[i]);
      }
      fresh->built.store(i + 1, std::memory_order_relaxed);
    }
    table_[chunk] = fresh->items;
    chunks_[chunk] = std::move(fresh);
  }

  // The slot for the next element, its chunk ready to take it.
  T* claim_slot() {
    const std::size_t chunk = size_ >> kChunkShift;
    const std::size_t slot = size_ & kChunkMask;
    if (chunk == chunks_.size()) {
      auto fresh = std::make_shared<Chunk>();
      table_.back() = fresh->items;
      table_.push_back(nullptr);
      chunks_.push_back(std::move(fresh));
    } else if (slot >= chunks_[chunk]->capacity) {
      own(chunk, slot);  // the end of adopted storage
    } else if (!owned(chunk)) {
      // Another list holds the chunk: the slot is ours only if nobody has
      // appended there yet.
      std::size_t expected = slot;
      if (!chunks_[chunk]->built.compare_exchange_strong(expected, slot + 1, std::memory_order_acq_rel)) {
        own(chunk, slot);
      } else {
        return table_[chunk] + slot;
      }
    }
    chunks_[chunk]->built.store(slot + 1, std::memory_order_relaxed);
    return table_[chunk] + slot;
  }
  void release_slot() {
    const std::size_t chunk = size_ >> kChunkShift;
    chunks_[chunk]->built.store(size_ & kChunkMask, std::memory_order_release);
    if ((size_ & kChunkMask) == 0) {
      chunks_.pop_back();
      table_.pop_back();
      table_.back() = nullptr;
    }
  }

  // Drops the elements from `count` on, all within the last chunk.
  void shrink_to(std::size_t count) {
    const std::size_t chunk = (size_ - 1) >> kChunkShift;
    const std::size_t keep = count - (chunk << kChunkShift);
    if (keep == 0) {
      chunks_.pop_back();
      table_.pop_back();
      table_.back() = nullptr;
    } else if (owned(chunk) && !chunks_[chunk]->adopted) {
      Chunk& c = *chunks_[chunk];
      const std::size_t built = c.built.load(std::memory_order_relaxed);
      std::destroy(c.items + keep, c.items + built);
      c.built.store(keep, std::memory_order_relaxed);
    } else {
      own(chunk, keep);
    }
    size_ = count;
  }

  void adopt(std::vector<T>&& items) {
    assert(empty());
    if (items.empty()) return;
    const std::size_t count = items.size();
    auto storage = std::make_shared<std::vector<T>>(std::move(items));
    reserve(count);
    for (std::size_t first = 0; first < count; first += kChunkSize) {
      auto chunk = std::make_shared<Chunk>(storage, first, std::min(kChunkSize, count - first));
      table_.back() = chunk->items;
      table_.push_back(nullptr);
      chunks_.push_back(std::move(chunk));
    }
    size_ = count;
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::vector<T*> table_;  // each chunk's items, then a null entry
  std::size_t size_ = 0;
};

template <typename T>
ChunkedSpan<T>::ChunkedSpan(const ChunkedList<T>& list) : chunks_(list.table_.data()), size_(list.size_) {}

// The elements of `part` in one piece: where they lie when they do, else
// copied into `scratch` (when they straddle two chunks).
template <typename T>
std::span<const T> in_one_piece(ChunkedSpan<T> part, std::vector<T>& scratch) {
  if (part.is_contiguous()) return part.contiguous();
  scratch.assign(part.begin(), part.end());
  return scratch;
}

}  // namespace quillon
