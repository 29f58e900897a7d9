#pragma once
// The application's calls into the kit for fonts, language and theme, in one
// place so that start-up and the reducer agree on them. GUI thread only.
#include <string_view>
#include <utility>

#include "app/frame/app_palette.h"
#include "domain/records/settings.h"

namespace orvik {
class Context;
}

namespace quillon {

// Symbols the views draw in every language (units, separators, arrows,
// dashes, marks) and the name of each language as its switch shows it: in
// the font atlas from the first frame on, in every family and size.
inline constexpr std::string_view kCommonGlyphs =
    "\u00b5\u00b7\u2013\u2014\u201c\u201d\u2022\u2190\u2192\u2191\u2193\u25cb\u25cf\u2605\u2713\u2715"
    "\u7b80\u4f53\u4e2d\u6587";

// The family sizes the workbench's views draw text in. They are rasterised
// from the first frame on: a size first asked for by the first session shown
// or the first bookmark would rebuild the whole atlas in that frame.
inline constexpr std::pair<float, std::string_view> kWorkbenchFontSizes[] = {
    {8.0f, "proportional"}, {11.0f, "proportional"}, {9.0f, "monospace"},      {10.0f, "monospace"},
    {11.0f, "monospace"},   {13.0f, "monospace"},    {12.0f, "orvik-button"}, {17.0f, "orvik-emphasis"},
};

// Installs the kit's font families, the common glyphs and the workbench's sizes, and lets the kit
// choose its start-up language (saved choice, then the environment's locale,
// then English).
void install_kit_fonts_and_language(orvik::Context& gui);

// Makes the language with this settings tag the active one.
void apply_language_tag(orvik::Context& gui, std::string_view tag);

// Installs the application's palette of the mode's brightness for the window.
void apply_app_theme(orvik::Context& gui, ThemeMode mode);

}  // namespace quillon
