/*
 * Hands fonts, language and theme to the kit, first turning a settings tag into a language index
 * and a theme mode into a light or dark palette.
 */
#include "app/kit_setup.h"

#include "app/notices.h"
#include "orvik-core/host/context.h"
#include "orvik-core/i18n/window.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"

namespace quillon {

void install_kit_fonts_and_language(orvik::Context& gui) {
  orvik::register_kit_fonts(gui);
  orvik::init_language(gui);
  gui.fonts().add_common_glyphs(kCommonGlyphs);
  // Runs after the families are registered, because each size is resolved by its family's name.
  for (const auto& [size, family] : kWorkbenchFontSizes) gui.fonts().resolve(orvik::FontId{size, std::string(family)});
}

void apply_language_tag(orvik::Context& gui, std::string_view tag) {
  orvik::set_language(gui, static_cast<orvik::Language>(resolve_language_index(tag)));
}

void apply_app_theme(orvik::Context& gui, ThemeMode mode) {
  orvik::install_theme(make_app_theme(theme_mode_is_dark(mode, gui.desktop_theme_preference())), gui);
}

}  // namespace quillon
