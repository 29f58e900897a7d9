#include "ui/title_bar.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"
#include "ui/testing/workbench_harness.h"

namespace quillon {
namespace {

using testing::WorkbenchHarness;

// An empty spot of the bar: right of the menus and the title, left of the buttons.
constexpr orvik::Vec2 kEmpty{1180.0f, 22.0f};

std::vector<quillon::WindowCommand> commands(WorkbenchHarness& w) { return w.last().output.commands; }

TEST(TitleBar, DoubleClickOnAnEmptyPartTogglesMaximizedAndASingleClickDoesNothing) {
  for (bool maximized : {false, true}) {
    WorkbenchHarness w;
    quillon::WindowFlags flags;
    flags.maximized = maximized;
    w.h().set_window_flags(flags);
    w.frame();
    w.click(kEmpty);
    EXPECT_TRUE(commands(w).empty());
    EXPECT_TRUE(w.actions.empty());
    // The shell hands the second press of a double-click back to the view.
    w.h().press();
    w.frame();
    std::vector<quillon::WindowCommand> sent = commands(w);
    w.h().release();
    w.frame();
    for (const auto& c : commands(w)) sent.push_back(c);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], quillon::WindowCommand::set_maximized(!maximized));
  }
}

TEST(TitleBar, MoveZonesCoverTheEmptyBarButNotTheMenusOrButtons) {
  WorkbenchHarness w;
  w.frame();
  const auto& zones = w.last().output.hit_zones;
  auto moves_at = [&](orvik::Vec2 p) {
    // Later zones win: the topmost zone under the point decides.
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
      if (it->contains(p.x, p.y)) return it->kind == quillon::WindowHitZone::Kind::Move;
    }
    return false;
  };
  EXPECT_TRUE(moves_at(kEmpty));
  EXPECT_TRUE(moves_at({60.0f, 22.0f}));  // the product name
  for (const char* widget : {"File", "Help", "Close", "Minimize"}) {
    const auto r = w.widget(widget);
    ASSERT_TRUE(r) << widget;
    EXPECT_FALSE(moves_at(r->center())) << widget;
  }
  EXPECT_FALSE(moves_at({690.0f, 300.0f}));
  // Just right of the last title, and under the centred session title, the bar moves the window.
  const auto help = w.widget("Help");
  EXPECT_TRUE(moves_at({help->max.x + 12.0f, 22.0f}));
  EXPECT_TRUE(moves_at({690.0f, 22.0f}));
}

TEST(TitleBar, SessionTitleWithTheUnsavedDot) {
  WorkbenchHarness w;
  w.model.title = "  STM32H7 Lab  ";
  w.frame();
  EXPECT_TRUE(orvik::testing::text_shape(w.last(), "STM32H7 Lab"));
  EXPECT_FALSE(orvik::testing::text_shape(w.last(), "\u25CF"));
  w.model.unsaved_changes = true;
  w.frame();
  const auto dot = orvik::testing::text_shape(w.last(), "\u25CF");
  ASSERT_TRUE(dot);
  const auto title = orvik::testing::logged_text(w.last(), "STM32H7 Lab");
  ASSERT_TRUE(title);
}

TEST(TitleBar, TitlePlacement) {
  // Too narrow: the menu area is not wider than the menus plus 180.
  EXPECT_FALSE(place_session_title(100.0f, 100.0f + 180.0f + 300.0f, 300.0f, 690.0f, 100.0f, false));
  // Centred on the window when there is room.
  auto p = place_session_title(100.0f, 1300.0f, 300.0f, 690.0f, 100.0f, false);
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->width, 112.0f);
  EXPECT_FLOAT_EQ(p->left, 690.0f - 56.0f);
  // The dot adds 16 points before clamping.
  p = place_session_title(100.0f, 1300.0f, 300.0f, 690.0f, 100.0f, true);
  EXPECT_FLOAT_EQ(p->width, 128.0f);
  // Pushed right of the menus when the centre is too far left.
  p = place_session_title(100.0f, 1300.0f, 300.0f, 200.0f, 100.0f, false);
  EXPECT_FLOAT_EQ(p->left, 416.0f);
  // A long title is as wide as the space right of the menus, at least 80.
  p = place_session_title(100.0f, 1300.0f, 300.0f, 690.0f, 5000.0f, false);
  EXPECT_FLOAT_EQ(p->width, 1300.0f - 416.0f);
  p = place_session_title(0.0f, 520.0f, 300.0f, 260.0f, 5000.0f, false);
  EXPECT_FLOAT_EQ(p->width, 204.0f);
}

TEST(TitleBar, SquareTopCornersLikeTheWindow) {
  for (bool maximized : {false, true}) {
    WorkbenchHarness w;
    quillon::WindowFlags flags;
    flags.maximized = maximized;
    w.h().set_window_flags(flags);
    w.frame();
    bool found = false;
    for (const orvik::RectShape& r : orvik::testing::fills_in(w.last(), orvik::Rect({0, 0}, {1380, 44}))) {
      if (r.rect.min.y == 0.0f && r.rect.height() == 44.0f && r.rect.width() == 1380.0f) {
        found = true;
        EXPECT_EQ(r.corner_radius.nw, 0);
        EXPECT_EQ(r.corner_radius.sw, 0);
      }
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST(TitleBar, AnOpenMenuOverTheBarIsNoMoveZone) {
  testing::WorkbenchHarness w;
  w.frame();
  ASSERT_TRUE(w.click_widget("File"));
  w.frame();
  const auto row = w.widget("Quick Start & Recents");
  ASSERT_TRUE(row);
  const auto& zones = w.last().output.hit_zones;
  // The menu's top edge, just under the File title, inside the bar's height.
  const orvik::Vec2 top_edge{row->min.x + 200.0f, 42.0f};
  for (const auto& z : zones) {
    if (z.kind == quillon::WindowHitZone::Kind::Move) {
      EXPECT_FALSE(z.contains(top_edge.x, top_edge.y));
    }
  }
}

}  // namespace
}  // namespace quillon
