/*
 * Drives areas, popups, menu memory and region layout through a harness, then checks the captured
 * shapes, the responses and the context's state. Many tests run extra frames because a new area is
 * measured in one pass and shown in the next, and a click can only be aimed at a rectangle that an
 * earlier frame produced. PopupScene keeps the latest responses for that purpose and is shared by
 * two of the popup tests. Each test, and each drop-down case, has its own Harness, so open popups
 * and remembered sizes do not carry over.
 */
#include <gtest/gtest.h>

#include "orvik-core/host/area.h"
#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

size_t shapes_in(const testing::FrameCapture& cap, LayerId layer) {
  size_t n = 0;
  for (const auto& s : cap.shapes) n += s.layer == layer ? 1 : 0;
  return n;
}

TEST(Area, NewAreaIsMeasuredInvisiblyThenShownAnchored) {
  Harness h;
  AreaOptions o;
  o.id = Id::from_text("dialog");
  o.anchor = std::make_pair(Align2::center_center(), Vec2());
  std::vector<bool> sizing;
  AreaResponse ar;
  auto draw = [&](Ui& ui) {
    ar = show_area(ui.ctx(), o, [&](Ui& a) {
      // Records one entry per run of the contents, so the comparison below also proves that they
      // ran once per frame.
      sizing.push_back(a.is_sizing_pass());
      a.painter().rect_filled(Rect::from_min_size(a.cursor(), {200, 100}), {}, Color32::white());
      a.allocate_exact_size({200, 100}, Sense::click_only());
    });
  };
  const auto& first = h.frame(draw);
  EXPECT_TRUE(ar.sizing_pass);
  // The contents did paint a rectangle, but a sizing pass must let none of it reach the layer.
  EXPECT_EQ(shapes_in(first, ar.layer), 0u);
  EXPECT_TRUE(first.repaint_requested);
  const auto& second = h.frame(draw);
  EXPECT_FALSE(ar.sizing_pass);
  EXPECT_EQ(shapes_in(second, ar.layer), 1u);
  EXPECT_EQ(sizing, (std::vector<bool>{true, false}));
  // Centred in the 800 x 600 window at its measured size.
  EXPECT_EQ(ar.rect, Rect::from_min_size({300, 250}, {200, 100}));
  h.frame(draw);
  // (400, 300) lies inside the area's 300 to 500 by 250 to 350; (10, 10) lies outside, so the
  // background answers there.
  EXPECT_EQ(h.ctx().layer_id_at({400, 300}), ar.layer);
  EXPECT_EQ(h.ctx().layer_id_at({10, 10}), LayerId::background());
}

TEST(Area, ConstrainedToTheWindow) {
  // The right edge, 830, is 30 too far and the top is 10 too high, so the shift is (-30, 10).
  EXPECT_EQ(constrain_rect(Rect::from_min_size({780, -10}, {50, 20}), Rect({0, 0}, {800, 600})),
            Rect::from_min_size({750, 0}, {50, 20}));
  // Too big: aligned to the start.
  EXPECT_EQ(constrain_rect(Rect::from_min_size({50, 50}, {900, 20}), Rect({0, 0}, {800, 600})).min.x, 0.0f);
}

// The popup's id is derived from the face's, so a test can name it only after a first frame has
// filled in `face`.
struct PopupScene {
  PopupOptions options;
  Response face, other, item;
  PopupResponse popup;
  void operator()(Ui& ui) {
    face = ui.allocate_exact_size({80, 24}, Sense::click_and_focus()).second;
    other = ui.allocate_exact_size({80, 24}, Sense::click_and_focus()).second;
    // `item` is written only while the contents run; when the popup is closed it keeps its last
    // response.
    popup = show_popup(ui, face.id.with("popup"), face, options,
                       [&](Ui& p) { item = p.allocate_exact_size({100, 24}, Sense::click_and_focus()).second; });
  }
};

TEST(Popup, DropDownTogglesAndClosesByItsRules) {
  struct Case {
    PopupCloseBehavior behavior;
    bool item_click_closes;
    bool outside_click_closes;
  };
  const Case cases[] = {{PopupCloseBehavior::CloseOnClick, true, true},
                        {PopupCloseBehavior::CloseOnClickOutside, false, true},
                        {PopupCloseBehavior::IgnoreClicks, false, false}};
  for (const Case& c : cases) {
    Harness h;
    PopupScene s;
    s.options.toggle_on_click = true;
    s.options.close_behavior = c.behavior;
    auto draw = [&](Ui& ui) { s(ui); };
    const Id popup = Id();
    (void)popup;
    // Gives the face a rectangle for the click to aim at.
    h.frame(draw);
    h.click(s.face.rect.center(), draw);
    EXPECT_TRUE(s.popup.shown);
    EXPECT_TRUE(h.ctx().is_popup_open(s.face.id.with("popup")));
    // These frames let the popup get past its sizing pass, so both its position and the item's
    // rectangle are final before they are used.
    h.frame(draw);
    h.frame(draw);
    // Placed right below the face.
    EXPECT_FLOAT_EQ(s.popup.rect.min.y, s.face.rect.max.y);
    EXPECT_FLOAT_EQ(s.popup.rect.min.x, s.face.rect.min.x);
    h.click(s.item.rect.center(), draw);
    EXPECT_TRUE(s.item.clicked);
    EXPECT_EQ(!h.ctx().any_popup_open(), c.item_click_closes);
    // Opening by hand puts every case back in the same state, whether or not the item click closed
    // the popup.
    h.ctx().open_popup(s.face.id.with("popup"));
    h.frame(draw);
    // Far from the face, its neighbour and the popup, which all sit near the top left corner.
    h.click({700, 500}, draw);
    EXPECT_EQ(!h.ctx().any_popup_open(), c.outside_click_closes);
    h.ctx().open_popup(s.face.id.with("popup"));
    h.frame(draw);
    // Clicking the face again closes it (the toggle).
    h.click(s.face.rect.center(), draw);
    // Holds for IgnoreClicks too, because the toggle does not depend on the close behaviour.
    EXPECT_FALSE(h.ctx().any_popup_open());
  }
}

TEST(Popup, OnePerWindowAndEscapeCloses) {
  Harness h;
  PopupScene s;
  auto draw = [&](Ui& ui) { s(ui); };
  h.frame(draw);
  h.ctx().open_popup(Id::from_text("a"));
  h.ctx().open_popup(s.face.id.with("popup"));
  // Opening the second popup replaced the first; no frame is needed in between.
  EXPECT_FALSE(h.ctx().is_popup_open(Id::from_text("a")));
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(h.ctx().any_popup_open());
  h.key(Key::Escape);
  h.frame(draw);
  EXPECT_FALSE(h.ctx().any_popup_open());
  // An Escape taken earlier in the pass (a search field) leaves it open.
  h.ctx().open_popup(s.face.id.with("popup"));
  h.frame(draw);
  h.key(Key::Escape);
  h.frame([&](Ui& ui) {
    // Must run before the scene, since show_popup looks for the key press during the same frame.
    ui.ctx().input().consume_key({}, Key::Escape);
    s(ui);
  });
  EXPECT_TRUE(h.ctx().any_popup_open());
}

// The face starts at least 560 down and is 24 tall, leaving at most 16 of the window's 600 below
// it for a popup 120 tall, while there is ample room above.
TEST(Popup, FlipsAboveWhenThereIsNoRoomBelow) {
  Harness h;
  Response face;
  PopupResponse popup;
  auto draw = [&](Ui& ui) {
    ui.add_space(560);
    face = ui.allocate_exact_size({80, 24}, Sense::click_only()).second;
    PopupOptions o;
    popup = show_popup(ui, Id::from_text("p"), face, o, [](Ui& p) { p.allocate_space({100, 120}); });
  };
  h.ctx().open_popup(Id::from_text("p"));
  // The size counts as zero in this pass, so the popup is still placed below; the next pass knows
  // the height and flips it.
  h.frame(draw);
  h.frame(draw);
  // The edges touch because the default gap is zero.
  EXPECT_FLOAT_EQ(popup.rect.max.y, face.rect.min.y);
}

// The remembered submenu is reported only while both menus keep being shown; hiding one withholds
// the answer without erasing the record.
TEST(Menus, OpenSubmenuNeedsBothMenusShownInThePreviousPass) {
  Harness h;
  const Id menu = Id::from_text("file").with("popup");
  const Id sub = Id::from_text("examples").with("submenu");
  bool show_sub = true;
  auto draw = [&](Ui& ui) {
    ui.ctx().mark_menu_shown(menu);
    if (show_sub) ui.ctx().mark_menu_shown(sub);
  };
  h.frame(draw);
  h.ctx().set_menu_open_submenu(menu, sub);
  h.frame(draw);
  EXPECT_EQ(h.ctx().menu_open_submenu(menu), sub);
  show_sub = false;
  h.frame(draw);
  h.frame(draw);
  EXPECT_FALSE(h.ctx().menu_open_submenu(menu));
  show_sub = true;
  h.frame(draw);
  // The submenu was not set again, so the record survived the frames in which it was hidden.
  EXPECT_EQ(h.ctx().menu_open_submenu(menu), sub);
  // Passes that mark neither menu withhold the answer as well.
  h.frame([](Ui&) {});
  h.frame([](Ui&) {});
  EXPECT_FALSE(h.ctx().menu_open_submenu(menu));
  // Setting nothing does erase the record: showing both menus again no longer brings it back.
  h.ctx().set_menu_open_submenu(menu, std::nullopt);
  h.frame(draw);
  EXPECT_FALSE(h.ctx().menu_open_submenu(menu));
}

TEST(Regions, TagsAreFoundThroughTheChainOfEnclosingRegions) {
  Harness h;
  h.frame([](Ui& ui) {
    UiBuilder outer;
    outer.info.tags.insert_value<int>("orvik-scoped-theme", 1);
    ui.scope(outer, [](Ui& a) {
      UiBuilder odd;
      odd.info.tags.insert_value<std::string>("orvik-scoped-theme", "not an int");
      a.scope(odd, [](Ui& b) {
        UiBuilder plain;
        plain.info.tags.insert("orvik-scoped-theme");  // no value
        b.scope(plain, [](Ui& c) {
          // The search runs outwards from `c`, passing over the tag without a value and the one
          // holding a string, until it reaches the int in the outermost region.
          auto v = c.find_tag<int>("orvik-scoped-theme");
          ASSERT_TRUE(v);
          EXPECT_EQ(*v, 1);  // the nearest of the right type
          // The same key asked for as a string stops one region earlier.
          EXPECT_EQ(*c.find_tag<std::string>("orvik-scoped-theme"), "not an int");
          EXPECT_FALSE(c.find_tag<int>("missing"));
        });
      });
    });
  });
}

TEST(Regions, LayoutsPlaceItemsAndChildrenAccountForTheirSize) {
  Harness h;
  h.frame([](Ui& ui) {
    const Vec2 gap = ui.spacing().item_spacing;
    auto [a, ra] = ui.allocate_exact_size({100, 20}, Sense::hover());
    auto [b, rb] = ui.allocate_exact_size({50, 10}, Sense::hover());
    EXPECT_EQ(a.min, Vec2(0, 0));
    // The first item's height plus one gap; the start of the column has no gap before it.
    EXPECT_EQ(b.min, Vec2(0, 20 + gap.y));
    auto row = ui.horizontal([&](Ui& r) {
      r.allocate_exact_size({30, 10}, Sense::hover());
      r.allocate_exact_size({30, 10}, Sense::hover());
    });
    // Two widths of 30 and the single gap between them; none is added after the last item.
    EXPECT_FLOAT_EQ(row.response.rect.width(), 60 + gap.x);
    ui.scope(UiBuilder().with_layout(Layout::top_down(Align::Center)).with_max_rect(Rect({0, 0}, {200, 100})),
             [](Ui& c) {
               auto [r, resp] = c.allocate_exact_size({50, 10}, Sense::hover());
               // Centred in a width of 200, the 50 wide item spans 75 to 125.
               EXPECT_FLOAT_EQ(r.center().x, 100.0f);
             });
    auto fixed = ui.scope(UiBuilder().with_fixed_size({120, 40}), [](Ui& c) { c.allocate_space({10, 10}); });
    // The fixed size holds even though the content takes only 10 x 10.
    EXPECT_EQ(fixed.response.rect.size(), Vec2(120, 40));
    ui.scope(UiBuilder().with_max_size({70, 1000}), [](Ui& c) { EXPECT_FLOAT_EQ(c.available_width(), 70.0f); });
    ui.scope(UiBuilder().with_opacity(0.5f), [](Ui& c) { EXPECT_FLOAT_EQ(c.opacity(), 0.5f); });
    // A salted region's id is its parent's id combined with the salt, so it can be worked out from
    // outside.
    ui.scope(UiBuilder().salt("named"), [&](Ui& c) { EXPECT_EQ(c.id(), ui.id().with("named")); });
    ui.scope(UiBuilder().with_clip_rect(Rect({0, 0}, {10, 10})), [](Ui& c) {
      EXPECT_EQ(c.clip_rect(), Rect({0, 0}, {10, 10}));
      // The rectangle starts at 20, past the clip's end at 10, so nothing of it would show.
      EXPECT_FALSE(c.is_rect_visible(Rect({20, 20}, {30, 30})));
    });
  });
}

}  // namespace
}  // namespace orvik
