#pragma once
// The settings row: a control with its label, an optional description and an
// optional icon. From 360 points of width the control sits at the right end
// of the row beside the text; below that the text comes first and the
// control gets its own right-aligned row under it. Nothing is stored.
// GUI thread only.
#include <functional>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// The narrowest available width at which the control sits beside the text.
inline constexpr float kSettingsRowSideBySideWidth = 360.0f;

// The space added between the control and the text in the side-by-side
// arrangement, so that they end up 12 apart: 12 less the item spacing, never
// negative, rounded to a multiple of 1/32.
float settings_row_control_gap(float item_spacing);

// The whole row, arranged by the region's available width; `control` draws
// the control into the region it is given, once.
void settings_row_with_control(Ui& ui, std::string_view label, std::string_view description, IconId icon,
                               const std::function<void(Ui&)>& control);

// The text block alone (icon tile, label, description wrapped) laid out in
// exactly `width` (the text keeps at least 40 points); its response.
Response show_settings_row(Ui& ui, const OrvikTheme& theme, IconId icon, std::string_view label,
                           std::string_view description, float width);

}  // namespace orvik
