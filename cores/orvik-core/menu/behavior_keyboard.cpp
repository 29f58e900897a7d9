/*
 * Implements the key handling that titles, submenu buttons and open menus share. A handler first
 * consumes its key, so that no later one in the pass sees it, then changes the open popup or
 * submenu and moves the focus. State that has to last until a later pass, such as `pending_open`
 * or `closed_by_key`, goes through the stored navigation records. A title's menu is a popup,
 * whereas a submenu is open because its parent menu names it as the open one.
 */
#include "orvik-core/menu/behavior_keyboard.h"

#include "orvik-core/host/ui.h"

namespace orvik {

namespace {

// Other keys map to `None`, so consuming Home or Escape leaves a pending focus move alone.
FocusDirection direction_of(Key key) {
  switch (key) {
    case Key::ArrowUp: return FocusDirection::Up;
    case Key::ArrowDown: return FocusDirection::Down;
    case Key::ArrowLeft: return FocusDirection::Left;
    case Key::ArrowRight: return FocusDirection::Right;
    default: return FocusDirection::None;
  }
}

}  // namespace

bool consume_menu_key(Context& ctx, Key key) {
  // Several presses within one pass collapse into a single true, and so into one step.
  const bool consumed = ctx.input().consume_key(Modifiers{}, key) > 0;
  // The window decided its arrow-key focus move from this pass's events
  // before any widget ran; a key the menus took must not move focus too.
  if (consumed && direction_of(key) != FocusDirection::None && ctx.focus_direction() == direction_of(key))
    ctx.cancel_focus_move();
  return consumed;
}

void focus_menu_widget(Context& ctx, Id id) {
  ctx.request_focus(id);
  ctx.request_repaint();
}

bool handle_menu_button_keys(Ui& region, const Response& response, bool in_menu, bool& requested) {
  Context& ctx = region.ctx();
  if (!response.enabled || !ctx.has_focus(response.id)) return false;
  if (!in_menu) {
    // Only Up returns true, which asks for entry from the last row. It is tested first, so with
    // both keys pressed Down stays in the events.
    if (consume_menu_key(ctx, Key::ArrowUp)) {
      requested = true;
      return true;
    }
    if (consume_menu_key(ctx, Key::ArrowDown)) requested = true;
    return false;
  }
  if (consume_menu_key(ctx, Key::ArrowRight)) requested = true;
  return false;
}

void open_menu_by_key(Ui& region, const Response& response, bool in_menu, Id menu, bool requested) {
  if (!requested) return;
  Context& ctx = region.ctx();
  focus_menu_widget(ctx, response.id);
  if (!in_menu) {
    ctx.open_popup(menu);
    return;
  }
  ctx.mark_menu_shown(menu);
  ctx.set_menu_open_submenu(region.menu_root().id(), menu);
}

void keep_keyboard_submenu_open(Ui& region, Id submenu, bool key_activated, bool was_open) {
  Context& ctx = region.ctx();
  auto nav = load_menu_navigation(ctx, submenu);
  // A submenu just closed by key must not be reopened here, nor one that was already open when its
  // button was activated by key.
  if (!nav || !nav->keyboard || nav->closed_by_key || (key_activated && was_open)) return;
  ctx.set_menu_open_submenu(region.menu_root().id(), submenu);
}

void close_menu_to_opener(Ui& region, const MenuContext& menu) {
  Context& ctx = region.ctx();
  if (menu.parent_menu) {
    ctx.set_menu_open_submenu(menu.parent_menu, std::nullopt);
  } else {
    ctx.close_popup(menu.menu);
  }
  // Loaded only after closing and then changed field by field, so the remembered width and rows
  // survive.
  MenuNavigation nav = load_menu_navigation(ctx, menu.menu).value_or(MenuNavigation{});
  nav.keyboard = false;
  nav.closed_by_key = true;
  save_menu_navigation(ctx, menu.menu, nav);
  focus_menu_widget(ctx, menu.opener);
}

void navigate_menu_bar(Ui& region, const MenuContext& menu, bool backward) {
  if (!menu.bar) return;
  Context& ctx = region.ctx();
  MenuBarNavigation bar = load_menu_bar_navigation(ctx, menu.bar).value_or(MenuBarNavigation{});
  const std::vector<NavigationEntry> candidates = load_complete_titles(ctx, menu.bar).value_or(bar.titles);
  Id current = menu.opener;
  if (menu.parent_menu) {
    // In File > More > X the opener of the inner menu is More; the root heading leads back to
    // File, which is the entry to step from.
    if (auto heading = load_root_heading(ctx, menu.parent_menu)) current = *heading;
  }
  const Id target = find_navigation_entry(candidates, current, NavigationMode::Step, backward);
  // Tested before anything is closed, so without a target the current menu stays open.
  if (!target) return;
  // The whole chain of menus goes with the title's popup.
  ctx.close_popup(title_popup_id(current));
  // The target's menu is not opened here; the request is stored under the bar for the title to
  // pick up.
  bar.pending_open = target;
  save_menu_bar_navigation(ctx, menu.bar, bar);
  focus_menu_widget(ctx, target);
}

}  // namespace orvik
