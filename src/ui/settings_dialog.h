#pragma once
// The settings dialog's pieces: theme, language and snapshot length, each a
// kit control that reads the saved settings and pushes one UiAction when the
// user picks another value. The reducer saves the settings file. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/frame/ui_action.h"
#include "domain/records/settings.h"
#include "orvik-core/host/color.h"
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/theme/theme.h"

namespace orvik {
class Ui;
}

namespace quillon {

// The option each control shows for a saved value (the fallbacks: English,
// 64 KB).
std::size_t theme_segment(ThemeMode mode);
std::size_t language_option(std::string_view code);
std::size_t snaplen_option(std::uint64_t snaplen);
inline constexpr std::uint64_t kSnaplenOptions[3] = {4096, 65535, 262144};

// The framed group's fill: the surface, in the dark theme moved 28 % towards
// the background component by component.
orvik::Color32 settings_group_fill(const orvik::OrvikTheme& theme);

void draw_settings_sections(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                            UiActions& actions);
void draw_appearance_rows(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                          UiActions& actions);
void draw_snaplen_row(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog, UiActions& actions);
void draw_theme_selector(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                         UiActions& actions);
void draw_language_selector(orvik::Ui& ui, const AppSettings& settings, UiActions& actions);
void draw_snaplen_selector(orvik::Ui& ui, const AppSettings& settings, const orvik::Catalog& catalog,
                           UiActions& actions);

}  // namespace quillon
