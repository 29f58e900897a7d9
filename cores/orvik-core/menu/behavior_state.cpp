/*
 * Stores and reads the menus' state in the context's temporary memory, under keys derived from the
 * menu or bar identifier. A menu body restarts its record for the pass, then the rows drawn inside
 * it add their entry and width, and the stored rows later serve find_navigation_entry to pick the
 * next focus. Records are copies: a change counts only once the whole record is saved again. The
 * pass number in the record decides whether rows may still write to it.
 */
#include "orvik-core/menu/behavior_state.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "orvik-core/host/ui.h"

namespace orvik {

namespace {

Id root_heading_id(Id menu) { return make_menu_navigation_id(menu).with("root-heading"); }
Id complete_titles_id(Id bar) { return make_menu_bar_navigation_id(bar).with("complete"); }

// The root heading is kept in a type of its own so that it can never be
// mistaken for another identifier stored under the same key.
struct RootHeading {
  Id id;
};
struct CompleteTitles {
  std::vector<NavigationEntry> titles;
};

}  // namespace

Id make_menu_navigation_id(Id id) { return id.with("orvik-menu-navigation"); }
Id make_menu_bar_navigation_id(Id id) { return id.with("orvik-menu-bar-navigation"); }
Id title_popup_id(Id title) { return title.with("popup"); }
Id submenu_popup_id(Id button) { return button.with("submenu"); }

std::optional<MenuNavigation> load_menu_navigation(const Context& ctx, Id menu) {
  return ctx.memory().get_temp<MenuNavigation>(make_menu_navigation_id(menu));
}

void save_menu_navigation(Context& ctx, Id menu, const MenuNavigation& nav) {
  ctx.memory().insert_temp(make_menu_navigation_id(menu), nav);
}

std::optional<Id> load_root_heading(const Context& ctx, Id menu) {
  auto h = ctx.memory().get_temp<RootHeading>(root_heading_id(menu));
  // An empty identifier reads as no heading, so saving Id() has the effect of clearing it.
  if (!h || !h->id) return std::nullopt;
  return h->id;
}

void save_root_heading(Context& ctx, Id menu, Id heading) {
  ctx.memory().insert_temp(root_heading_id(menu), RootHeading{heading});
}

std::optional<MenuBarNavigation> load_menu_bar_navigation(const Context& ctx, Id bar) {
  return ctx.memory().get_temp<MenuBarNavigation>(make_menu_bar_navigation_id(bar));
}

void save_menu_bar_navigation(Context& ctx, Id bar, const MenuBarNavigation& nav) {
  ctx.memory().insert_temp(make_menu_bar_navigation_id(bar), nav);
}

std::optional<std::vector<NavigationEntry>> load_complete_titles(const Context& ctx, Id bar) {
  auto t = ctx.memory().get_temp<CompleteTitles>(complete_titles_id(bar));
  if (!t) return std::nullopt;
  return std::move(t->titles);
}

void save_complete_titles(Context& ctx, Id bar, const std::vector<NavigationEntry>& titles) {
  ctx.memory().insert_temp(complete_titles_id(bar), CompleteTitles{titles});
}

// Disabled entries are dropped first, so a step passes over them without extra logic. A disabled
// `current` is then not found and is treated like an unknown one.
Id find_navigation_entry(const std::vector<NavigationEntry>& entries, Id current, NavigationMode mode, bool backward) {
  std::vector<Id> enabled;
  enabled.reserve(entries.size());
  for (const NavigationEntry& e : entries) {
    if (e.enabled) enabled.push_back(e.id);
  }
  // Must come before front(), back() and the modulo below, which all need at least one entry.
  if (enabled.empty()) return Id();
  switch (mode) {
    case NavigationMode::First: return enabled.front();
    case NavigationMode::Last: return enabled.back();
    case NavigationMode::Step: break;
  }
  auto it = current ? std::find(enabled.begin(), enabled.end(), current) : enabled.end();
  if (it == enabled.end()) return backward ? enabled.back() : enabled.front();
  const size_t i = static_cast<size_t>(it - enabled.begin());
  const size_t n = enabled.size();
  // Adding n before subtracting keeps the unsigned index from dropping below zero. With three
  // entries, back from 0 gives (0 + 3 - 1) % 3 = 2 and forward from 2 gives 0; a single entry
  // steps onto itself.
  return enabled[backward ? (i + n - 1) % n : (i + 1) % n];
}

bool is_inside_menu(const Ui& region) { return region.menu_root().kind() == UiKind::Menu; }

namespace {

// The record of the menu enclosing `region`, when it belongs to this pass.
std::optional<std::pair<Id, MenuNavigation>> current_menu_record(const Ui& region) {
  const Ui& root = region.menu_root();
  if (root.kind() != UiKind::Menu) return std::nullopt;
  const Context& ctx = region.ctx();
  auto nav = load_menu_navigation(ctx, root.id());
  // Without the pass check, a row drawn before the body restarted the record would be added to the
  // rows of an earlier pass.
  if (!nav || nav->pass != ctx.pass_number()) return std::nullopt;
  return std::make_pair(root.id(), std::move(*nav));
}

}  // namespace

void register_menu_row(const Ui& region, const Response& response) {
  auto rec = current_menu_record(region);
  if (!rec) return;
  auto& rows = rec->second.rows;
  // Updating in place keeps one entry per id and leaves the drawing order as it was, which is the
  // order the arrow keys follow.
  auto it = std::find_if(rows.begin(), rows.end(), [&](const NavigationEntry& e) { return e.id == response.id; });
  if (it != rows.end()) {
    it->enabled = response.enabled;
  } else {
    rows.push_back({response.id, response.enabled});
  }
  save_menu_navigation(region.ctx(), rec->first, rec->second);
}

void report_menu_row_width(const Ui& region, float width) {
  // An infinite width would beat every later one in the comparison below, so it is dropped here
  // together with NaN.
  if (!std::isfinite(width)) return;
  auto rec = current_menu_record(region);
  if (!rec) return;
  float& w = rec->second.pass_width;
  // Comparing with NaN is false, so a NaN already in the record could never be replaced without
  // the first test.
  if (std::isnan(w) || width > w) w = width;
  save_menu_navigation(region.ctx(), rec->first, rec->second);
}

float recall_menu_width(const Context& ctx, Id menu) {
  auto nav = load_menu_navigation(ctx, menu);
  // Reads the settled `width`, not the `pass_width` still being gathered. A missing record, a
  // smaller width and NaN all fall back to the minimum.
  return nav && nav->width > kMenuMinWidth ? nav->width : kMenuMinWidth;
}

void store_menu_navigation(Context& ctx, Id menu, uint8_t initial_focus) {
  // Starts from the existing record so that its rows, pass and remembered width survive; only the
  // keyboard fields change.
  MenuNavigation nav = load_menu_navigation(ctx, menu).value_or(MenuNavigation{});
  nav.keyboard = true;
  nav.closed_by_key = false;
  nav.initial_focus = initial_focus;
  save_menu_navigation(ctx, menu, nav);
}

void raise_open_menu_chain(Context& ctx, Id menu) {
  std::unordered_set<Id> visited;
  std::optional<Id> m = menu;
  // The visited set ends the walk should the submenu links ever form a loop. Going from parent to
  // child puts each submenu's layer above the menu that opened it.
  while (m && *m && visited.insert(*m).second) {
    ctx.mark_menu_shown(*m);
    ctx.move_to_top(LayerId{Order::Foreground, *m});
    m = ctx.menu_open_submenu(*m);
  }
}

}  // namespace orvik
