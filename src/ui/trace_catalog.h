#pragma once
// The texts of the trace workspace (devices sidebar, scope strip, trace
// table, filter bar and empty states): an English base and a Simplified
// Chinese table in the kit's catalogue layout, looked up in the window's
// active language with English as the fallback key by key.
#include <span>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Context;
}

namespace quillon {

std::span<const orvik::CatalogEntry> trace_catalog_base();
orvik::Catalog trace_catalog_in(orvik::Language language);
orvik::Catalog make_trace_catalog(const orvik::Context& ctx);

}  // namespace quillon
