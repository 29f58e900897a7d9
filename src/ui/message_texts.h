#pragma once
// The program's own messages in the window's language: the notices' titles
// and bodies, the busy texts and the capture-access repair's replies. They
// are composed and kept in English (the model holds them, tests and files
// read them); the status line and the dialogs look each one up by its
// English wording, templates included ("Showing {endpoint}"), and show it in
// the active language, with the values it carries (file names, endpoints,
// counts, system error texts) as they are. A message the catalogue does not
// know shows as it is. Static data and pure functions.
#include <span>
#include <string>
#include <string_view>

#include "orvik-core/i18n/catalog.h"

namespace quillon {

std::span<const orvik::CatalogEntry> message_catalog_base();
orvik::Catalog message_catalog_in(orvik::Language language);

// One message (a notice's title or body, a busy text, a repair's reply) in
// the catalogue's language.
std::string localize_message(const orvik::Catalog& messages, std::string_view text);

// A list of the program's words joined by ", " (the filters a capture starts
// with, "Errors & Stalls, text 'AT'"), item by item.
std::string localize_message_list(const orvik::Catalog& messages, std::string_view text);

}  // namespace quillon
