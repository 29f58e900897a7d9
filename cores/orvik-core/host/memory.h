#pragma once
// Per-window memory, keyed by identifier and value type. Temporary values live
// as long as the window; persisted values are also written to the window-state
// file by the shell and read back on the next run. A value stored under one
// type is invisible when asked for as another.
#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "orvik-core/host/geometry.h"
#include "orvik-core/host/id.h"

namespace orvik {

// How a persisted type is written into the window-state file: a short type
// tag and a one-line text form. Specialise for further types.
template <class T>
struct PersistCodec;

template <>
struct PersistCodec<bool> {
  static constexpr std::string_view tag = "bool";
  static std::string encode(bool v) { return v ? "1" : "0"; }
  static std::optional<bool> decode(std::string_view s);
};
template <>
struct PersistCodec<int32_t> {
  static constexpr std::string_view tag = "i32";
  static std::string encode(int32_t v);
  static std::optional<int32_t> decode(std::string_view s);
};
template <>
struct PersistCodec<int64_t> {
  static constexpr std::string_view tag = "i64";
  static std::string encode(int64_t v);
  static std::optional<int64_t> decode(std::string_view s);
};
template <>
struct PersistCodec<uint64_t> {
  static constexpr std::string_view tag = "u64";
  static std::string encode(uint64_t v);
  static std::optional<uint64_t> decode(std::string_view s);
};
template <>
struct PersistCodec<float> {
  static constexpr std::string_view tag = "f32";
  static std::string encode(float v);
  static std::optional<float> decode(std::string_view s);
};
template <>
struct PersistCodec<double> {
  static constexpr std::string_view tag = "f64";
  static std::string encode(double v);
  static std::optional<double> decode(std::string_view s);
};
template <>
struct PersistCodec<std::string> {
  static constexpr std::string_view tag = "str";
  static std::string encode(const std::string& v) { return v; }
  static std::optional<std::string> decode(std::string_view s) { return std::string(s); }
};
template <>
struct PersistCodec<Vec2> {
  static constexpr std::string_view tag = "vec2";
  static std::string encode(Vec2 v);
  static std::optional<Vec2> decode(std::string_view s);
};

class Memory {
 public:
  // --- temporary values ---
  template <class T>
  std::optional<T> get_temp(Id id) const {
    auto it = temp_.find(Key{id, std::type_index(typeid(T))});
    if (it == temp_.end()) return std::nullopt;
    const T* v = std::any_cast<T>(&it->second);
    return v != nullptr ? std::optional<T>(*v) : std::nullopt;
  }
  template <class T>
  void insert_temp(Id id, T value) {
    temp_[Key{id, std::type_index(typeid(T))}] = std::move(value);
  }
  template <class T>
  void remove_temp(Id id) {
    temp_.erase(Key{id, std::type_index(typeid(T))});
  }
  // The stored value, inserting `make()` first when there is none.
  template <class T, class F>
  T& temp_or_insert_with(Id id, F make) {
    std::any& slot = temp_[Key{id, std::type_index(typeid(T))}];
    if (!slot.has_value()) slot = T(make());
    return *std::any_cast<T>(&slot);
  }
  void clear_temp() { temp_.clear(); }

  // --- persisted values ---
  template <class T>
  std::optional<T> get_persisted(Id id) const {
    auto it = persisted_.find({id.value(), std::string(PersistCodec<T>::tag)});
    if (it == persisted_.end()) return std::nullopt;
    return PersistCodec<T>::decode(it->second);
  }
  template <class T>
  void insert_persisted(Id id, const T& value) {
    std::string encoded = PersistCodec<T>::encode(value);
    auto& slot = persisted_[{id.value(), std::string(PersistCodec<T>::tag)}];
    if (slot != encoded) {
      slot = std::move(encoded);
      mark_dirty();
    }
  }
  template <class T>
  void remove_persisted(Id id) {
    if (persisted_.erase({id.value(), std::string(PersistCodec<T>::tag)}) > 0) mark_dirty();
  }

  // --- window-state file ---
  // The persisted values as lines "<id hex> <tag> <escaped text>", sorted.
  std::string write_persisted() const;
  // Reads one such line; malformed lines are skipped.
  void read_persisted_line(std::string_view line);
  void clear_persisted() { persisted_.clear(); }

  // Called when a persisted value changes (the shell then saves soon).
  void set_dirty_hook(void (*hook)()) { dirty_hook_ = hook; }

 private:
  struct Key {
    Id id;
    std::type_index type;
    bool operator==(const Key& o) const { return id == o.id && type == o.type; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      return std::hash<uint64_t>()(k.id.value()) ^ (k.type.hash_code() * 0x9e3779b97f4a7c15ull);
    }
  };
  void mark_dirty() {
    if (dirty_hook_ != nullptr) dirty_hook_();
  }

  std::unordered_map<Key, std::any, KeyHash> temp_;
  std::map<std::pair<uint64_t, std::string>, std::string> persisted_;
  void (*dirty_hook_)() = nullptr;
};

// Escapes a value for one ini line (backslash, line breaks, control bytes)
// and reverses it; exposed for tests.
std::string escape_persisted(std::string_view text);
std::optional<std::string> unescape_persisted(std::string_view text);

}  // namespace orvik
