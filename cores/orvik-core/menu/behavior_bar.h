#pragma once
// The step that runs around the titles of a menu bar in every pass: hover
// switching between open menus (only in a pass where the pointer moved and
// nothing but pointer motion happened), Left and Right across the titles
// (wrapping), and undoing a switch to a title that turned out disabled.
// GUI thread only.
#include <functional>

namespace orvik {

class Ui;

// `region` lies in the bar (its menu root is the bar region); `titles` draws
// the bar's titles with show_menu_popup.
void run_menu_bar(Ui& region, const std::function<void(Ui&)>& titles);

// A bar region laid out left to right in `ui`, running run_menu_bar around
// `titles`.
void show_menu_bar(Ui& ui, const std::function<void(Ui&)>& titles);

}  // namespace orvik
