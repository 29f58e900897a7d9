#include "app/kit_setup.h"

#include "app/notices.h"
#include "orvik-core/host/context.h"
#include "orvik-core/i18n/window.h"

namespace quillon {

void install_kit_fonts_and_language(orvik::Context& gui) {
  // KIT CALL SITE: register_kit_fonts(gui) goes here once the kit's fonts are in.
  orvik::init_language(gui);
}

void apply_language_tag(orvik::Context& gui, std::string_view tag) {
  orvik::set_language(gui, static_cast<orvik::Language>(resolve_language_index(tag)));
}

bool theme_mode_is_dark(ThemeMode mode, ThemePreference desktop) {
  switch (mode) {
    case ThemeMode::Dark: return true;
    case ThemeMode::Light: return false;
    case ThemeMode::System: return desktop != ThemePreference::Light;
  }
  return true;
}

void apply_app_theme(orvik::Context& gui, ThemeMode mode) {
  const bool dark = theme_mode_is_dark(mode, gui.desktop_theme_preference());
  // KIT CALL SITE: once the kit theme is in, take make_dark_theme() or
  // make_light_theme(), replace its fourteen colours with the application
  // palette, clear `comfortable` and install_theme(theme, gui). Until then
  // the host layer's own dark or light style is put in force.
  gui.set_theme(dark ? orvik::ThemeChoice::Dark : orvik::ThemeChoice::Light);
}

}  // namespace quillon
