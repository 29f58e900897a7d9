/*
 * Draws title blocks in a headless harness and checks the painted shapes: text, fonts, colours and
 * positions. Each test goes through draw_block, which wraps the block in a themed region and
 * reports the two things the capture does not name: where the trailing content landed and where
 * the block ended. Expected positions are sums of the layout's own steps, so a changed spacing
 * fails here.
 */
#include "orvik-core/components/title_block/title_block.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::Harness;
using testing::text_shape;
using testing::with_theme;

// The trailing rectangle stays at its default when no trailing content was asked for.
struct Drawn {
  Rect trailing;
  float bottom = 0.0f;
};

Drawn draw_block(Harness& h, const OrvikTheme& theme, const TitleBlock& block, bool with_trailing) {
  Drawn d;
  h.frame([&](Ui& ui) {
    with_theme(ui, theme, [&](Ui& r) {
      // Left empty unless trailing content is wanted, which also covers the block's path without a
      // callback.
      std::function<void(Ui&)> trailing;
      if (with_trailing) {
        // Writes into the local result by reference; that is fine because the callback runs within
        // this frame.
        trailing = [&](Ui& t) { d.trailing = t.allocate_exact_size({30.0f, 16.0f}, Sense::hover()).first; };
      }
      show_title_block(r, block, trailing);
      d.bottom = r.min_rect().bottom();
    });
  });
  return d;
}

TEST(TitleBlock, EyebrowIsUpperCasedBeyondAscii) {
  for (bool prominent : {false, true}) {
    const OrvikTheme theme = make_light_theme();
    // Accented Latin and Cyrillic need Unicode case mapping; a byte-wise ASCII conversion would
    // leave those letters in lower case.
    for (auto [eyebrow, shown] : {std::pair{"décodé", "DÉCODÉ"}, {"журнал", "ЖУРНАЛ"}, {"Mixed Case", "MIXED CASE"}}) {
      Harness h;
      TitleBlock block;
      block.eyebrow = eyebrow;
      block.title = "Endpoint";
      block.prominent = prominent;
      draw_block(h, theme, block, false);
      // Looked up by the upper-case form, so a missing conversion shows up as a missing text.
      auto text = text_shape(h.last(), shown);
      ASSERT_TRUE(text) << shown;
      EXPECT_EQ(text->galley->font.size, 10.5f);
      EXPECT_EQ(text->color, prominent ? theme.text_muted : theme.accent_text);
    }
  }
}

TEST(TitleBlock, TitleRowIconTrailingAndSizes) {
  const OrvikTheme theme = make_dark_theme();
  Harness h;
  TitleBlock block;
  block.title = "Hi";
  block.icon = IconId::ListTree;
  block.subtitle = "Interface 0";
  Drawn d = draw_block(h, theme, block, true);
  auto title = text_shape(h.last(), "Hi");
  auto subtitle = text_shape(h.last(), "Interface 0");
  ASSERT_TRUE(title && subtitle);
  EXPECT_EQ(title->galley->font.size, 15.5f);
  EXPECT_EQ(title->color, theme.text);
  // Icon 14 + item spacing 8 + 2 before the title.
  EXPECT_FLOAT_EQ(title->pos.x, 14.0f + 8.0f + 2.0f);
  EXPECT_EQ(subtitle->galley->font.size, 12.5f);
  EXPECT_EQ(subtitle->color, theme.text_muted);
  // The trailing content hugs the right end; the row is at least 22 high,
  // then 2 of spacing before the subtitle.
  EXPECT_FLOAT_EQ(d.trailing.right(), 800.0f);
  EXPECT_FLOAT_EQ(subtitle->pos.y, 22.0f + 2.0f);

  // Prominent: a 22-point title, the icon ignored, 4 between lines.
  block.prominent = true;
  block.eyebrow = "Findings";
  h.frame([](Ui&) {});
  // Same block, with its icon still set, so the prominent form has to ignore it by itself.
  d = draw_block(h, theme, block, true);
  title = text_shape(h.last(), "Hi");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->galley->font.size, 22.0f);
  EXPECT_FLOAT_EQ(title->pos.x, 0.0f);
  EXPECT_FLOAT_EQ(d.trailing.right(), 800.0f);
  // No filled path near the top left means no icon was painted there.
  EXPECT_TRUE(testing::shapes_in<PathShape>(h.last(), Rect::from_min_size({0, 0}, {30, 60})).empty());
  auto eyebrow = text_shape(h.last(), "FINDINGS");
  ASSERT_TRUE(eyebrow);
  // At least, not exactly: the title is centred in a row that may be taller than its text.
  EXPECT_GE(title->pos.y, eyebrow->pos.y + eyebrow->galley->size.y + 4.0f);
}

TEST(TitleBlock, DividerSpansTheWidthSixPointsBelowTheText) {
  const OrvikTheme theme = make_dark_theme();
  Harness h;
  TitleBlock block;
  block.title = "Raw bytes";
  block.subtitle = "18 bytes";
  block.divider = true;
  const Drawn d = draw_block(h, theme, block, false);
  auto subtitle = text_shape(h.last(), "18 bytes");
  ASSERT_TRUE(subtitle);
  // Searching everywhere proves that the divider is the only line segment in the frame.
  auto lines = testing::shapes_in<LineSegmentShape>(h.last(), Rect::everything());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].a.x, 0.0f);
  EXPECT_EQ(lines[0].b.x, 800.0f);
  // Subtitle, 2 of spacing, 6 of space, the middle of the 1-point strip.
  EXPECT_FLOAT_EQ(lines[0].a.y, subtitle->pos.y + subtitle->galley->size.y + 2.0f + 6.0f + 0.5f);
  EXPECT_EQ(lines[0].stroke, Stroke(1.0f, theme.border));
  // The stroke sits in the middle of its 1-point strip, so the block ends half a point lower.
  EXPECT_FLOAT_EQ(d.bottom, lines[0].a.y + 0.5f);
}

}  // namespace
}  // namespace orvik
