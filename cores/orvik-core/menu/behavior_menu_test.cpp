/*
 * Drives run_menu_body frame by frame and checks what it leaves behind: the focused row, the
 * menu's navigation record and the remembered width. The tests share one fixture with three rows,
 * set up input or state between frames, draw again and read the outcome from the harness context.
 * Input queued on the harness acts only when a later frame runs, so the number of frames before a
 * check is part of what is tested.
 */
#include "orvik-core/menu/behavior_menu.h"

#include <gtest/gtest.h>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/menu/behavior_keyboard.h"

namespace orvik {
namespace {

// A menu region with rows A, B (disabled), C of plain focusable rectangles,
// each with its desired width, under an opener button drawn outside it.
struct MenuFixture {
  testing::Harness h;
  Id menu = Id::from_text("fixture-menu");
  Id opener;
  Id a, b, c;
  // Read when the draw closure runs, so a test that changes an entry sees the effect in its next
  // frame.
  float widths[3] = {200.0f, 200.0f, 200.0f};
  bool sizing = false;

  // The closure captures the fixture by pointer and refreshes the stored ids on every draw; it
  // must not outlive the fixture, and the ids are unset before the first frame.
  testing::DrawFn draw() {
    return [this](Ui& root) {
      opener = root.button("Opener").id;
      UiBuilder mb;
      mb.id = menu;
      mb.info.kind = UiKind::Menu;
      mb.sizing_pass = sizing;
      root.scope(mb, [&](Ui& m) {
        // Parent menu and bar are left empty: a top-level menu outside any bar.
        run_menu_body(m, MenuContext{opener, menu, Id(), Id()}, [&](Ui& body) {
          Id* ids[3] = {&a, &b, &c};
          for (int i = 0; i < 3; ++i) {
            UiBuilder rb;
            rb.disabled = i == 1;
            body.scope(rb, [&](Ui& row) {
              // Both row calls depend on run_menu_body having restarted the record in this pass;
              // with an older record they would do nothing.
              report_menu_row_width(row, widths[i]);
              auto [rect, r] = row.allocate_exact_size({widths[i], 28.0f}, Sense::click_and_focus());
              register_menu_row(row, r);
              *ids[i] = r.id;
            });
          }
        });
      });
    };
  }
  void frame() { h.frame(draw()); }
  // A press, then the frame with its release.
  void key(Key k) {
    h.key(k);
    frame();
    frame();
  }
  Id focused() { return h.ctx().focused(); }
};

TEST(MenuBody, ArrowKeysHomeAndEndMoveOverEnabledRows) {
  MenuFixture f;
  f.frame();
  EXPECT_FALSE(f.focused());
  f.key(Key::ArrowUp);
  EXPECT_EQ(f.focused(), f.c) << "Up with nothing focused goes to the last row";
  f.key(Key::ArrowDown);
  EXPECT_EQ(f.focused(), f.a) << "Down at C wraps to A";
  f.key(Key::ArrowDown);
  EXPECT_EQ(f.focused(), f.c) << "Down from A skips the disabled B";
  f.key(Key::Home);
  EXPECT_EQ(f.focused(), f.a);
  f.key(Key::End);
  EXPECT_EQ(f.focused(), f.c);
  f.key(Key::ArrowUp);
  EXPECT_EQ(f.focused(), f.a);
  f.frame();
  EXPECT_EQ(f.focused(), f.a) << "a key is acted on once";
  auto nav = load_menu_navigation(f.h.ctx(), f.menu);
  ASSERT_TRUE(nav);
  EXPECT_TRUE(nav->keyboard);
  ASSERT_EQ(nav->rows.size(), 3u);
  EXPECT_FALSE(nav->rows[1].enabled);
}

TEST(MenuBody, PointerMovementEndsKeyboardNavigation) {
  MenuFixture f;
  // The pointer has a position before the key is pressed, so the later step from 700 to 710 is a
  // real movement.
  f.h.move_pointer({700.0f, 500.0f});
  f.frame();
  f.key(Key::ArrowDown);
  EXPECT_TRUE(load_menu_navigation(f.h.ctx(), f.menu)->keyboard);
  f.h.move_pointer({710.0f, 500.0f});
  f.frame();
  EXPECT_FALSE(load_menu_navigation(f.h.ctx(), f.menu)->keyboard);
}

TEST(MenuBody, PendingInitialFocusWaitsForRowsThatCanShow) {
  MenuFixture f;
  store_menu_navigation(f.h.ctx(), f.menu, kFocusLastRow);
  f.sizing = true;  // measured only: nothing can take focus yet
  f.frame();
  EXPECT_FALSE(f.focused());
  EXPECT_EQ(load_menu_navigation(f.h.ctx(), f.menu)->initial_focus, kFocusLastRow);
  f.sizing = false;
  f.frame();
  EXPECT_EQ(f.focused(), f.c);
  EXPECT_EQ(load_menu_navigation(f.h.ctx(), f.menu)->initial_focus, kFocusNone) << "one-shot";
}

TEST(MenuBody, EscapeClosesTheMenuAndFocusesItsOpener) {
  MenuFixture f;
  // The fixture draws the rows whether or not the popup is open, so it is opened here to give the
  // later is_popup_open check something to prove.
  f.h.ctx().open_popup(f.menu);
  f.frame();
  f.key(Key::ArrowDown);
  ASSERT_EQ(f.focused(), f.a);
  f.h.key(Key::Escape);
  f.frame();  // the body's record as the closing pass left it
  EXPECT_FALSE(f.h.ctx().is_popup_open(f.menu));
  EXPECT_EQ(f.focused(), f.opener);
  const auto nav = load_menu_navigation(f.h.ctx(), f.menu);
  EXPECT_TRUE(nav->closed_by_key);
  EXPECT_FALSE(nav->keyboard);
}

TEST(MenuBody, KeysWhileFocusIsElsewhereAreLeftAlone) {
  MenuFixture f;
  Id other;
  auto draw = [&](Ui& root) {
    f.draw()(root);
    other = root.button("Elsewhere").id;
  };
  f.h.frame(draw);
  // The id of the outside button is known only after the first frame has drawn it.
  f.h.ctx().request_focus(other);
  f.h.frame(draw);
  f.h.key(Key::Home);
  f.h.frame(draw);
  EXPECT_EQ(f.focused(), other);
}

TEST(MenuBody, WidestRowSetsTheWidthOnlyBeyondHalfAPoint) {
  MenuFixture f;
  f.frame();
  EXPECT_EQ(recall_menu_width(f.h.ctx(), f.menu), kMenuMinWidth) << "never below the minimum";
  f.widths[2] = 300.0f;
  const auto& grew = f.h.frame(f.draw());
  EXPECT_TRUE(grew.repaint_requested);
  EXPECT_TRUE(grew.discard_reasons.empty()) << "no discard outside a sizing pass";
  EXPECT_EQ(recall_menu_width(f.h.ctx(), f.menu), 300.0f);
  // 300.4 differs from the remembered 300 by 0.4, under the half point, so the width stays; the
  // later 320 is 20 wider and is taken.
  f.widths[2] = 300.4f;
  f.frame();
  EXPECT_EQ(recall_menu_width(f.h.ctx(), f.menu), 300.0f);
  f.widths[2] = 320.0f;
  f.sizing = true;
  const auto& sized = f.h.frame(f.draw());
  ASSERT_EQ(sized.discard_reasons.size(), 1u);
  EXPECT_EQ(sized.discard_reasons[0], "align menu row widths");
  EXPECT_EQ(recall_menu_width(f.h.ctx(), f.menu), 320.0f);
}

}  // namespace
}  // namespace orvik
