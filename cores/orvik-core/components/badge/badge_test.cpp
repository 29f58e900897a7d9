/*
 * Draws badges in a headless window and compares the recorded shapes and widget reports with the
 * expected geometry and colours. The first test covers size, text position, sensing and the width
 * measured ahead of drawing. The second runs each listed tone through the dark and light presets.
 */
#include "orvik-core/components/badge/badge.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::Harness;
using testing::with_theme;

TEST(Badge, IsSizedToItsTextWithPadding) {
  Harness h;
  Response r;
  h.frame([&](Ui& ui) { with_theme(ui, make_dark_theme(), [&](Ui& u) { r = show_badge(u, {"0", StatusTone::Neutral}); }); });
  auto text = testing::text_shape(h.last(), "0");
  // Stops here if no text was painted, since the lines below dereference it.
  ASSERT_TRUE(text);
  EXPECT_EQ(text->galley->font.size, 11.0f);
  EXPECT_EQ(r.rect.size(), text->galley->size + Vec2(14.0f, 6.0f));
  // Centred: 7 points in from the left, 3 down from the top.
  EXPECT_EQ(text->pos, r.rect.min + Vec2(7.0f, 3.0f));
  const WidgetInfo* info = testing::widget_labelled(h.last(), "0");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->role, WidgetRole::Label);
  // A badge senses hover, so it must take neither clicks nor keyboard focus.
  EXPECT_FALSE(r.sense.click);
  EXPECT_FALSE(r.sense.focusable);
  // What a layout measures before drawing one is what it takes.
  float measured = 0.0f;
  h.frame([&](Ui& ui) { measured = badge_width(ui, "15/1500"); r = show_badge(ui, {"15/1500", StatusTone::Accent}); });
  // Compared exactly: a layout that reserves the measured width must neither clip the badge nor
  // leave a gap.
  EXPECT_EQ(measured, r.rect.width());
}

TEST(Badge, ToneColourOnItsOwnFaintTintInBothThemes) {
  for (bool dark : {true, false}) {
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const std::pair<StatusTone, Color32> tones[] = {{StatusTone::Neutral, t.text_muted},
                                                    {StatusTone::Accent, t.accent_text},
                                                    {StatusTone::Success, t.success},
                                                    {StatusTone::Warning, t.warning},
                                                    {StatusTone::Danger, t.danger}};
    for (auto [tone, colour] : tones) {
      SCOPED_TRACE(::testing::Message() << (dark ? "dark" : "light") << " tone " << int(tone));
      // A fresh window for each of the ten theme and tone pairs, so no shapes carry over.
      Harness h;
      Response r;
      h.frame([&](Ui& ui) { with_theme(ui, t, [&](Ui& u) { r = show_badge(u, {"Ready", tone}); }); });
      EXPECT_EQ(testing::text_shape(h.last(), "Ready")->color, colour);
      auto fills = testing::fills_in(h.last(), r.rect);
      // Exactly one fill, the tint; the assertion also guards the indexing below.
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0].rect, r.rect);
      EXPECT_EQ(fills[0].corner_radius, CornerRadius::same(6));
      EXPECT_EQ(fills[0].fill, Color32::from_rgba_unmultiplied(colour.r, colour.g, colour.b, 20));
    }
  }
  // The accent tone uses the lighter accent text colour in the dark preset.
  EXPECT_NE(make_dark_theme().accent_text, make_dark_theme().accent);
}

}  // namespace
}  // namespace orvik
