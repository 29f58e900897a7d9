#pragma once
// The kit's menu component: a button that opens a popup holding a menu body.
// In a menu bar it is a title with a popup below it; inside a menu it is a
// submenu button with the submenu beside it. It adds the kit's theme and
// menu look, keyboard opening and focus, registration of titles and rows,
// and the measuring that lets a menu appear at its final size in the frame
// it opens. GUI thread only.
#include <functional>
#include <string_view>

#include "orvik-core/host/area.h"
#include "orvik-core/menu/behavior_state.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// The tag through which a region sets how the menus opened inside it react
// to clicks (a PopupCloseBehavior; close on any click when absent).
inline constexpr const char* kMenuCloseBehaviorTag = "orvik-menu-close-behavior";

using MenuBody = std::function<void(Ui&, const MenuContext&)>;

struct MenuPopupResult {
  Response response;   // of the title or submenu button
  bool shown = false;  // the popup was shown in this pass
};

MenuPopupResult show_menu_popup(Ui& region, std::string_view title, const MenuBody& body);

// The menu look: the theme's style mapping, then the menu overrides.
void apply_menu_style(Style& style, const OrvikTheme& theme);

// How the popup of a title behaves in this pass: the click that opens it
// (pointer or keyboard) does not close it again, and an open popup stays on
// top of the other foreground layers.
PopupOptions make_menu_popup(Context& ctx, const Response& button, Id popup, PopupCloseBehavior close_behavior);

// The focus ring of a title whose menu is closed; a pointer click that
// closed the menu takes the focus away instead.
void paint_menu_title_focus(Ui& region, const Response& button, const OrvikTheme& theme, bool was_open);

// Closes the whole chain of menus that `region` lies in (what a caller does
// after acting on a chosen row).
void close_enclosing_menu(const Ui& region);

}  // namespace orvik
