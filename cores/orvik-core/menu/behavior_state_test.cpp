/*
 * Checks the focus search on plain lists and the menu records on a harness context. The record
 * tests write records directly instead of going through run_menu_body, which lets them choose the
 * pass number and so show when rows and widths are accepted. Reads go through the same load
 * functions that the menus use.
 */
#include "orvik-core/menu/behavior_state.h"

#include <gtest/gtest.h>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

const Id kA = Id::from_text("a");
const Id kB = Id::from_text("b");
const Id kC = Id::from_text("c");
// Never part of a tested list; stands for focus on a widget outside the menu.
const Id kUnknown = Id::from_text("elsewhere");

TEST(FindNavigationEntry, SkipsDisabledEntriesAndWraps) {
  const std::vector<NavigationEntry> rows{{kA, true}, {kB, false}, {kC, true}};
  struct Case {
    const char* what;
    Id current;
    NavigationMode mode;
    bool backward;
    Id expected;
  };
  // With B disabled the search works on A and C alone. The last case shows the consequence: going
  // up from B does not reach A, the row above it, but C, because B is not found and a backward
  // search then starts at the end.
  const Case cases[] = {
      {"first", kC, NavigationMode::First, false, kA},
      {"last", kA, NavigationMode::Last, false, kC},
      {"down from A skips B", kA, NavigationMode::Step, false, kC},
      {"down from C wraps", kC, NavigationMode::Step, false, kA},
      {"up from A wraps", kA, NavigationMode::Step, true, kC},
      {"up from C skips B", kC, NavigationMode::Step, true, kA},
      {"down from nothing", Id(), NavigationMode::Step, false, kA},
      {"up from nothing", Id(), NavigationMode::Step, true, kC},
      {"down from an unknown widget", kUnknown, NavigationMode::Step, false, kA},
      {"up from the disabled row", kB, NavigationMode::Step, true, kC},
  };
  for (const Case& c : cases) EXPECT_EQ(find_navigation_entry(rows, c.current, c.mode, c.backward), c.expected) << c.what;
}

TEST(FindNavigationEntry, NothingEnabledGivesNoneAndOneEntryStepsOntoItself) {
  EXPECT_FALSE(find_navigation_entry({}, Id(), NavigationMode::First, false));
  // The current entry is in the list but disabled, and there is no other to move to, so the result
  // is empty rather than the current id.
  EXPECT_FALSE(find_navigation_entry({{kA, false}, {kB, false}}, kA, NavigationMode::Step, false));
  EXPECT_EQ(find_navigation_entry({{kA, false}, {kB, true}}, kB, NavigationMode::Step, false), kB);
  EXPECT_EQ(find_navigation_entry({{kA, false}, {kB, true}}, kB, NavigationMode::Step, true), kB);
}

TEST(MenuRecords, MissingOrOtherTypedValuesReadAsDefaults) {
  testing::Harness h;
  Context& ctx = h.ctx();
  const Id menu = Id::from_text("menu");
  EXPECT_FALSE(load_menu_navigation(ctx, menu));
  EXPECT_EQ(recall_menu_width(ctx, menu), kMenuMinWidth);
  // A value of another type under the same key must read as missing, not be taken for a record.
  ctx.memory().insert_temp<int>(make_menu_navigation_id(menu), 7);
  EXPECT_FALSE(load_menu_navigation(ctx, menu));

  MenuNavigation nav;
  // 120 lies below the minimum of 232 and is raised on reading; 310 lies above it and comes back
  // unchanged.
  nav.width = 120.0f;
  save_menu_navigation(ctx, menu, nav);
  EXPECT_EQ(recall_menu_width(ctx, menu), kMenuMinWidth);
  nav.width = 310.0f;
  save_menu_navigation(ctx, menu, nav);
  EXPECT_EQ(recall_menu_width(ctx, menu), 310.0f);

  // This menu has no record yet, so one is created from the defaults. Its stored width stays 0;
  // the minimum is applied only by recall_menu_width.
  store_menu_navigation(ctx, Id::from_text("fresh"), kFocusLastRow);
  const auto fresh = load_menu_navigation(ctx, Id::from_text("fresh"));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->keyboard);
  EXPECT_FALSE(fresh->closed_by_key);
  EXPECT_EQ(fresh->initial_focus, kFocusLastRow);
  EXPECT_EQ(fresh->width, 0.0f);
}

TEST(MenuRecords, IdentifiersAreSaltedWithTheKitTexts) {
  const Id id = Id::from_text("x");
  EXPECT_EQ(make_menu_navigation_id(id), id.with("orvik-menu-navigation"));
  EXPECT_EQ(make_menu_bar_navigation_id(id), id.with("orvik-menu-bar-navigation"));
  EXPECT_EQ(title_popup_id(id), id.with("popup"));
  EXPECT_EQ(submenu_popup_id(id), id.with("submenu"));
}

// Rows and widths count only inside a menu whose record belongs to this pass.
TEST(MenuRecords, RowsAndWidthsAreAcceptedOnlyForTheCurrentPass) {
  testing::Harness h;
  const Id menu = Id::from_text("menu");
  bool stale = false;
  h.frame([&](Ui& root) {
    Context& ctx = root.ctx();
    MenuNavigation nav;
    nav.pass = stale ? ctx.pass_number() - 1 : ctx.pass_number();
    // Stands in for the restart a menu body does: the record must carry the current pass number
    // before any row is drawn.
    save_menu_navigation(ctx, menu, nav);
    UiBuilder b;
    b.id = menu;
    b.info.kind = UiKind::Menu;
    root.scope(b, [&](Ui& m) {
      UiBuilder inner;  // a nested region still finds the menu as its root
      m.scope(inner, [&](Ui& row) {
        auto [rect, r] = row.allocate_exact_size({10.0f, 10.0f}, Sense::click_and_focus());
        register_menu_row(row, r);
        // Registering the same response twice must update the first entry, which is why one row is
        // expected below.
        register_menu_row(row, r);
        // Of the three reports 250 remains: infinity is ignored and 240 is smaller.
        report_menu_row_width(row, 250.0f);
        report_menu_row_width(row, std::numeric_limits<float>::infinity());
        report_menu_row_width(row, 240.0f);
      });
    });
    // Outside any menu nothing is recorded.
    auto [rect, r] = root.allocate_exact_size({10.0f, 10.0f}, Sense::click_and_focus());
    register_menu_row(root, r);
    // The root region's menu root is not a menu, so this call returns early; otherwise 999 would
    // show up as the width below.
    report_menu_row_width(root, 999.0f);
  });
  auto nav = load_menu_navigation(h.ctx(), menu);
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->rows.size(), 1u);
  EXPECT_EQ(nav->pass_width, 250.0f);

  stale = true;
  h.frame([&](Ui& root) {
    Context& ctx = root.ctx();
    MenuNavigation old;
    // One pass behind the frame being drawn, so the row and the 300 must both be refused and the
    // record keep its empty rows and zero width.
    old.pass = ctx.pass_number() - 1;
    save_menu_navigation(ctx, menu, old);
    UiBuilder b;
    b.id = menu;
    b.info.kind = UiKind::Menu;
    root.scope(b, [&](Ui& m) {
      auto [rect, r] = m.allocate_exact_size({10.0f, 10.0f}, Sense::click_and_focus());
      register_menu_row(m, r);
      report_menu_row_width(m, 300.0f);
    });
  });
  nav = load_menu_navigation(h.ctx(), menu);
  EXPECT_TRUE(nav->rows.empty());
  EXPECT_EQ(nav->pass_width, 0.0f);
}

}  // namespace
}  // namespace orvik
