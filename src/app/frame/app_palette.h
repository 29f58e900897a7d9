#pragma once
// The workbench's own palette over the kit's preset themes: all fourteen
// colours replaced, the compact density, the preset's motion and dark flags.
// Start-up, a theme change and every frame's drawing install the same theme.
#include "domain/records/settings.h"
#include "orvik-core/theme/theme.h"
#include "platform-core/window/window_port.h"

namespace quillon {

// Dark for dark, light for light; system is light only when the desktop
// reports a light preference (dark also when it reports nothing).
bool theme_mode_is_dark(ThemeMode mode, ThemePreference desktop);

// The kit's dark or light preset with the application palette.
orvik::OrvikTheme make_app_theme(bool dark);

}  // namespace quillon
