#pragma once
// The step every menu body runs around its rows: before them the menu's
// record is restarted for the pass; after them the menu's width is settled
// and the keys of the pass move the focus over the rows (Home, End, Up,
// Down), close the menu (Escape) or move across the bar (Left, Right).
// GUI thread only.
#include <functional>

#include "orvik-core/menu/behavior_state.h"

namespace orvik {

class Ui;

// Runs the begin step, `rows` (menu items and submenus drawn into `region`)
// and the end step.
void run_menu_body(Ui& region, const MenuContext& menu, const std::function<void(Ui&)>& rows);

}  // namespace orvik
