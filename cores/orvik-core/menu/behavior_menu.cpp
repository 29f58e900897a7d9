/*
 * Runs around the rows of one open menu. The begin step copies the last pass's width and initial
 * focus into `BodyStart`, then resets the per-pass fields and saves them; the rows are drawn, and
 * the end step reads back what was collected. From that it settles a common row width and then
 * acts on the keyboard. Both steps meet only through the record stored under the menu's id, so the
 * save has to come before the rows and the load after them.
 */
#include "orvik-core/menu/behavior_menu.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/host/ui.h"
#include "orvik-core/menu/behavior_keyboard.h"

namespace orvik {

namespace {

// What the begin step saw, for the end step of the same body.
struct BodyStart {
  float width = kMenuMinWidth;
  uint8_t initial_focus = kFocusNone;
};

float at_least_min_width(float w) { return w > kMenuMinWidth ? w : kMenuMinWidth; }

// Old values are read into `start` before the reset; the end step needs them for comparison and to
// put the initial focus back.
BodyStart begin_menu_body(Ui& region, const MenuContext& menu) {
  Context& ctx = region.ctx();
  const std::optional<MenuNavigation> stored = load_menu_navigation(ctx, menu.menu);
  BodyStart start;
  if (stored) {
    start.width = at_least_min_width(stored->width);
    start.initial_focus = stored->initial_focus;
  }
  MenuNavigation nav = stored.value_or(MenuNavigation{});
  // Moving the pointer ends keyboard mode, after which `keep_keyboard_submenu_open` no longer
  // holds this menu open.
  if (ctx.input().pointer_moved()) nav.keyboard = false;
  nav.rows.clear();
  nav.pass = ctx.pass_number();
  nav.bar = menu.bar;
  nav.pass_width = 0.0f;
  nav.closed_by_key = false;
  nav.initial_focus = kFocusNone;
  save_menu_navigation(ctx, menu.menu, nav);

  Id heading = menu.opener;
  if (menu.parent_menu) {
    // The heading is inherited from the parent, so at any depth it names the title that started
    // the chain.
    if (auto parent_heading = load_root_heading(ctx, menu.parent_menu)) heading = *parent_heading;
  }
  save_root_heading(ctx, menu.menu, heading);
  return start;
}

void end_menu_body(Ui& region, const MenuContext& menu, const BodyStart& start) {
  Context& ctx = region.ctx();
  MenuNavigation nav = load_menu_navigation(ctx, menu.menu).value_or(MenuNavigation{});

  // One width for every row: the widest row's, remembered for the next pass.
  const float w1 = at_least_min_width(nav.pass_width);
  // The tolerance stops endless repaints: against a start of 180, a width of 180.4 is ignored and
  // 181 is stored.
  if (std::fabs(w1 - start.width) > 0.5f) {
    nav.width = w1;
    save_menu_navigation(ctx, menu.menu, nav);
    // A sizing pass can be thrown away and measured again; otherwise the new width waits for the
    // next frame.
    if (region.is_sizing_pass()) {
      ctx.request_discard("align menu row widths");
    } else {
      ctx.request_repaint();
    }
  }

  auto put_back_initial_focus = [&] {
    nav.initial_focus = start.initial_focus;
    save_menu_navigation(ctx, menu.menu, nav);
  };
  if (region.is_sizing_pass() || !region.is_visible()) {
    // The begin step cleared the request, so it has to be restored here or the menu would open
    // without a focused row.
    put_back_initial_focus();
    return;
  }
  if (consume_menu_key(ctx, Key::Escape)) {
    close_menu_to_opener(region, menu);
    // Leaves without saving `nav`: this copy predates `closed_by_key` and would overwrite it.
    return;
  }

  const Id focused = ctx.focused();
  const auto& rows = nav.rows;
  const bool focus_in_rows =
      std::any_of(rows.begin(), rows.end(), [&](const NavigationEntry& e) { return e.id == focused; });
  // Keys while the focus is in a deeper submenu or elsewhere belong there.
  if (focused && focused != menu.opener && !focus_in_rows) return;

  NavigationMode mode = NavigationMode::First;
  bool backward = false;
  // A pending entry goes before the keys, which then stay unconsumed in this pass.
  const bool pending = start.initial_focus == kFocusFirstRow || start.initial_focus == kFocusLastRow;
  if (pending) {
    mode = start.initial_focus == kFocusFirstRow ? NavigationMode::First : NavigationMode::Last;
  } else if (consume_menu_key(ctx, Key::Home)) {
    mode = NavigationMode::First;
  } else if (consume_menu_key(ctx, Key::End)) {
    mode = NavigationMode::Last;
  } else if (consume_menu_key(ctx, Key::ArrowUp)) {
    mode = NavigationMode::Step;
    backward = true;
  } else if (consume_menu_key(ctx, Key::ArrowDown)) {
    mode = NavigationMode::Step;
  } else if (consume_menu_key(ctx, Key::ArrowLeft)) {
    ctx.cancel_focus_move();
    // Left closes only a submenu; in a title's own menu it moves to the previous title. Right
    // moves to the next title from any depth.
    if (menu.parent_menu) {
      close_menu_to_opener(region, menu);
    } else {
      navigate_menu_bar(region, menu, true);
    }
    return;
  } else if (consume_menu_key(ctx, Key::ArrowRight)) {
    ctx.cancel_focus_move();
    navigate_menu_bar(region, menu, false);
    return;
  } else {
    return;
  }

  ctx.cancel_focus_move();
  const Id target = find_navigation_entry(rows, focused, mode, backward);
  if (target) {
    focus_menu_widget(ctx, target);
  } else if (pending) {
    // The rows of a freshly opened menu may only appear in a later pass.
    nav.initial_focus = start.initial_focus;
  }
  // Set even when no row was found, so a menu entered by key counts as keyboard driven while its
  // rows are still to come.
  nav.keyboard = true;
  save_menu_navigation(ctx, menu.menu, nav);
}

}  // namespace

void run_menu_body(Ui& region, const MenuContext& menu, const std::function<void(Ui&)>& rows) {
  const BodyStart start = begin_menu_body(region, menu);
  if (rows) rows(region);
  end_menu_body(region, menu, start);
}

}  // namespace orvik
