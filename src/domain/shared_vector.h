#pragma once
// A vector whose copies share its elements until one of them is changed: a
// save or an export takes the snapshot's descriptors, diagnostics and
// timeline at the cost of a pointer, however long they are.
//
// Reads go through the const members (or the vector they convert to); a
// change goes through edit(), which first copies the elements when another
// SharedVector holds them. Like a std::vector, one SharedVector is used by
// one thread at a time; copies sharing elements may be read on different
// threads (a save's copy by the writer, the model's by the GUI thread).
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "domain/copy_on_write.h"

namespace quillon {

template <typename T>
class SharedVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;
  using const_reference = const T&;

  SharedVector() = default;
  SharedVector(std::vector<T> items)  // NOLINT(google-explicit-constructor)
      : items_(items.empty() ? std::shared_ptr<std::vector<T>>() : std::make_shared<std::vector<T>>(std::move(items))) {}
  SharedVector(std::initializer_list<T> items) : SharedVector(std::vector<T>(items)) {}
  SharedVector& operator=(std::vector<T> items) { return *this = SharedVector(std::move(items)); }
  SharedVector& operator=(std::initializer_list<T> items) { return *this = SharedVector(std::vector<T>(items)); }

  const std::vector<T>& vector() const { return items_ ? *items_ : no_items(); }
  operator const std::vector<T>&() const { return vector(); }  // NOLINT(google-explicit-constructor)
  operator std::span<const T>() const { return vector(); }    // NOLINT(google-explicit-constructor)

  std::size_t size() const { return vector().size(); }
  bool empty() const { return vector().empty(); }
  const T* data() const { return vector().data(); }
  const T& operator[](std::size_t i) const { return vector()[i]; }
  const T& front() const { return vector().front(); }
  const T& back() const { return vector().back(); }
  const_iterator begin() const { return vector().begin(); }
  const_iterator end() const { return vector().end(); }

  // The elements to change, this vector's own first.
  std::vector<T>& edit() { return own_shared(items_); }
  void clear() { items_.reset(); }

  // The vector's own changes, each through edit().
  T& operator[](std::size_t i) { return edit()[i]; }
  T& front() { return edit().front(); }
  T& back() { return edit().back(); }
  void push_back(const T& item) { edit().push_back(item); }
  void push_back(T&& item) { edit().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { edit().pop_back(); }
  void resize(std::size_t count) { edit().resize(count); }
  void reserve(std::size_t count) { edit().reserve(count); }

  // Whether both hold the very same elements (tests).
  bool shares_with(const SharedVector& other) const { return items_ != nullptr && items_ == other.items_; }

  friend bool operator==(const SharedVector& a, const SharedVector& b) {
    return a.items_ == b.items_ || a.vector() == b.vector();
  }
  friend bool operator==(const SharedVector& a, const std::vector<T>& b) { return a.vector() == b; }

 private:
  static const std::vector<T>& no_items() {
    static const std::vector<T> kEmpty;
    return kEmpty;
  }

  std::shared_ptr<std::vector<T>> items_;  // null: no elements
};

}  // namespace quillon
