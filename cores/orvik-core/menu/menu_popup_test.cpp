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
  f.settle();
  EXPECT_EQ(f.chosen.size(), 1u);
  EXPECT_FALSE(f.shows("A"));
}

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
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::Enter);
  f.settle();
  ASSERT_TRUE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("A"));

  f.key(Key::Escape);
  EXPECT_FALSE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("File"));
  f.key(Key::ArrowUp);
  f.settle();
  ASSERT_TRUE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("More")) << "the last enabled row (the submenu button)";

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
  EXPECT_FLOAT_EQ(a->rect.height(), 28.0f);
  EXPECT_FLOAT_EQ(a->rect.width(), kMenuMinWidth);
  EXPECT_FLOAT_EQ(f.widget("C")->rect.width(), kMenuMinWidth);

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
  f.move_pointer_and_press(f.center_of("File"));
  const auto& opened = f.h.frame(f.draw());  // release: opens, sizing pass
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

  f.h.key(Key::Escape);
  f.frame();
  f.settle();
  EXPECT_TRUE(f.open("File")) << "the parent menu stays";
  EXPECT_FALSE(f.shows("X")) << "the submenu stays closed under the resting pointer";
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("More"));

  f.h.move_pointer(more + Vec2(3.0f, 0.0f));
  f.settle();
  EXPECT_TRUE(f.shows("X")) << "a pointer movement over the button opens it again";
}

TEST(MenuPopup, RightOnSubmenuButtonOpensItWithTheFirstRowFocusedAndLeftClosesIt) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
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
