#pragma once
// The menus' keyboard model: the keys a menu acts on, opening a menu from
// its title or submenu button, closing a menu back to its opener and moving
// across the titles of a bar. GUI thread only.
#include "orvik-core/host/id.h"
#include "orvik-core/host/input.h"
#include "orvik-core/menu/behavior_state.h"

namespace orvik {

class Context;
class Ui;
struct Response;

// Removes every press of `key` made without Ctrl or Command (Shift and Alt
// do not matter) from this pass's events; true when there was one. An
// arrow key removed here no longer moves focus by the window's own rules.
bool consume_menu_key(Context& ctx, Key key);
// Gives `id` the keyboard focus and asks for a repaint.
void focus_menu_widget(Context& ctx, Id id);

// Arrow keys on a focused, enabled title (Down, or Up to enter from the last
// row) or submenu button (Right): sets `requested`; returns whether the menu
// is to be entered from its last row.
bool handle_menu_button_keys(Ui& region, const Response& response, bool in_menu, bool& requested);
// Opens `menu` when it was requested from the keyboard: focuses the button,
// then opens the title's popup or makes the submenu its parent's open one.
void open_menu_by_key(Ui& region, const Response& response, bool in_menu, Id menu, bool requested);
// Keeps a submenu that is navigated from the keyboard open while the
// pointer rests elsewhere.
void keep_keyboard_submenu_open(Ui& region, Id submenu, bool key_activated, bool was_open);
// Closes the menu from the keyboard and gives the focus back to its opener.
void close_menu_to_opener(Ui& region, const MenuContext& menu);
// From an open menu to the previous or next title of its bar.
void navigate_menu_bar(Ui& region, const MenuContext& menu, bool backward);

}  // namespace orvik
