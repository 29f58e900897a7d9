/*
 * Drives a menu bar through simulated pointer and key input and checks which menus are open, which
 * widgets are shown, where the focus lies and what was painted. Most tests begin by drawing one
 * frame and learning the title identifiers, then act and let several frames pass before they look,
 * because popups need passes to be measured and focus to move. The style test stands apart and
 * calls apply_menu_style directly.
 */
#include "orvik-core/menu/menu_popup.h"

#include <gtest/gtest.h>

#include "orvik-core/menu/menu_test_support.h"

namespace orvik {
namespace {

using menu_testing::MenuBarFixture;

TEST(MenuPopup, ClickOpensAndTheSameClickDoesNotCloseIt) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  EXPECT_TRUE(f.open("File"));
  f.settle();
  EXPECT_TRUE(f.shows("A"));
  EXPECT_TRUE(f.open("File"));

  // The second click finds the menu open, so this covers both the toggle and the loss of focus
  // that goes with a closing pointer click.
  f.click(f.center_of("File"));
  EXPECT_FALSE(f.open("File"));
  EXPECT_NE(f.h.ctx().focused(), f.id_of_title("File")) << "the closing click leaves no focus ring behind";
}

TEST(MenuPopup, ChoosingARowClosesTheMenuAndReportsItOnce) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  f.click(f.center_of("C"));
  EXPECT_EQ(f.chosen, std::vector<std::string>{"C"});
  EXPECT_FALSE(f.open("File"));
  // Four more frames without input show that the choice is not recorded again by a later pass.
  f.settle();
  EXPECT_EQ(f.chosen.size(), 1u);
  EXPECT_FALSE(f.shows("A"));
}

// The fixture sets no close behavior tag, so the default rule applies. Only the empty record is
// asserted, not whether the menu is open afterwards.
TEST(MenuPopup, ClickOnDisabledRowChoosesNothingAndLeavesTheMenuToTheCloseRule) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  f.click(f.center_of("B"));
  EXPECT_TRUE(f.chosen.empty());
}

TEST(MenuPopup, EnterOpensWithTheFirstRowFocusedAndUpWithTheLast) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  // The focus is set directly, so that the pointer plays no part; the frame after it lets the
  // title be drawn as focused before the key arrives.
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::Enter);
  f.settle();
  ASSERT_TRUE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("A"));

  // Escape has to give the focus back to the title, otherwise the arrow key below would not reach
  // it.
  f.key(Key::Escape);
  EXPECT_FALSE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("File"));
  f.key(Key::ArrowUp);
  f.settle();
  ASSERT_TRUE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("More")) << "the last enabled row (the submenu button)";

  // The menu was last entered at its end, so this also shows that the starting row is chosen anew
  // for each opening.
  f.key(Key::Escape);
  f.key(Key::ArrowDown);
  f.settle();
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("A"));
}

TEST(MenuPopup, DisabledTitleNeverOpens) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("View"));
  EXPECT_FALSE(f.open("View"));
  // An open menu whose title becomes disabled closes in that pass.
  f.click(f.center_of("Edit"));
  ASSERT_TRUE(f.open("Edit"));
  // One frame is enough: a disabled title closes its popup right after the button is drawn.
  f.edit_enabled = false;
  f.frame();
  EXPECT_FALSE(f.open("Edit"));
}

TEST(MenuPopup, MenuIsAtLeastMinimumWideAndGrowsToItsWidestRow) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  const auto a = f.widget("A");
  ASSERT_TRUE(a);
  // The row height is the menu style's interact_size.y, not the height of the text.
  EXPECT_FLOAT_EQ(a->rect.height(), 28.0f);
  EXPECT_FLOAT_EQ(a->rect.width(), kMenuMinWidth);
  EXPECT_FLOAT_EQ(f.widget("C")->rect.width(), kMenuMinWidth);

  // The row is added while the menu is open, so the shown menu has to widen and the new width has
  // to be remembered for its popup.
  f.long_label = std::string(60, 'W');
  f.settle();
  const float wide = f.widget(f.long_label)->rect.width();
  EXPECT_GT(wide, kMenuMinWidth);
  EXPECT_FLOAT_EQ(f.widget("A")->rect.width(), wide) << "every row as wide as the widest";
  EXPECT_FLOAT_EQ(recall_menu_width(f.h.ctx(), title_popup_id(f.id_of_title("File"))), wide);
}

TEST(MenuPopup, WiderRowInTheSizingPassShowsAtItsWidthInTheSameFrame) {
  MenuBarFixture f;
  f.long_label = std::string(60, 'W');
  f.settle(1);
  f.learn_titles();
  // Leaves the release queued, so that the next frame is exactly the one that opens the menu and
  // its passes can be counted.
  f.move_pointer_and_press(f.center_of("File"));
  const auto& opened = f.h.frame(f.draw());  // release: opens, sizing pass
  // The first pass measures and is discarded, the second shows the menu. The single reason comes
  // from the row widths; the hover reason is absent because the menu was opened by a click.
  EXPECT_EQ(opened.passes, 2);
  ASSERT_EQ(opened.discard_reasons.size(), 1u);
  EXPECT_EQ(opened.discard_reasons[0], "align menu row widths");
  ASSERT_TRUE(f.widget("A"));
  EXPECT_GT(f.widget("A")->rect.width(), kMenuMinWidth);
}

TEST(MenuPopup, EscapeClosesOnlyTheSubmenuWhichStaysClosedUnderARestingPointer) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  const Vec2 more = f.center_of("More");
  f.h.move_pointer(more);
  f.settle();
  ASSERT_TRUE(f.shows("X")) << "hovering the submenu button opens it";
  f.key(Key::ArrowDown);
  f.settle();
  ASSERT_TRUE(f.shows("X"));

  // The pointer is still over the button here. Hovering would normally open the submenu, so it
  // stays closed just because it was closed by key and the pointer has not moved.
  f.h.key(Key::Escape);
  f.frame();
  f.settle();
  EXPECT_TRUE(f.open("File")) << "the parent menu stays";
  EXPECT_FALSE(f.shows("X")) << "the submenu stays closed under the resting pointer";
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("More"));

  // Three units to the side stay on the same row, so the movement itself is what lifts the block.
  f.h.move_pointer(more + Vec2(3.0f, 0.0f));
  f.settle();
  EXPECT_TRUE(f.shows("X")) << "a pointer movement over the button opens it again";
}

TEST(MenuPopup, RightOnSubmenuButtonOpensItWithTheFirstRowFocusedAndLeftClosesIt) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  // No pointer input is used in this test, so hovering cannot open the submenu in place of the
  // key.
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowUp);  // opens File at its last row, the submenu button
  f.settle();
  ASSERT_EQ(f.h.ctx().focused(), f.id_of("More"));
  f.key(Key::ArrowRight);
  f.settle();
  ASSERT_TRUE(f.shows("X"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("X"));
  f.key(Key::ArrowLeft);
  f.settle();
  EXPECT_FALSE(f.shows("X"));
  EXPECT_TRUE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("More"));
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

TEST(MenuStyle, OverridesTheThemeMappingWithTheMenuLook) {
  for (const OrvikTheme& theme : {make_dark_theme(), make_light_theme()}) {
    // Both themes start from the dark style, so the light values can only come from the call under
    // test.
    Style style = Style::dark();
    apply_menu_style(style, theme);
    const WidgetsVisuals& w = style.visuals.widgets;
    for (const WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) EXPECT_TRUE(v->bg_stroke.is_empty());
    EXPECT_EQ(w.inactive.weak_bg_fill, Color32::transparent());
    EXPECT_EQ(w.hovered.weak_bg_fill, theme.accent_soft);
    EXPECT_EQ(w.open.weak_bg_fill, theme.accent_soft);
    EXPECT_EQ(w.hovered.corner_radius, CornerRadius::same(6));
    EXPECT_EQ(style.spacing.button_padding, Vec2(8.0f, 4.0f));
    EXPECT_EQ(style.spacing.item_spacing.y, 2.0f);
    EXPECT_EQ(style.spacing.interact_size.y, 28.0f);
    EXPECT_EQ(style.spacing.menu_margin, Margin::same(6.0f));
    // Written as a number, so a change of kMenuMinWidth shows up here.
    EXPECT_EQ(style.spacing.menu_width, 232.0f);
    EXPECT_EQ(style.visuals.menu_corner_radius, CornerRadius::same(10));
    EXPECT_EQ(style.visuals.window_fill, theme.surface_raised);
    EXPECT_EQ(style.visuals.window_stroke, Stroke(1.0f, theme.border));
    const Shadow expected = theme.dark ? Shadow{{0.0f, 14.0f}, 34.0f, 0.0f, Color32::from_black_alpha(145)}
                                       : Shadow{{0.0f, 10.0f}, 28.0f, 0.0f, Color32::from_black_alpha(38)};
    EXPECT_EQ(style.visuals.popup_shadow, expected);
  }
}

TEST(MenuPopup, FocusedClosedTitleShowsOnlyTheAccentOutline) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.frame();
  const Rect title = f.widget("File")->rect;
  const OrvikTheme theme = resolve_context_theme(f.h.ctx());
  bool ring = false;
  bool fill = false;
  for (const LoggedShape& s : f.h.last().shapes) {
    const auto* r = std::get_if<RectShape>(&s.shape);
    // Shapes are matched by their centre, with one unit of slack around the title, which leaves
    // out those of the other titles.
    if (r == nullptr || !title.expand(1.0f).contains(r->rect.center())) continue;
    if (r->rect == title.shrink(0.75f) && r->stroke == Stroke(1.0f, theme.accent_text)) ring = true;
    // Any fill that is not fully transparent counts, so a faint hover fill would fail the test
    // too.
    if (r->fill.a > 0) fill = true;
  }
  EXPECT_TRUE(ring);
  EXPECT_FALSE(fill) << "no hovered fill for keyboard focus";
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

TEST(MenuPopup, EnterOnTheSubmenuButtonOpensItAtItsFirstRowAndAgainClosesIt) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowUp);
  f.settle();
  ASSERT_EQ(f.h.ctx().focused(), f.id_of("More"));
  f.key(Key::Enter);
  f.settle();
  ASSERT_TRUE(f.shows("X"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("X"));
  // The first Enter moved the focus to X, so it is put back on the button for the second Enter to
  // act on the open submenu.
  f.h.ctx().request_focus(f.id_of("More"));
  f.frame();
  f.key(Key::Enter);
  f.settle();
  EXPECT_FALSE(f.shows("X"));
  EXPECT_TRUE(f.open("File"));
}

}  // namespace
}  // namespace orvik
