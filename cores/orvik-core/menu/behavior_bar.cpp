/*
 * Wraps the drawing of a bar's titles in a begin and an end step. The begin step works with the
 * titles recorded in the previous pass, because this pass's titles do not exist yet; it handles
 * hover switching and Left or Right, then empties the list. The end step reloads the stored state,
 * checks the switch against the titles just drawn and undoes or completes it. `BarPass` carries
 * what only the current pass needs, while `MenuBarNavigation` is saved under the bar's id between
 * steps and passes.
 */
#include "orvik-core/menu/behavior_bar.h"

#include <algorithm>

#include "orvik-core/host/ui.h"
#include "orvik-core/menu/behavior_keyboard.h"
#include "orvik-core/menu/behavior_state.h"

namespace orvik {

namespace {

// What the begin step leaves for the end step of the same pass.
struct BarPass {
  Id open_title;                     // title whose popup was open at the start
  std::optional<Id> saved_submenu;   // its open submenu before an immediate switch
  Id focused_before;                 // focus before an immediate switch
};

// A null id gives false, so an unset `open_title` or `hover_target` can be passed without a check.
bool is_enabled_title(const std::vector<NavigationEntry>& titles, Id id) {
  return id && std::any_of(titles.begin(), titles.end(), [&](const NavigationEntry& e) { return e.enabled && e.id == id; });
}

BarPass begin_bar(Ui& region, Id bar) {
  Context& ctx = region.ctx();
  MenuBarNavigation nav = load_menu_bar_navigation(ctx, bar).value_or(MenuBarNavigation{});
  BarPass pass;

  // With `last_pass` 7, pass 8 keeps the titles (8 < 8 is false), while pass 9 drops them because
  // the bar missed a pass.
  if (nav.last_pass + 1 < ctx.pass_number()) {
    // Not drawn in the previous pass: nothing of it is current any more.
    nav.titles.clear();
    nav.refocus_menu = Id();
  } else {
    // Taken once: the request is cleared whether or not the popup is still open, so an old one
    // cannot move the focus later.
    const Id refocus = nav.refocus_menu;
    nav.refocus_menu = Id();
    if (refocus && ctx.is_popup_open(title_popup_id(refocus))) focus_menu_widget(ctx, nav.refocus_widget);
  }

  const std::optional<Vec2> pointer = ctx.input().pointer_pos();
  // The first position ever seen counts as movement; a missing pointer never does.
  const bool moved = pointer && (!nav.pointer_pos || nav.pointer_pos->x != pointer->x || nav.pointer_pos->y != pointer->y);
  nav.pointer_pos = pointer;

  nav.hover_switch = kHoverSwitchNone;
  nav.hover_target = Id();
  if (moved && region.is_enabled() && ctx.input().only_pointer_motion()) {
    for (const NavigationEntry& t : nav.titles) {
      if (ctx.is_popup_open(title_popup_id(t.id))) {
        pass.open_title = t.id;
        break;
      }
    }
    for (const NavigationEntry& t : nav.titles) {
      if (!t.enabled) continue;
      const std::optional<Response> previous = ctx.read_previous_response(t.id);
      if (!previous || !previous->hovered) continue;
      if (pass.open_title && pass.open_title != t.id) {
        pass.focused_before = ctx.focused();
        // With `max_passes` 2, pass index 0 can still be re-run and switches at once, while index
        // 1 defers to the end step. With `max_passes` 1 the switch is always deferred.
        if (ctx.pass_index() + 1 < ctx.max_passes()) {
          // Switch now: the new menu is measured in a re-run of this pass.
          pass.saved_submenu = ctx.menu_open_submenu(title_popup_id(pass.open_title));
          ctx.open_popup(title_popup_id(t.id));
          focus_menu_widget(ctx, t.id);
          nav.hover_switch = kHoverSwitchDone;
        } else {
          nav.hover_switch = kHoverSwitchDeferred;
        }
        nav.hover_target = t.id;
      }
      // The first enabled title that was hovered decides, even when its menu is the open one and
      // nothing switches.
      break;
    }
  }

  // Saved before the list is emptied, so that `navigate_menu_bar` finds a full set of titles even
  // when it runs while they are being drawn.
  save_complete_titles(ctx, bar, nav.titles);

  const Id focused = ctx.focused();
  if (focused && std::any_of(nav.titles.begin(), nav.titles.end(), [&](const NavigationEntry& e) { return e.id == focused; })) {
    bool backward = true;
    bool consumed = consume_menu_key(ctx, Key::ArrowLeft);
    if (!consumed) {
      backward = false;
      consumed = consume_menu_key(ctx, Key::ArrowRight);
    }
    if (consumed) {
      const Id target = find_navigation_entry(nav.titles, focused, NavigationMode::Step, backward);
      if (target) {
        // An open menu hands over to the target through `pending_open`; from a closed title only
        // the focus moves.
        if (ctx.is_popup_open(title_popup_id(focused))) {
          ctx.close_popup(title_popup_id(focused));
          nav.pending_open = target;
        }
        focus_menu_widget(ctx, target);
      }
    }
  }

  nav.titles.clear();
  nav.last_pass = ctx.pass_number();
  // Must be stored before the titles are drawn, since `end_bar` loads this state again.
  save_menu_bar_navigation(ctx, bar, nav);
  return pass;
}

void end_bar(Ui& region, Id bar, const BarPass& pass) {
  Context& ctx = region.ctx();
  MenuBarNavigation nav = load_menu_bar_navigation(ctx, bar).value_or(MenuBarNavigation{});
  const std::vector<NavigationEntry>& titles = nav.titles;

  // A target that was not drawn at all is missing from the list and is treated like a disabled
  // one.
  if (nav.hover_switch == kHoverSwitchDone && !is_enabled_title(titles, nav.hover_target)) {
    // The title switched to became disabled while it was drawn: back to the
    // menu that was open, with its submenu and focus.
    ctx.close_popup(title_popup_id(nav.hover_target));
    if (ctx.has_focus(nav.hover_target)) ctx.surrender_focus(nav.hover_target);
    if (is_enabled_title(titles, pass.open_title) && !ctx.any_popup_open()) {
      const Id popup = title_popup_id(pass.open_title);
      ctx.set_menu_open_submenu(popup, pass.saved_submenu);
      raise_open_menu_chain(ctx, popup);
      ctx.open_popup(popup);
      if (pass.focused_before) {
        // The focus is not restored here but by the next `begin_bar`, and only if this title's
        // popup is still open then.
        nav.refocus_menu = pass.open_title;
        nav.refocus_widget = pass.focused_before;
      }
      ctx.request_discard("menu hover target became disabled this pass");
      ctx.request_repaint();
    }
  } else if (nav.hover_switch == kHoverSwitchDeferred && is_enabled_title(titles, nav.hover_target)) {
    const Id open_popup = title_popup_id(pass.open_title);
    // The old menu may have closed while the titles were drawn; then there is nothing to switch
    // from and the hover opens nothing.
    if (pass.open_title && ctx.is_popup_open(open_popup)) {
      ctx.set_menu_open_submenu(open_popup, std::nullopt);
      ctx.open_popup(title_popup_id(nav.hover_target));
      focus_menu_widget(ctx, nav.hover_target);
    }
  }

  save_complete_titles(ctx, bar, titles);
  nav.hover_switch = kHoverSwitchNone;
  save_menu_bar_navigation(ctx, bar, nav);
}

}  // namespace

// The three steps must keep this order. An empty `titles` draws nothing, but both bar steps still
// run.
void run_menu_bar(Ui& region, const std::function<void(Ui&)>& titles) {
  const Id bar = region.menu_root().id();
  const BarPass pass = begin_bar(region, bar);
  if (titles) titles(region);
  end_bar(region, bar, pass);
}

void show_menu_bar(Ui& ui, const std::function<void(Ui&)>& titles) {
  UiBuilder b;
  b.layout = Layout::left_to_right(Align::Center);
  b.max_rect = ui.next_widget_rect({ui.available_width(), ui.spacing().interact_size.y});
  b.info.kind = UiKind::MenuBar;
  b.id_salt = "orvik-menu-bar";
  ui.scope(b, [&](Ui& bar) { run_menu_bar(bar, titles); });
}

}  // namespace orvik
