#pragma once
// The application's calls into the kit for fonts, language and theme, in one
// place so that start-up and the reducer agree on them. GUI thread only.
#include <string_view>

#include "app/frame/app_palette.h"
#include "domain/records/settings.h"

namespace orvik {
class Context;
}

namespace quillon {

// Installs the kit's font families and lets the kit choose its start-up
// language (saved choice, then the environment's locale, then English).
void install_kit_fonts_and_language(orvik::Context& gui);

// Makes the language with this settings tag the active one.
void apply_language_tag(orvik::Context& gui, std::string_view tag);

// Installs the application's palette of the mode's brightness for the window.
void apply_app_theme(orvik::Context& gui, ThemeMode mode);

}  // namespace quillon
