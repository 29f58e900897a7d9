/*
 * Drives a menu bar through whole frames with a simulated pointer and keyboard, then checks which
 * menus are open and where the focus lies. The tests lean on a shared `MenuBarFixture` whose bar
 * has File, Edit and a disabled View. They cover hover switching at once and deferred, arrow keys
 * across titles and out of open menus, the undoing of a switch, and a bar that was hidden for a
 * pass. Each test first settles and learns the titles, because the positions and ids it uses come
 * from there.
 */
#include "orvik-core/menu/behavior_bar.h"

#include <gtest/gtest.h>

#include "orvik-core/menu/menu_test_support.h"

namespace orvik {
namespace {

using menu_testing::MenuBarFixture;

// Covers the immediate branch of `begin_bar`, where a re-run of the pass is still available.
TEST(MenuBar, HoverSwitchesBetweenOpenMenusWithinTheFrame) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  ASSERT_TRUE(f.open("File"));
  f.hover_then_nudge(f.center_of("Edit"));
  const auto& switched = f.frame();
  EXPECT_TRUE(f.open("Edit"));
  EXPECT_FALSE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("Edit"));
  // Exactly one discard: a second one would mean that the switch kept invalidating its own layout.
  ASSERT_EQ(switched.discard_reasons.size(), 1u) << "the new menu is measured in a re-run of the pass";
  EXPECT_EQ(switched.discard_reasons[0], "measure the newly hovered menu");
  EXPECT_TRUE(f.shows("Undo")) << "shown within the same frame";
}

TEST(MenuBar, HoverSwitchWaitsForTheEndOfThePassWhenNoRerunIsLeft) {
  // One pass per frame makes `pass_index + 1 < max_passes` false from the start, which forces the
  // deferred branch.
  MenuBarFixture f(testing::HarnessOptions{.max_passes = 1});
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  ASSERT_TRUE(f.open("File"));
  f.hover_then_nudge(f.center_of("Edit"));
  const auto& switched = f.frame();
  EXPECT_TRUE(switched.discard_reasons.empty());
  EXPECT_TRUE(f.open("Edit")) << "switched by the bar's end step";
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("Edit"));
  // The switch came after the titles were drawn, so the row is looked up one frame later than in
  // the immediate case.
  f.frame();
  ASSERT_TRUE(f.widget("Undo"));
  EXPECT_TRUE(f.widget("Undo")->enabled) << "measured while forced open, shown at once in the next frame";
}

// Two separate guards are checked: an open menu is required, and the pass may hold nothing but
// pointer motion.
TEST(MenuBar, NoHoverSwitchWithoutAnOpenMenuOrInAPassWithAClick) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.move_pointer(f.center_of("Edit"));
  f.settle(2);
  EXPECT_FALSE(f.open("Edit")) << "hovering opens nothing while no menu is open";

  f.click(f.center_of("File"));
  f.settle();
  ASSERT_TRUE(f.open("File"));
  // The pointer moves on Edit and presses in the same pass.
  f.h.move_pointer(f.center_of("Edit"));
  f.frame();
  f.h.move_pointer(f.center_of("Edit") + Vec2(1.0f, 0.0f));
  // The press shares its pass with the one point move, so `only_pointer_motion` has to reject a
  // hover that would otherwise switch.
  f.h.press();
  f.frame();
  EXPECT_TRUE(f.open("File"));
  EXPECT_FALSE(f.open("Edit"));
  f.h.release();
  f.frame();
}

// The same hovered title gives different results depending on movement alone, which is what the
// stored pointer position is for.
TEST(MenuBar, HoverSwitchOnlyInAPassWhereThePointerMoved) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  // Pointer rests on Edit while File is opened from the keyboard.
  f.h.move_pointer(f.center_of("Edit"));
  f.frame();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowDown);
  f.settle();
  EXPECT_TRUE(f.open("File")) << "a resting pointer does not switch";
  // One point of movement is enough, because positions are compared exactly and without a
  // threshold.
  f.h.move_pointer(f.center_of("Edit") + Vec2(1.0f, 0.0f));
  f.frame();
  EXPECT_TRUE(f.open("Edit"));
}

TEST(MenuBar, LeftAndRightMoveAcrossTitlesWrappingAndSkippingDisabledOnes) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowRight);
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("Edit"));
  EXPECT_FALSE(f.open("Edit")) << "a closed title only moves the focus";
  // From Edit the next entry would be the disabled View, so the step skips it and wraps round to
  // File.
  f.key(Key::ArrowRight);
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("File")) << "wraps past the disabled View";
  f.key(Key::ArrowLeft);
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("Edit"));
}

// Follows `pending_open` across passes: the arrow closes one menu, and the next title opens its
// own with the first row focused.
TEST(MenuBar, RightInAnOpenMenuOpensTheNextTitlesMenuAtItsFirstRow) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowDown);
  f.settle();
  // Confirms that the focus is on a row, so the following key goes through the menu body and not
  // through the bar.
  ASSERT_EQ(f.h.ctx().focused(), f.id_of("A"));
  f.key(Key::ArrowRight);
  f.settle();
  EXPECT_FALSE(f.open("File"));
  EXPECT_TRUE(f.open("Edit"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("Undo"));
  f.key(Key::ArrowLeft);
  f.settle();
  EXPECT_TRUE(f.open("File"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("A"));
  // From the first title backwards: wraps to the last enabled one.
  f.key(Key::ArrowLeft);
  f.settle();
  EXPECT_TRUE(f.open("Edit"));
}

// The focus is on the title itself here, so `begin_bar` handles the key instead of the open menu's
// body.
TEST(MenuBar, RightOnAFocusedOpenTitleOpensTheNextMenu) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  // The focus is set explicitly so that the test does not depend on where the click left it.
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowRight);
  f.settle();
  EXPECT_TRUE(f.open("Edit"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("Undo"));
}

// Covers the undo branch of `end_bar`: the switch was made on last pass's data, in which Edit was
// still enabled.
TEST(MenuBar, SwitchToATitleThatBecameDisabledIsUndone) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.click(f.center_of("File"));
  f.settle();
  // Opens a submenu of File first, so that the switch starts from a chain of menus and not from a
  // single popup.
  f.h.move_pointer(f.center_of("More"));
  f.settle();
  ASSERT_TRUE(f.shows("X"));
  f.hover_then_nudge(f.center_of("Edit"));
  f.edit_enabled = false;  // disabled in the very pass of the switch
  const auto& undone = f.frame();
  bool reason = false;
  // Other discards may occur in the same frame, so the reason is searched for and not expected at
  // a fixed index.
  for (const auto& r : undone.discard_reasons) reason = reason || r == "menu hover target became disabled this pass";
  EXPECT_TRUE(reason);
  EXPECT_TRUE(f.open("File"));
  EXPECT_FALSE(f.open("Edit"));
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// The opener of a submenu is a row, not a title, so this only works if the chain's root heading is
// looked up.
TEST(MenuBar, RightInASubmenuMovesToTheTitleAfterTheChainsRoot) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  // Up enters File from its last row, the one whose submenu the next key opens.
  f.key(Key::ArrowUp);
  f.settle();
  f.key(Key::ArrowRight);  // into the submenu
  f.settle();
  ASSERT_EQ(f.h.ctx().focused(), f.id_of("X"));
  f.key(Key::ArrowRight);  // past the end of the chain: the next title
  f.settle();
  EXPECT_FALSE(f.open("File"));
  EXPECT_TRUE(f.open("Edit"));
  EXPECT_EQ(f.h.ctx().focused(), f.id_of("Undo"));
}

// A missed pass makes `begin_bar` drop the recorded titles; the frame after it has to record them
// again before arrows work.
TEST(MenuBar, HiddenBarForgetsItsTitlesAndWorksAgainAfterItReappears) {
  MenuBarFixture f;
  f.settle(1);
  f.learn_titles();
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.h.frame([](Ui&) {});  // the bar is not drawn for a pass
  f.frame();
  // The focus is requested anew so that the check does not depend on it surviving the pass without
  // a bar.
  f.h.ctx().request_focus(f.id_of_title("File"));
  f.frame();
  f.key(Key::ArrowRight);
  EXPECT_EQ(f.h.ctx().focused(), f.id_of_title("Edit"));
}

}  // namespace
}  // namespace orvik
