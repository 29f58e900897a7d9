#pragma once
// Fixed JSON texts of the record enumerations. Each enumeration specialises
// EnumTexts with its texts in value order; json_text and parse_json_text are
// then available for it, and the JSON reader uses the same table to name the
// accepted texts in its errors.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillon {

template <class E>
struct EnumTexts;  // static constexpr std::array<std::string_view, N> json;

template <class E>
concept JsonEnum = requires { EnumTexts<E>::json; };

template <JsonEnum E>
constexpr std::string_view json_text(E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < EnumTexts<E>::json.size() ? EnumTexts<E>::json[index] : std::string_view{};
}

// The value whose JSON text equals `text` exactly (case matters).
template <JsonEnum E>
constexpr std::optional<E> parse_json_text(std::string_view text) {
  for (std::size_t i = 0; i < EnumTexts<E>::json.size(); ++i) {
    if (EnumTexts<E>::json[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace quillon
