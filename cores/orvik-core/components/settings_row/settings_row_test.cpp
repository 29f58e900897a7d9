#include "orvik-core/components/settings_row/settings_row.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::fills_in;
using testing::Harness;
using testing::text_shape;
using testing::with_theme;

// A row in a region `width` wide at (10, 10), with a 120 × 24 control.
struct RowScene {
  OrvikTheme theme = make_dark_theme();
  float width = 400.0f;
  float item_spacing_x = 8.0f;
  std::string_view label = "Theme";
  std::string_view description;
  IconId icon = IconId::None;
  Rect control;
  int control_runs = 0;

  testing::DrawFn draw() {
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& r) {
        UiBuilder b;
        b.max_rect = Rect::from_min_size({10.0f, 10.0f}, {width, 400.0f});
        r.scope(b, [&](Ui& region) {
          region.spacing_mut().item_spacing.x = item_spacing_x;
          settings_row_with_control(region, label, description, icon, [&](Ui& c) {
            ++control_runs;
            control = c.allocate_exact_size({120.0f, 24.0f}, Sense::click_and_focus()).first;
          });
        });
      });
    };
  }
};

TEST(SettingsRow, StacksBelowThreeHundredSixtyAndSitsSideBySideFromIt) {
  for (float width : {359.9f, 360.0f}) {
    Harness h;
    RowScene s;
    s.width = width;
    h.frame(s.draw());
    EXPECT_EQ(s.control_runs, 1);
    auto label = text_shape(h.last(), "Theme");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->galley->font.size, 13.0f);
    EXPECT_EQ(label->color, s.theme.text);
    EXPECT_FLOAT_EQ(s.control.right(), 10.0f + width) << width;
    if (width < 360.0f) {
      // Stacked: the label on top, 8 below it a row of max(22, 32) with the control centred in it.
      EXPECT_FLOAT_EQ(label->pos.x, 10.0f);
      EXPECT_FLOAT_EQ(s.control.top(), label->pos.y + label->galley->size.y + 8.0f + 4.0f);
    } else {
      // Side by side: the control on the same line as the text.
      EXPECT_LT(s.control.top(), label->pos.y + label->galley->size.y);
      EXPECT_GT(s.control.bottom(), label->pos.y);
    }
  }
}

TEST(SettingsRow, ControlAndTextAreTwelveApartWhateverTheItemSpacing) {
  for (auto [spacing, extra] : {std::pair{8.0f, 4.0f}, {12.0f, 0.0f}, {20.0f, 0.0f}, {4.3f, 7.6875f}}) {
    EXPECT_EQ(settings_row_control_gap(spacing), extra) << spacing;
    // Drawn: the text block takes exactly what is left, so its icon tile
    // starts at the region's left edge and its text wraps at the rest.
    Harness h;
    RowScene s;
    s.item_spacing_x = spacing;
    s.icon = IconId::ListTree;
    s.label = "Language of the menus, dialogs and messages shown everywhere in the window";
    h.frame(s.draw());
    auto tiles = fills_in(h.last(), Rect::from_min_size({10.0f, 10.0f}, {400.0f, 80.0f}));
    ASSERT_FALSE(tiles.empty());
    EXPECT_FLOAT_EQ(tiles[0].rect.left(), 10.0f) << spacing;
    auto label = text_shape(h.last(), std::string(s.label));
    ASSERT_TRUE(label);
    EXPECT_FLOAT_EQ(label->pos.x, 10.0f + 34.0f) << spacing;
    const float text_width = s.control.left() - spacing - extra - 10.0f - 34.0f;
    EXPECT_TRUE(label->galley->wrapped);
    EXPECT_LE(label->galley->size.x, text_width + 0.01f) << spacing;
  }
}

TEST(SettingsRow, IconTileDescriptionAndHeights) {
  for (bool dark : {true, false}) {
    const OrvikTheme theme = dark ? make_dark_theme() : make_light_theme();
    Harness h;
    Response r;
    h.frame([&](Ui& ui) {
      with_theme(ui, theme, [&](Ui& region) {
        r = show_settings_row(region, theme, IconId::ListTree, "Language", "", 300.0f);
      });
    });
    // One line of label: still the tile's 26 points high; the label 34 from the left.
    EXPECT_EQ(r.rect.size(), Vec2(300.0f, 26.0f));
    auto fills = fills_in(h.last(), r.rect);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].rect.size(), Vec2(24.0f, 24.0f));
    EXPECT_EQ(fills[0].corner_radius, CornerRadius::same(6));
    const Color32 a = dark ? theme.surface_raised : theme.bg;
    const float t = dark ? 0.12f : 0.08f;
    const auto ch = [&](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x * (1.0f - t) + y * t + 0.5f); };
    EXPECT_EQ(fills[0].fill, Color32::from_rgba_premultiplied(ch(a.r, theme.accent.r), ch(a.g, theme.accent.g),
                                                              ch(a.b, theme.accent.b), ch(a.a, theme.accent.a)));
    auto label = text_shape(h.last(), "Language");
    ASSERT_TRUE(label);
    EXPECT_FLOAT_EQ(label->pos.x, 34.0f);
    // An empty description adds nothing: the label alone, centred in the row.
    EXPECT_EQ(testing::texts_in(h.last(), r.rect).size(), 1u);

    // A description: 11 points muted, 2 below the label; no icon, no minimum.
    h.frame([&](Ui& ui) {
      with_theme(ui, theme, [&](Ui& region) {
        r = show_settings_row(region, theme, IconId::None, "Snapshot length", "Bytes kept of each packet", 300.0f);
      });
    });
    auto title = text_shape(h.last(), "Snapshot length");
    auto description = text_shape(h.last(), "Bytes kept of each packet");
    ASSERT_TRUE(title && description);
    EXPECT_EQ(description->galley->font.size, 11.0f);
    EXPECT_EQ(description->color, theme.text_muted);
    EXPECT_FLOAT_EQ(description->pos.y, title->pos.y + title->galley->size.y + 2.0f);
    EXPECT_FLOAT_EQ(r.rect.height(), title->galley->size.y + 2.0f + description->galley->size.y);
    EXPECT_FLOAT_EQ(title->pos.x, 0.0f);
  }
}

TEST(SettingsRow, AVeryNarrowRowStillGivesTheTextFortyPoints) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  Rect text_area;
  h.frame([&](Ui& ui) {
    with_theme(ui, theme, [&](Ui& region) {
      show_settings_row(region, theme, IconId::ListTree, "A label long enough to wrap", "", 20.0f);
    });
  });
  auto label = text_shape(h.last(), "A label long enough to wrap");
  ASSERT_TRUE(label);
  EXPECT_LE(label->galley->size.x, 40.0f + 0.01f);
  EXPECT_GT(label->galley->rows.size(), 1u);
}

}  // namespace
}  // namespace orvik
