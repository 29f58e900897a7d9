#pragma once
// The application's own texts (menus, toolbar, the drop overlay): an English
// base and a Simplified Chinese table in the kit's catalogue layout, looked up
// in the window's active language with English as the fallback key by key.
// Pure data plus a GUI-thread helper.
#include <span>
#include <string_view>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Context;
}

namespace quillon {

struct SessionModel;

std::span<const orvik::CatalogEntry> app_catalog_base();

// The application catalogue in `language`.
orvik::Catalog app_catalog_in(orvik::Language language);
// The application catalogue in the window's active language.
orvik::Catalog make_app_catalog(const orvik::Context& ctx);

// The session's title as the window names it (title bar, questions): the
// program's own title of an empty or a live session in the catalogue's
// language, a file's or an example's name as it is.
std::string_view shown_session_title(const orvik::Catalog& app, const SessionModel& model);

}  // namespace quillon
