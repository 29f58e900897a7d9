/*
 * Renders the header, the key-value row and the divider in a harness frame, checks the recorded
 * shapes against theme and metrics, and tests the heading font's order of choice. Expected header
 * sizes come from the same metrics function the drawing uses, so those checks follow a change of
 * its table; spacings, alphas and row heights are written out as numbers and have to change along
 * with the drawing code. Shapes are found by paint order, by type or by their text.
 */
#include "orvik-core/components/section_header/section_header.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {
namespace {

using testing::fills_in;
using testing::Harness;
using testing::text_shape;
using testing::with_theme;

// Draws a header in a region of the given width and layout; its response.
Response draw_header(Harness& h, const OrvikTheme& theme, const SectionHeader& header, float width,
                     Layout layout = Layout::top_down()) {
  Response out;
  h.frame([&](Ui& ui) {
    with_theme(ui, theme, [&](Ui& r) {
      UiBuilder b;
      b.layout = layout;
      b.max_rect = Rect::from_min_size({10.0f, 10.0f}, {width, 580.0f});
      r.scope(b, [&](Ui& region) { out = show_section_header(region, header); });
    });
  });
  return out;
}

TEST(SectionHeader, VariantsPaintTheHaloBadgeAndTitle) {
  for (bool dark : {true, false}) {
    // 200 stands for any other non-zero value: it has to pick the compact variant just as 1 does.
    for (uint8_t compact : {uint8_t(0), uint8_t(1), uint8_t(200)}) {
      SCOPED_TRACE(::testing::Message() << "dark " << dark << " compact " << int(compact));
      const OrvikTheme theme = dark ? make_dark_theme() : make_light_theme();
      const SectionHeaderMetrics m = section_header_metrics(compact != 0);
      Harness h;
      SectionHeader header{"Ready to capture", "", IconId::Pulse, compact};
      const Response r = draw_header(h, theme, header, 400.0f);
      // A vertical parent: the block takes the full width.
      EXPECT_EQ(r.rect.width(), 400.0f);
      // Fills come in paint order and the frame sets none of its own, so the halo is first and the
      // badge on top of it second.
      auto fills = fills_in(h.last(), r.rect);
      ASSERT_GE(fills.size(), 2u);
      const RectShape& halo = fills[0];
      const RectShape& badge = fills[1];
      EXPECT_EQ(halo.rect.size(), Vec2::splat(m.halo));
      EXPECT_EQ(halo.corner_radius, CornerRadius::same(m.halo_radius));
      EXPECT_EQ(halo.fill, Color32::from_rgba_unmultiplied(theme.accent.r, theme.accent.g, theme.accent.b,
                                                           dark ? 18 : 12));
      EXPECT_EQ(badge.rect.size(), Vec2::splat(m.badge));
      EXPECT_EQ(badge.rect.center(), halo.rect.center());
      EXPECT_EQ(badge.corner_radius, CornerRadius::same(m.badge_radius));
      EXPECT_EQ(badge.fill, mix_colors(theme.surface, theme.accent, dark ? 0.16f : 0.10f));
      // Centred horizontally, the top margin above the halo.
      EXPECT_FLOAT_EQ(halo.rect.center().x, r.rect.center().x);
      EXPECT_FLOAT_EQ(halo.rect.top(), r.rect.top() + m.margin.top);
      auto title = text_shape(h.last(), "Ready to capture");
      ASSERT_TRUE(title);
      EXPECT_EQ(title->galley->font.size, m.title_size);
      EXPECT_EQ(title->color, theme.text);
      // Halo, 7 of spacing, a 4-point gap, then the title.
      EXPECT_FLOAT_EQ(title->pos.y, halo.rect.bottom() + 7.0f + 4.0f);
      // No description: the 6-point gap and the empty row still follow.
      EXPECT_FLOAT_EQ(r.rect.bottom(), title->pos.y + title->galley->size.y + 7.0f + 6.0f + 22.0f + m.margin.bottom);
    }
  }
}

TEST(SectionHeader, DescriptionWidthIsHeldBetweenEightyAndThreeHundredSixty) {
  const OrvikTheme theme = make_dark_theme();
  // The 18-point margins on both sides come off first: 60 leaves 24, raised to 80; 300 leaves 264,
  // used as it is; 700 leaves 664, cut to 360.
  for (auto [width, expected] : {std::pair{60.0f, 80.0f}, {300.0f, 264.0f}, {700.0f, 360.0f}}) {
    Harness h;
    SectionHeader header{"No device", "Pick a device in the sidebar to see its descriptor tree, its configurations and every interface here.", IconId::ListTree, 0};
    draw_header(h, theme, header, width);
    // `data()` passes a plain C string, which is the whole description because the view covers a
    // complete literal.
    auto text = text_shape(h.last(), header.description.data());
    ASSERT_TRUE(text) << width;
    EXPECT_EQ(text->galley->font.size, 12.0f);
    EXPECT_EQ(text->color, theme.text_muted);
    EXPECT_LE(text->galley->size.x, expected + 0.01f) << width;
    // The description wraps within its region, which is centred.
    if (width >= 300.0f) {
      // Lines break at words, so the widest may stop short of the limit. The 60 points of slack
      // ask for more than 204 of 264 and more than 300 of 360.
      EXPECT_GT(text->galley->size.x, expected - 60.0f) << width;
    }
  }
}

TEST(SectionHeader, InAHorizontalParentTheBlockDoesNotStretch) {
  Harness h;
  // The parent lays out left to right, so the frame must stay as wide as its content plus margins
  // instead of filling the 700 points.
  const Response r = draw_header(h, make_dark_theme(), SectionHeader{"Empty", "", IconId::Pulse, 1}, 700.0f,
                                 Layout::left_to_right(Align::Min));
  EXPECT_LT(r.rect.width(), 700.0f);
}

TEST(KeyValueRow, HeightFollowsTheDensityAndTheDividerIsFaint) {
  for (bool comfortable : {true, false}) {
    OrvikTheme theme = make_dark_theme();
    theme.comfortable = comfortable;
    Harness h;
    Rect row;
    h.frame([&](Ui& ui) {
      with_theme(ui, theme, [&](Ui& r) {
        // The row is measured by the cursor, from before the call to after it, so its height
        // includes the item spacing and the divider: 30 + 4 + 1 + 4 = 39 when comfortable, 35
        // otherwise.
        const float top = r.cursor().y;
        show_key_value_row(r, "Endpoint", "0x81", true, true);
        row = Rect({r.min_rect().left(), top}, {r.min_rect().right(), r.cursor().y});
      });
    });
    const float expected = comfortable ? 30.0f : 26.0f;
    // Row, item spacing, the 1-point divider, item spacing.
    EXPECT_FLOAT_EQ(row.height(), expected + 4.0f + 1.0f + 4.0f) << comfortable;
    auto label = text_shape(h.last(), "Endpoint");
    auto value = text_shape(h.last(), "0x81");
    ASSERT_TRUE(label && value);
    EXPECT_EQ(label->color, theme.text_muted);
    EXPECT_EQ(value->color, theme.text);
    EXPECT_EQ(value->galley->font, (FontId{12.5f, "monospace"}));
    EXPECT_EQ(label->galley->font, (FontId{12.5f, "proportional"}));
    // The value hugs the right end; both are centred in the row.
    EXPECT_NEAR(value->pos.x + value->galley->size.x, 800.0f, 0.01f);
    // The label's centre must lie at half the row height, 15 or 13 points below the top; the
    // divider underneath does not count.
    EXPECT_NEAR(label->pos.y + label->galley->size.y / 2.0f, row.top() + expected / 2.0f, 0.01f);
    // Searching everywhere lets the count of one also rule out a stray line elsewhere.
    auto lines = testing::shapes_in<LineSegmentShape>(h.last(), Rect::everything());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].stroke, Stroke(1.0f, theme.border.linear_multiply(0.75f)));
  }
}

TEST(RowDivider, SpansTheWidthInTheBorderColourAtFiftyFivePercent) {
  Harness h;
  const OrvikTheme theme = make_light_theme();
  h.frame([&](Ui& ui) { with_theme(ui, theme, [&](Ui& r) { paint_row_divider(r); }); });
  auto lines = testing::shapes_in<LineSegmentShape>(h.last(), Rect::everything());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].a.x, 0.0f);
  EXPECT_EQ(lines[0].b.x, 800.0f);
  // The strip is the first thing in the region and runs from 0 to 1, so its centre line is at 0.5.
  EXPECT_EQ(lines[0].a.y, 0.5f);
  EXPECT_EQ(lines[0].stroke, Stroke(1.0f, theme.border.linear_multiply(0.55f)));
}

TEST(HeadingFont, OverrideThenHeadingThenBodyThenProportional) {
  Harness h;
  h.frame([&](Ui& ui) {
    Style& style = ui.style_mut();
    style.text_styles = {{TextStyle::Heading, FontId{18.0f, "orvik-emphasis"}}, {TextStyle::Body, FontId{12.0f, "body"}}};
    // Each step removes the source that won before, so the next one in the order shows. The 9
    // points of the override must not come through: the requested 15 does.
    style.override_font_id = FontId{9.0f, "monospace"};
    EXPECT_EQ(heading_font(ui, 15.0f), (FontId{15.0f, "monospace"}));
    style.override_font_id.reset();
    EXPECT_EQ(heading_font(ui, 15.0f), (FontId{15.0f, "orvik-emphasis"}));
    style.text_styles.erase(TextStyle::Heading);
    EXPECT_EQ(heading_font(ui, 13.5f), (FontId{13.5f, "body"}));
    style.text_styles.clear();
    EXPECT_EQ(heading_font(ui, 13.5f), (FontId{13.5f, "proportional"}));
  });
}

}  // namespace
}  // namespace orvik
