#pragma once
// The packet inspector's texts: English and Simplified Chinese, falling back
// to English key by key. They belong to the application's catalogue; until
// the workbench's shared catalogue exists they live here, in the same
// layout (an English base and one language table). GUI thread only.
#include <span>
#include <string_view>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Context;
}

namespace quillon {

std::span<const orvik::CatalogEntry> inspector_catalog_base();

// The inspector's catalogue in the window's active language.
orvik::Catalog make_inspector_catalog(const orvik::Context& ctx);
orvik::Catalog inspector_catalog_in(orvik::Language language);

// A completion status's meaning (from the status table, in English) in the
// catalogue's language; a meaning the catalogue does not know as given.
std::string_view localize_status_meaning(const orvik::Catalog& catalog, std::string_view meaning);

// A setup packet's direction ("Device → Host (IN)"), request type
// ("Standard") or recipient ("Interface") in the catalogue's language; a
// word the catalogue does not know as given.
std::string_view localize_setup_word(const orvik::Catalog& catalog, std::string_view word);

}  // namespace quillon
