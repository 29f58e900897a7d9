#pragma once
// An optional value whose flag sits directly after the value, so that a
// record marking the member [[no_unique_address]] packs its small fields into
// the padding behind the flag. std::optional keeps its flag inside a nested
// member, whose padding no record may reuse; a session holds half a million
// rows, each with a latency. Reads like std::optional for the uses the rows
// need.
#include <compare>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillon {

template <class T>
  requires std::is_trivially_copyable_v<T>
class PackedOptional {
 public:
  PackedOptional() noexcept {}
  PackedOptional(std::nullopt_t) noexcept {}
  PackedOptional(const T& value) noexcept : value_(value), present_(true) {}
  PackedOptional(const std::optional<T>& other) noexcept : value_(other.value_or(T{})), present_(other.has_value()) {}

  // Copies write the value and the flag only: the bytes behind them may
  // belong to the enclosing record.
  PackedOptional(const PackedOptional& other) noexcept : value_(other.value_), present_(other.present_) {}
  PackedOptional& operator=(const PackedOptional& other) noexcept {
    value_ = other.value_;
    present_ = other.present_;
    return *this;
  }
  PackedOptional& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  PackedOptional& operator=(const T& value) noexcept {
    value_ = value;
    present_ = true;
    return *this;
  }

  operator std::optional<T>() const noexcept { return present_ ? std::optional<T>(value_) : std::nullopt; }

  bool has_value() const noexcept { return present_; }
  explicit operator bool() const noexcept { return present_; }

  // Like std::optional's, undefined while absent.
  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }
  const T& value() const {
    if (!present_) throw std::bad_optional_access();
    return value_;
  }
  T value_or(const T& fallback) const noexcept { return present_ ? value_ : fallback; }

  void reset() noexcept {
    value_ = T{};
    present_ = false;
  }

  friend bool operator==(const PackedOptional& a, const PackedOptional& b) noexcept {
    return a.present_ == b.present_ && (!a.present_ || a.value_ == b.value_);
  }
  friend bool operator==(const PackedOptional& a, std::nullopt_t) noexcept { return !a.present_; }
  friend bool operator==(const PackedOptional& a, const std::optional<T>& b) noexcept {
    return a.present_ == b.has_value() && (!a.present_ || a.value_ == *b);
  }
  friend bool operator==(const PackedOptional& a, const T& b) noexcept { return a.present_ && a.value_ == b; }

 private:
  T value_{};  // T{} while absent, so that equal states have equal bytes
  bool present_ = false;
};

}  // namespace quillon
