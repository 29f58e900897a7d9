#pragma once
// The third-party notices document shown by Help > Third-party notices: the
// fonts the program embeds and the libraries it links, each with its
// licence. Fixed plain text, never translated.
#include <span>
#include <string_view>

namespace quillon {

// One library or font the program ships, as the notices name it.
struct ThirdPartyComponent {
  std::string_view name;
  std::string_view licence;
};

std::span<const ThirdPartyComponent> embedded_fonts();
std::span<const ThirdPartyComponent> linked_libraries();

// The whole document.
std::string_view third_party_notices_text();

}  // namespace quillon
