#pragma once
// Widget and state identifiers: 64-bit hashes of texts and indices. The same
// derivation from the same parent always gives the same identifier; 0 means
// "none".
#include <cstdint>
#include <functional>
#include <string_view>

namespace orvik {

class Id {
 public:
  constexpr Id() = default;
  static constexpr Id none() { return Id(); }
  static Id from_text(std::string_view text);
  static constexpr Id from_value(uint64_t value) { return Id(value); }

  // A child identifier salted with a text or an index.
  Id with(std::string_view salt) const;
  Id with(uint64_t index) const;
  Id with(int index) const { return with(static_cast<uint64_t>(static_cast<int64_t>(index))); }
  Id with(const char* salt) const { return with(std::string_view(salt)); }
  Id with(Id other) const;

  constexpr uint64_t value() const { return value_; }
  constexpr bool is_none() const { return value_ == 0; }
  constexpr explicit operator bool() const { return value_ != 0; }
  constexpr bool operator==(const Id&) const = default;
  constexpr auto operator<=>(const Id&) const = default;

  // The 32-bit form Dear ImGui uses for its own item identifiers.
  uint32_t imgui_id() const;

 private:
  constexpr explicit Id(uint64_t v) : value_(v) {}
  uint64_t value_ = 0;
};

}  // namespace orvik

template <>
struct std::hash<orvik::Id> {
  size_t operator()(const orvik::Id& id) const noexcept { return static_cast<size_t>(id.value()); }
};
