#pragma once
// The descriptor workspace's texts: English and Simplified Chinese, looked up
// in the window's active language (English for any other). Static data; the
// Catalog value is built where a text is looked up. GUI thread only.
#include <span>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Context;
}

namespace quillon {

std::span<const orvik::CatalogEntry> descriptor_catalog_base();
orvik::Catalog descriptor_catalog_in(orvik::Language language);
orvik::Catalog descriptor_catalog(const orvik::Context& ctx);

}  // namespace quillon
