/*
 * Draws icon buttons in a headless harness under a chosen theme and reads back the recorded
 * shapes, widget reports and input. A first frame usually just yields the button's rectangle,
 * which later steps need to aim the pointer or to pick out the button's shapes. Hover, tooltip and
 * focus take effect over several frames, so those tests draw the same closure repeatedly and move
 * the clock between frames.
 */
#include "orvik-core/components/icon_button/icon_button.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::fills_in;
using testing::Harness;
using testing::with_theme;

// The stroke colour of the icon's shapes (the kit icons are stroked paths and circles).
std::optional<Color32> icon_colour(const FrameCapture& f, const Rect& rect) {
  // Paths are searched before circles and the first stroked shape decides. Status dots are filled
  // without a stroke, so they are never mistaken for the icon; an icon with no stroked shape
  // yields no value.
  for (const PathShape& p : testing::shapes_in<PathShape>(f, rect)) {
    if (!p.stroke.is_empty()) return p.stroke.color;
  }
  for (const CircleShape& c : testing::shapes_in<CircleShape>(f, rect)) {
    if (!c.stroke.is_empty()) return c.stroke.color;
  }
  return std::nullopt;
}

bool tooltip_shows(const FrameCapture& f, const std::string& text) {
  for (const auto& s : f.shapes) {
    // Only the tooltip layers count, so the same text drawn inside a panel does not pass for a
    // tooltip.
    if (s.layer.order != Order::Tooltip) continue;
    if (const auto* t = std::get_if<TextShape>(&s.shape); t && t->galley->source == text) return true;
  }
  return false;
}

TEST(IconButton, SizeRows) {
  struct Row {
    bool comfortable;
    IconButtonSize size;
    Vec2 box;
    float icon;
    uint8_t radius;
  };
  // Both Auto rows are listed since they alone depend on the comfortable flag; Large is the one
  // row with radius 7.
  const Row rows[] = {
      {true, IconButtonSize::Auto, {28, 28}, 16, 6},    {false, IconButtonSize::Auto, {24, 24}, 14.5f, 6},
      {true, IconButtonSize::Small, {24, 24}, 14, 6},   {true, IconButtonSize::Medium, {28, 28}, 16, 6},
      {false, IconButtonSize::Wide, {30, 26}, 15.5f, 6}, {true, IconButtonSize::Large, {34, 34}, 16.5f, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "size " << int(row.size) << " comfortable " << row.comfortable);
    const IconButtonMetrics m = icon_button_metrics(row.size, row.comfortable);
    EXPECT_EQ(m.size, row.box);
    EXPECT_EQ(m.icon_size, row.icon);
    EXPECT_EQ(m.corner_radius, row.radius);
    OrvikTheme theme = make_dark_theme();
    theme.comfortable = row.comfortable;
    Harness h;
    Response r;
    IconButton b;
    b.icon = IconId::Search;
    // A resting ghost button paints no background, so Primary is used to get a fill whose corner
    // radius can be read.
    b.variant = ButtonVariant::Primary;
    b.size = row.size;
    h.frame([&](Ui& ui) { with_theme(ui, theme, [&](Ui& u) { r = show_icon_button(u, b); }); });
    EXPECT_EQ(r.rect.size(), row.box);
    auto fills = fills_in(h.last(), r.rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].corner_radius, CornerRadius::same(row.radius));
    // No shadow under an icon button.
    EXPECT_TRUE(testing::shadows_in(h.last(), r.rect).empty());
  }
}

TEST(IconButton, QuietGhostBrightensItsIconAndFadesInItsFillOnHover) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  Response r;
  IconButton b;
  b.icon = IconId::Search;
  b.tooltip = "Search";
  const auto draw = [&](Ui& ui) { with_theme(ui, theme, [&](Ui& u) { r = show_icon_button(u, b); }); };
  h.frame(draw);
  EXPECT_TRUE(fills_in(h.last(), r.rect).empty());
  EXPECT_EQ(icon_colour(h.last(), r.rect), theme.text_muted);
  h.move_pointer(r.rect.center());
  // After two frames under the pointer the colour must have left the muted shade without having
  // reached the full one, which shows a gradual change and not a jump.
  h.frame(draw);
  h.frame(draw);
  auto mid = icon_colour(h.last(), r.rect);
  EXPECT_NE(mid, theme.text_muted);
  EXPECT_NE(mid, theme.text);
  // A further 0.2 seconds is enough for the transition to finish, so icon and fill can be compared
  // with exact theme colours.
  h.advance_time(0.2);
  h.frame(draw);
  EXPECT_EQ(icon_colour(h.last(), r.rect), theme.text);
  auto fills = fills_in(h.last(), r.rect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, theme.hover);
}

TEST(IconButton, DotStaysInsideTheCornerOnASurfaceRing) {
  Harness h;
  const OrvikTheme theme = make_light_theme();
  Response r;
  IconButton b;
  b.icon = IconId::Search;
  b.dot = StatusTone::Warning;
  b.size = IconButtonSize::Small;
  h.frame([&](Ui& ui) { with_theme(ui, theme, [&](Ui& u) { r = show_icon_button(u, b); }); });
  std::vector<CircleShape> dots;
  // The icon may hold circles of its own, but those are stroked; dropping them leaves the ring and
  // the dot, in painting order.
  for (const CircleShape& c : testing::shapes_in<CircleShape>(h.last(), r.rect)) {
    if (c.stroke.is_empty()) dots.push_back(c);
  }
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0].radius, 4.0f);
  EXPECT_EQ(dots[0].fill, theme.surface);
  EXPECT_EQ(dots[1].radius, 2.75f);
  EXPECT_EQ(dots[1].fill, theme.warning);
  // 14-point icon in a 24-point box: icon square right = 19 + 0.5 from the left, top 5 - 0.5.
  EXPECT_FLOAT_EQ(dots[1].center.x, r.rect.left() + 19.5f);
  EXPECT_FLOAT_EQ(dots[1].center.y, r.rect.top() + 5.5f);
  // These two bounds restate the 4-point limit by itself, so they still guard it if the icon sizes
  // and the exact positions above change.
  EXPECT_LE(dots[1].center.x, r.rect.right() - 4.0f);
  EXPECT_GE(dots[1].center.y, r.rect.top() + 4.0f);
}

TEST(IconButton, TooltipIsTheAccessibleNameAndShowsAfterTheDelay) {
  Harness h;
  Response r, unnamed;
  IconButton b;
  b.icon = IconId::Search;
  b.tooltip = "Find in trace";
  const auto draw = [&](Ui& ui) {
    with_theme(ui, make_dark_theme(), [&](Ui& u) {
      r = show_icon_button(u, b);
      // The second button has neither tooltip nor other text, so its reported name has to be
      // empty.
      IconButton bare;
      bare.icon = IconId::Home;
      unnamed = show_icon_button(u, bare);
    });
  };
  h.frame(draw);
  ASSERT_EQ(h.last().widgets.size(), 2u);
  EXPECT_EQ(h.last().widgets[0].label, "Find in trace");
  EXPECT_EQ(h.last().widgets[0].role, WidgetRole::Button);
  EXPECT_EQ(h.last().widgets[1].label, "");
  h.move_pointer(r.rect.center());
  // The first frame under the pointer must not show the tooltip yet; it may appear once a second
  // has passed.
  h.frame(draw);
  EXPECT_FALSE(tooltip_shows(h.last(), "Find in trace"));
  h.advance_time(1.0);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(tooltip_shows(h.last(), "Find in trace"));
}

TEST(IconButton, LeavesEnterForOthers) {
  Harness h;
  Response r;
  bool later_saw_enter = false;
  const auto draw = [&](Ui& ui) {
    with_theme(ui, make_dark_theme(), [&](Ui& u) {
      IconButton b;
      b.icon = IconId::Search;
      r = show_icon_button(u, b);
      // Read in the same frame, after the button has run: if the button had taken the key press
      // out of the input, this would be false.
      later_saw_enter = u.ctx().input().key_pressed(Key::Enter);
    });
  };
  h.frame(draw);
  // Tab gives the button focus, which is needed before Enter can click it.
  h.key(Key::Tab);
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(r.has_focus);
  h.key(Key::Enter);
  h.frame(draw);
  // Both must hold in the same frame: the key activates the button and still stays visible to code
  // that runs later.
  EXPECT_TRUE(r.clicked);
  EXPECT_TRUE(later_saw_enter);
}

}  // namespace
}  // namespace orvik
