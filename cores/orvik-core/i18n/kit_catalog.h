#pragma once
// The kit's own texts: window-control tooltips, the select's prompt and
// messages, and the File and Help menus, settings and notices items and about
// dialog title that applications built on the kit share. English plus nine
// tables, every table with the base's keys in the base's order.
#include <span>

#include "orvik-core/i18n/catalog.h"

namespace orvik {

class Context;

std::span<const CatalogEntry> kit_catalog_base();
// Simplified Chinese to Russian, in language order.
std::span<const LanguageTable> kit_catalog_tables();

// The kit catalogue in the window's active language.
Catalog make_kit_catalog(const Context& ctx);
// The kit catalogue in `language` (for previews that show several at once).
Catalog kit_catalog_in(Language language);

}  // namespace orvik
