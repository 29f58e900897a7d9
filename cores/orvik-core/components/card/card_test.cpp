/*
 * Checks the card by drawing it through a frame harness and comparing captured shapes, widget
 * records and responses with exact values; colours, padding and identifiers are also checked by
 * calling their functions directly. The drawing tests share a scene that keeps the response and
 * body rectangle of its latest frame, so assertions belong right after the frame they describe.
 * Interaction tests feed input between frames and draw several in a row, because a hover recorded
 * in one frame changes the colours in the next.
 */
#include "orvik-core/components/card/card.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::fills_in;
using testing::Harness;
using testing::shadows_in;
using testing::text_shape;
using testing::with_theme;

// A card drawn at (20, 20) in a column 300 wide, with a body of 100 × 40.
struct CardScene {
  // The geometry tests rely on this theme being comfortable: their offsets use the larger padding
  // of each size.
  OrvikTheme theme = make_dark_theme();
  Card card;
  bool with_trailing = false;
  float body_width = 100.0f;
  Response response;
  Rect body;
  // Adds up over all frames drawn, so a count of 1 also shows that no other frame clicked.
  int clicks = 0;
  // Read after the card is drawn, so it tells what a later widget in the same frame would see of
  // the key.
  bool later_saw_enter = false;

  // The returned function captures `this`: the scene must outlive it, and changes to `theme` or
  // `card` take effect at the next frame without calling `draw()` again.
  testing::DrawFn draw() {
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& r) {
        UiBuilder b;
        b.max_rect = Rect::from_min_size({20.0f, 20.0f}, {300.0f, 500.0f});
        r.scope(b, [&](Ui& column) {
          // Left empty unless asked for, which is how the card learns that there is no trailing
          // content.
          std::function<void(Ui&)> trailing;
          if (with_trailing) trailing = [](Ui& t) { t.allocate_exact_size({20.0f, 20.0f}, Sense::hover()); };
          response = show_card(column, card, trailing, [&](Ui& content) {
            body = content.allocate_exact_size({body_width, 40.0f}, Sense::hover()).first;
          });
          clicks += response.clicked;
          later_saw_enter = column.ctx().input().key_pressed(Key::Enter);
        });
      });
    };
  }
  // The card's own fill (the largest fill drawn, in shape order the first).
  RectShape panel(const FrameCapture& f) const {
    // The search uses the rectangle of the latest response, so `f` must be the capture of that
    // same frame.
    auto fills = fills_in(f, response.rect);
    EXPECT_FALSE(fills.empty());
    // A failed EXPECT does not stop the test, so an empty list yields a blank shape instead of
    // being indexed.
    return fills.empty() ? RectShape{} : fills[0];
  }
};

TEST(Card, ColoursAtRestHoveredAndSelected) {
  for (bool dark : {true, false}) {
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    for (bool elevated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "dark " << dark << " elevated " << elevated);
      const Color32 base = elevated ? t.surface_raised : t.surface;
      CardColors rest = card_colors(t, elevated, true, false, 0.0f);
      EXPECT_EQ(rest.fill, base);
      EXPECT_EQ(rest.stroke, mix_colors(base, t.border, dark ? 0.42f : 0.34f));
      CardColors hovered = card_colors(t, elevated, true, false, 1.0f);
      EXPECT_EQ(hovered.fill, mix_colors(base, t.surface_raised, 0.65f));
      EXPECT_EQ(hovered.stroke, mix_colors(t.border, t.accent, 0.45f));
      // Selected ignores the hover.
      for (float h : {0.0f, 0.5f, 1.0f}) {
        // `outlined` is passed as false here to show that selection draws its border regardless.
        CardColors selected = card_colors(t, elevated, false, true, h);
        EXPECT_EQ(selected.fill, mix_colors(base, t.accent_soft, dark ? 0.65f : 0.52f));
        EXPECT_EQ(selected.stroke, mix_colors(t.border, t.accent, 0.78f));
      }
      // Not outlined: no border at rest, fading in with the hover.
      EXPECT_EQ(card_colors(t, elevated, false, false, 0.0f).stroke.a, 0);
      // The hover counts twice: 0.45 × 0.5 = 0.225 for the accent mix, then the whole colour is
      // halved.
      EXPECT_EQ(card_colors(t, elevated, false, false, 0.5f).stroke,
                mix_colors(t.border, t.accent, 0.225f).gamma_multiply(0.5f));
    }
  }
}

TEST(Card, DefaultCardIsAnOutlinedSurfaceWithCompactPadding) {
  Harness h;
  CardScene s;
  h.frame(s.draw());
  const RectShape panel = s.panel(h.last());
  EXPECT_EQ(panel.fill, s.theme.surface);
  // 0.42 is the dark theme's share of border colour at rest.
  EXPECT_EQ(panel.stroke, Stroke(1.0f, mix_colors(s.theme.surface, s.theme.border, 0.42f)));
  EXPECT_EQ(panel.corner_radius, CornerRadius::same(10));
  EXPECT_TRUE(shadows_in(h.last(), s.response.rect).empty());
  // Comfortable compact padding 12 × 10 inside the 1-point border; a vertical
  // parent gives the content the full width; no heading, no 10-point gap.
  EXPECT_EQ(s.body.min, Vec2(20.0f + 13.0f, 20.0f + 11.0f));
  // The height is the body's 40 plus 10 + 1 above and below, 62 in all; the width is the whole
  // column.
  EXPECT_EQ(s.response.rect, Rect::from_min_size({20.0f, 20.0f}, {300.0f, 40.0f + 22.0f}));
}

TEST(Card, PaddingBySizeAndDensity) {
  struct Row {
    CardSize size;
    bool comfortable;
    Vec2 pad;
  };
  // Covers each size at both densities; the Compact rows exercise the return after the switch.
  const Row rows[] = {{CardSize::Compact, false, {10, 8}},  {CardSize::Compact, true, {12, 10}},
                      {CardSize::Medium, false, {14, 12}},  {CardSize::Medium, true, {16, 14}},
                      {CardSize::Large, false, {18, 16}},   {CardSize::Large, true, {22, 18}}};
  for (const Row& row : rows) EXPECT_EQ(card_padding(row.size, row.comfortable), row.pad);
}

TEST(Card, WidthAndMinimumHeight) {
  Harness h;
  CardScene s;
  s.card.size = CardSize::Medium;  // 16 × 14 each side
  // Narrower than the 40-point floor, so the floor and not the body decides the width below.
  s.body_width = 20.0f;
  // A tiny width still gives the content 40 points.
  s.card.width = 30.0f;
  h.frame(s.draw());
  // 30 - 32 - 2 gives -4, which is raised to 40; padding and border then make the card 74 wide.
  EXPECT_FLOAT_EQ(s.response.rect.width(), 40.0f + 32.0f + 2.0f);
  // A fitting width is the card's outer width.
  s.card.width = 200.0f;
  // The content's minimum becomes 150 - 28 - 2 = 120, well above the 40-point body, so the minimum
  // sets the height.
  s.card.min_height = 150.0f;
  h.frame(s.draw());
  EXPECT_FLOAT_EQ(s.response.rect.width(), 200.0f);
  EXPECT_FLOAT_EQ(s.response.rect.height(), 150.0f);
  // Wider than the region: the content takes the available width and the
  // card grows by its padding and border around it.
  s.card.width = 900.0f;
  s.card.min_height.reset();
  h.frame(s.draw());
  // 900 asks for 866 of content but only 300 - 34 = 266 is available, and adding the 34 back gives
  // the column's width.
  EXPECT_FLOAT_EQ(s.response.rect.width(), 300.0f);
}

TEST(Card, HeadingRowWithIconTileTitleSubtitleAndTrailing) {
  Harness h;
  CardScene s;
  s.card.title = "Descriptor fields";
  s.card.subtitle = "Device";
  s.card.icon = IconId::ListTree;
  // The trailing box is 20 points high, less than the 28-point tile, so `row_bottom` below can
  // leave it out.
  s.with_trailing = true;
  h.frame(s.draw());
  auto title = text_shape(h.last(), "Descriptor fields");
  auto subtitle = text_shape(h.last(), "Device");
  // Stops the test here on a miss, because the lines below dereference both shapes.
  ASSERT_TRUE(title && subtitle);
  EXPECT_EQ(title->galley->font.size, 13.5f);
  EXPECT_EQ(title->color, s.theme.text);
  EXPECT_EQ(subtitle->galley->font.size, 12.0f);
  EXPECT_EQ(subtitle->color, s.theme.text_muted);
  auto fills = fills_in(h.last(), s.response.rect);
  ASSERT_GE(fills.size(), 2u);
  // The tile is painted after the panel, hence the second fill. Its corner is the column's 20 plus
  // padding and border: 20 + 12 + 1 across and 20 + 10 + 1 down.
  const RectShape& tile = fills[1];
  // The row starts at the content's top left.
  EXPECT_EQ(tile.rect, Rect::from_min_size({33.0f, 31.0f}, {28.0f, 28.0f}));
  EXPECT_EQ(tile.fill, mix_colors(s.theme.surface, s.theme.accent, 0.14f));
  EXPECT_EQ(tile.corner_radius, CornerRadius::same(7));
  // Title 5 + item spacing right of the tile; the body 10 + spacing below the row.
  EXPECT_FLOAT_EQ(title->pos.x, tile.rect.right() + 8.0f + 5.0f);
  // The row ends at the lower of the tile and the text column, whichever the font sizes make
  // taller.
  const float row_bottom = std::max(tile.rect.bottom(), subtitle->pos.y + subtitle->galley->size.y);
  EXPECT_FLOAT_EQ(s.body.top(), row_bottom + 4.0f + 10.0f);
  // The 2 points are the spacing the heading's text column sets for itself in place of the usual
  // item spacing.
  EXPECT_EQ(subtitle->pos.y, title->pos.y + title->galley->size.y + 2.0f);
}

TEST(Card, ElevatedSelectedAndOutlinedRings) {
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Harness h;
    CardScene s;
    s.theme = dark ? make_dark_theme() : make_light_theme();
    s.card.elevated = true;
    s.card.selected = true;
    s.card.outline_color = Color32::from_rgb(200, 100, 50);
    // Close enough to the top of the byte range that the halo's extra 2 would overflow it.
    s.card.corner_radius = 254;
    h.frame(s.draw());
    auto shadows = shadows_in(h.last(), s.response.rect);
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0].fill, Color32::from_black_alpha(dark ? 72 : 12));
    EXPECT_EQ(shadows[0].blur_width, dark ? 14.0f : 10.0f);
    const Rect r = s.response.rect;
    bool halo = false, outline = false;
    // Shapes are told apart by rectangle: the halo's is 1.5 points larger, while the outline
    // shares the panel's and differs by its transparent fill. The two flags prove that each was
    // really found, since the checks inside the loop would pass on an empty list.
    for (const RectShape& shape : testing::shapes_in<RectShape>(h.last(), r)) {
      if (shape.rect == r.expand(1.5f)) {
        halo = true;
        EXPECT_EQ(shape.stroke.width, 2.5f);
        EXPECT_EQ(shape.stroke_kind, StrokeKind::Outside);
        EXPECT_EQ(shape.corner_radius, CornerRadius::same(255));  // 254 + 2, held at 255
        EXPECT_EQ(shape.stroke.color, Color32::from_rgba_unmultiplied(s.theme.accent.r, s.theme.accent.g,
                                                                     s.theme.accent.b, dark ? 36 : 26));
      } else if (shape.rect == r && shape.fill.a == 0) {
        outline = true;
        EXPECT_EQ(shape.stroke, Stroke(1.0f, Color32::from_rgb(200, 100, 50).gamma_multiply(dark ? 0.42f : 0.34f)));
      }
    }
    EXPECT_TRUE(halo);
    EXPECT_TRUE(outline);
  }
}

TEST(Card, HoverShowsOneFrameLateWithARepaintRequest) {
  Harness h;
  CardScene s;
  // Without motion the transition jumps straight to its target, leaving only the one-frame delay
  // of the stored flag to observe.
  s.theme = testing::no_motion(make_dark_theme());
  s.card.hoverable = true;
  s.card.title = "Children";
  const auto draw = s.draw();
  // This frame also supplies the rectangle the pointer is moved into.
  h.frame(draw);
  EXPECT_EQ(s.panel(h.last()).fill, s.theme.surface);
  h.move_pointer(s.response.rect.center());
  // The pointer is over it: this frame still shows the rest look and asks
  // for another frame ...
  h.frame(draw);
  EXPECT_TRUE(s.response.hovered);
  EXPECT_EQ(s.panel(h.last()).fill, s.theme.surface);
  EXPECT_TRUE(h.last().repaint_requested);
  EXPECT_EQ(h.last().output.cursor, quillon::CursorShape::PointingHand);
  // ... which shows the hover look (no motion: at once).
  h.frame(draw);
  EXPECT_EQ(s.panel(h.last()).fill, mix_colors(s.theme.surface, s.theme.surface_raised, 0.65f));
  EXPECT_EQ(s.panel(h.last()).stroke.color, mix_colors(s.theme.border, s.theme.accent, 0.45f));
  // The stored flag now equals the current hover, so nothing asks for another frame.
  h.frame(draw);
  EXPECT_FALSE(h.last().repaint_requested);

  // Finds the card's own record by the identifier in its response, as the frame may hold records
  // of other widgets.
  const auto info = std::find_if(h.last().widgets.begin(), h.last().widgets.end(),
                                 [&](const WidgetInfo& w) { return w.id == s.response.id; });
  ASSERT_NE(info, h.last().widgets.end());
  EXPECT_EQ(info->label, "Children");
  EXPECT_EQ(info->selected, std::optional<bool>(false));
}

TEST(Card, HoverFadesInOverATenthOfASecond) {
  Harness h;
  CardScene s;
  s.card.hoverable = true;
  const auto draw = s.draw();
  h.frame(draw);
  h.move_pointer(s.response.rect.center());
  h.frame(draw);
  // The frame before stored the hover, so this is the first one whose transition aims at 1. After
  // the next frame the fill must lie strictly between the rest and hover colours.
  h.frame(draw);
  h.frame(draw);
  const Color32 part = s.panel(h.last()).fill;
  EXPECT_NE(part, s.theme.surface);
  EXPECT_NE(part, mix_colors(s.theme.surface, s.theme.surface_raised, 0.65f));
  // Ten more frames let the transition reach its end, where the fill equals the full hover mix
  // exactly.
  for (int i = 0; i < 10; ++i) h.frame(draw);
  EXPECT_EQ(s.panel(h.last()).fill, mix_colors(s.theme.surface, s.theme.surface_raised, 0.65f));
}

TEST(Card, FocusRingAndActivationKeys) {
  Harness h;
  CardScene s;
  s.card.hoverable = true;
  s.card.corner_radius = 12;
  const auto draw = s.draw();
  h.frame(draw);
  h.key(Key::Tab);
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(s.response.has_focus);
  bool ring = false;
  for (const RectShape& shape : testing::shapes_in<RectShape>(h.last(), s.response.rect)) {
    // The selection halo would use this same rectangle, but the card is not selected, so a match
    // can only be the focus ring.
    if (shape.rect == s.response.rect.expand(1.5f)) {
      ring = true;
      EXPECT_EQ(shape.stroke, Stroke(1.5f, s.theme.accent));
      EXPECT_EQ(shape.stroke_kind, StrokeKind::Inside);
      // 12 + 1: the ring's radius grows by one point, against two for the halo.
      EXPECT_EQ(shape.corner_radius, CornerRadius::same(13));
    }
  }
  EXPECT_TRUE(ring);
  h.key(Key::Enter);
  h.frame(draw);
  // The total runs from the first frame, so it also shows that the Tab press did not activate the
  // card.
  EXPECT_EQ(s.clicks, 1);
  EXPECT_FALSE(s.later_saw_enter);
}

TEST(Card, IdentifierFromTheIdElseTheTitleElseCard) {
  Harness h;
  // The identifiers depend on the region's own, so they are compared inside a frame; no card is
  // drawn.
  h.frame([&](Ui& ui) {
    Card a, b;
    a.title = "Findings";
    b.title = "Findings";
    EXPECT_EQ(card_id(ui, a), card_id(ui, b));
    EXPECT_EQ(card_id(ui, a), ui.id().with("Findings"));
    b.id = Id::from_text("second");
    // `b` still has its title, which shows that an explicit identifier takes precedence.
    EXPECT_EQ(card_id(ui, b), ui.id().with(Id::from_text("second")));
    EXPECT_EQ(card_id(ui, Card{}), ui.id().with("card"));
  });
}

}  // namespace
}  // namespace orvik
