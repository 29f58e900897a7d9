#pragma once
// What the menus remember from one pass to the next: one navigation record
// per menu (its rows, remembered width and keyboard state), one per menu bar
// (its titles, hover switching and one-shot requests), the root heading of a
// menu chain and the complete title list of a bar, all kept in the window's
// temporary memory. GUI thread only.
#include <cstdint>
#include <optional>
#include <vector>

#include "orvik-core/host/geometry.h"
#include "orvik-core/host/id.h"

namespace orvik {

class Context;
class Ui;
struct Response;

// The narrowest a menu gets.
inline constexpr float kMenuMinWidth = 232.0f;

// One element of a rows or titles list.
struct NavigationEntry {
  Id id;
  bool enabled = true;
  bool operator==(const NavigationEntry&) const = default;
};

// Where keyboard focus goes once a menu's rows exist.
enum : uint8_t { kFocusFirstRow = 0, kFocusLastRow = 1, kFocusNone = 2 };

struct MenuNavigation {
  std::vector<NavigationEntry> rows;  // of the pass `pass`, drawing order, one per id
  uint64_t pass = 0;                  // pass in which the body restarted the record
  Id bar;                             // menu bar of the chain (none outside a bar)
  float pass_width = 0.0f;            // widest desired row width of this pass
  float width = 0.0f;                 // remembered width, carried over
  bool keyboard = false;              // keyboard navigation is active
  bool closed_by_key = false;         // closed from the keyboard; a resting pointer does not reopen
  uint8_t initial_focus = kFocusNone;
};

// Hover switching between the titles of a bar.
enum : uint8_t { kHoverSwitchDeferred = 0, kHoverSwitchDone = 1, kHoverSwitchNone = 2 };

struct MenuBarNavigation {
  std::vector<NavigationEntry> titles;  // registered in this pass (appended as drawn)
  Id hover_target;                      // meaningful while hover_switch is not None
  uint8_t hover_switch = kHoverSwitchNone;
  uint64_t last_pass = 0;
  Id pending_open;    // title whose menu opens with keyboard focus when next drawn
  Id refocus_menu;    // title whose open menu gets refocus_widget focused (once)
  Id refocus_widget;
  std::optional<Vec2> pointer_pos;  // pointer seen in the bar's last pass
};

// What a menu body receives.
struct MenuContext {
  Id opener;       // the title or submenu button that opened the menu
  Id menu;         // the menu's popup identifier
  Id parent_menu;  // popup identifier of the enclosing menu; none for a top-level menu
  Id bar;          // menu bar of the chain; none outside a bar
};

Id make_menu_navigation_id(Id id);
Id make_menu_bar_navigation_id(Id id);
// Popup identifiers: a bar title's and a submenu button's.
Id title_popup_id(Id title);
Id submenu_popup_id(Id button);

// --- records (copied out, written back whole) ---
std::optional<MenuNavigation> load_menu_navigation(const Context& ctx, Id menu);
void save_menu_navigation(Context& ctx, Id menu, const MenuNavigation& nav);
std::optional<Id> load_root_heading(const Context& ctx, Id menu);
void save_root_heading(Context& ctx, Id menu, Id heading);
// `bar` is the bar's menu root region identifier.
std::optional<MenuBarNavigation> load_menu_bar_navigation(const Context& ctx, Id bar);
void save_menu_bar_navigation(Context& ctx, Id bar, const MenuBarNavigation& nav);
std::optional<std::vector<NavigationEntry>> load_complete_titles(const Context& ctx, Id bar);
void save_complete_titles(Context& ctx, Id bar, const std::vector<NavigationEntry>& titles);

// Modes of find_navigation_entry.
enum class NavigationMode : uint8_t { First = 0, Last = 1, Step = 2 };

// The enabled entry to focus: the first, the last, or one step from
// `current` (wrapping; from none or an unknown id: the first forward, the
// last backward). None when no entry is enabled.
Id find_navigation_entry(const std::vector<NavigationEntry>& entries, Id current, NavigationMode mode, bool backward);

// Whether the region lies inside a menu (its menu root is a menu, not a bar).
bool is_inside_menu(const Ui& region);

// A row drawn inside a menu updates or appends its entry in the menu's rows
// of this pass; elsewhere, or for a record of an earlier pass, nothing.
void register_menu_row(const Ui& region, const Response& response);
// Raises the menu's widest row width of this pass to `width` (finite only).
void report_menu_row_width(const Ui& region, float width);
// The remembered width of `menu`, at least kMenuMinWidth.
float recall_menu_width(const Context& ctx, Id menu);
// Keyboard navigation starts in `menu`: focus goes to its first or last row
// once the rows exist.
void store_menu_navigation(Context& ctx, Id menu, uint8_t initial_focus);
// Marks `menu` and its chain of open submenus as shown in this pass and puts
// their layers on top.
void raise_open_menu_chain(Context& ctx, Id menu);

}  // namespace orvik
