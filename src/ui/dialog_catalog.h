#pragma once
// The texts of the in-window dialogs and the start-up screen: an English base
// and a Simplified Chinese table in the kit's catalogue layout, looked up in
// the window's active language with English as the fallback key by key.
// Pure data plus a GUI-thread helper.
#include <span>
#include <string>
#include <string_view>

#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Context;
}

namespace quillon {

std::span<const orvik::CatalogEntry> dialog_catalog_base();

// The dialogs' catalogue in `language`.
orvik::Catalog dialog_catalog_in(orvik::Language language);
// The dialogs' catalogue in the window's active language.
orvik::Catalog make_dialog_catalog(const orvik::Context& ctx);

// A file dialog's title ("Open USB Capture") or file-type label ("USB
// Captures"), which the dialog's description keeps in English, in the
// catalogue's language; any other text as given.
std::string_view localize_file_dialog_text(const orvik::Catalog& catalog, std::string_view english);
// A file-type line with its endings, "USB Captures (*.cap, *.pcap)": the
// label in the catalogue's language, the endings as they are.
std::string localize_file_dialog_filter(const orvik::Catalog& catalog, std::string_view filter);

}  // namespace quillon
