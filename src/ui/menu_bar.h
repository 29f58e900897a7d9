#pragma once
// The title bar's menu bar: the six titles File, Capture, View, Export, Tools
// and Help in the bar's look, each handing its menu body what it needs from
// the model and the draft. The kit runs the menu mechanics (popups, hover
// switching, keyboard). GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/host/response.h"
#include "orvik-core/theme/theme.h"

namespace orvik {
class Ui;
struct Style;
}  // namespace orvik

namespace quillon {

// The bar's look: 1-point gaps, 7 × 3 button padding, 26-point titles, no
// outlines, radius 5, transparent at rest, the hover colour when hovered and
// accent_soft for the open title.
void menu_bar_style(orvik::Style& style, const orvik::OrvikTheme& theme);

// Runs the bar in a row of the available width; returns the row's response.
orvik::Response draw_menu_bar_host(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

}  // namespace quillon
