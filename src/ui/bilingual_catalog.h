#pragma once
// A catalogue written as one list of texts in both languages side by side
// (key, English, Simplified Chinese), which keeps each pair together where
// the texts are many and the two tables are made from the list when the
// program is built. Static data only.
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "orvik-core/i18n/catalog.h"

namespace quillon {

struct BilingualText {
  std::string_view key;
  std::string_view english;
  std::string_view chinese;
};

// The English base (`chinese` false) or the Chinese table of `texts`.
template <std::size_t N>
constexpr std::array<orvik::CatalogEntry, N> catalog_column(const BilingualText (&texts)[N], bool chinese) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<orvik::CatalogEntry, N>{
        orvik::CatalogEntry{texts[I].key, chinese ? texts[I].chinese : texts[I].english}...};
  }(std::make_index_sequence<N>());
}

}  // namespace quillon
