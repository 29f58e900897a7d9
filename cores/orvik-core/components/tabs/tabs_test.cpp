/*
 * Exercises the tab strip through simulated frames: sizes, widths, the look of both styles, and
 * choice by pointer and keys. The shared fixture owns the chosen index and passes it by reference,
 * so tests read the result from the fixture after a frame. Geometry is read back from the captured
 * widget information and shapes, then compared with values worked out from the same fonts and
 * theme.
 */
#include "orvik-core/components/tabs/tabs.h"

#include <gtest/gtest.h>

#include <vector>

#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::with_theme;

// The draw function captures `this` and reads the fields in each frame, so tests can change the
// width, style or tabs between frames. Labels must stay distinct, because tabs are looked up by
// label.
struct Strip {
  OrvikTheme theme = make_dark_theme();
  // A plain tab, one with both count and icon, a disabled one and another plain one. The disabled
  // tab sits between enabled ones, so key moves have to step over it.
  std::vector<Tab> tabs{{std::nullopt, "Decoded"}, {"12", "Hex", IconId::Search}, {std::nullopt, "Code", IconId::None, false},
                        {std::nullopt, "Notes"}};
  size_t selected = 0;
  ButtonSize size = ButtonSize::Auto;
  TabStyle style = TabStyle::Pill;
  bool full_width = false;
  float region_width = 700.0f;
  Response r;
  int changes = 0;
  bool later_saw_enter = false;

  testing::DrawFn draw() {
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& u) {
        // Stands in for a narrow or wide window: the strip takes its available width from this
        // limit.
        u.set_max_width(region_width);
        r = show_tabs(u, Tabs{tabs, Id::from_text("inspector-pages"), selected, size, style, full_width});
        changes += r.changed;
        later_saw_enter = u.ctx().input().key_pressed(Key::Enter);
      });
    };
  }
  const WidgetInfo& tab(const FrameCapture& f, size_t i) const {
    const WidgetInfo* w = testing::widget_labelled(f, std::string(tabs[i].label));
    EXPECT_NE(w, nullptr);
    return *w;
  }
};

TEST(Tabs, HeightsByStyleSizeAndDensity) {
  struct Row {
    ButtonSize size;
    bool comfortable;
    float pill_h, pill_font, underline_h;
  };
  // The Auto rows follow density, resolving to Medium when comfortable and Small when compact.
  // Small and Medium are also listed with the opposite density, to show that an explicit size
  // ignores it.
  const Row rows[] = {{ButtonSize::Auto, true, 28, 13, 34},    {ButtonSize::Auto, false, 24, 12, 30},
                      {ButtonSize::Small, true, 24, 12, 30},   {ButtonSize::Medium, false, 28, 13, 34},
                      {ButtonSize::Large, true, 34, 13.5f, 38}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "size " << int(row.size) << " comfortable " << row.comfortable);
    EXPECT_EQ(tab_metrics(row.size, TabStyle::Pill, row.comfortable).height, row.pill_h);
    EXPECT_EQ(tab_metrics(row.size, TabStyle::Pill, row.comfortable).label_font_size, row.pill_font);
    EXPECT_EQ(tab_metrics(row.size, TabStyle::Underline, row.comfortable).height, row.underline_h);
    // The Underline style keeps a 13 label at every size; only its height varies.
    EXPECT_EQ(tab_metrics(row.size, TabStyle::Underline, row.comfortable).label_font_size, 13.0f);
    for (TabStyle style : {TabStyle::Pill, TabStyle::Underline}) {
      // A new harness and strip for each style keep state from one case out of the next. The strip
      // is drawn as well, to show that it really uses the metrics.
      Harness h;
      Strip s;
      s.theme.comfortable = row.comfortable;
      s.size = row.size;
      s.style = style;
      h.frame(s.draw());
      EXPECT_EQ(s.r.rect.height(), style == TabStyle::Pill ? row.pill_h : row.underline_h);
      EXPECT_EQ(testing::text_shape(h.last(), "Notes")->galley->font.size,
                style == TabStyle::Pill ? row.pill_font : 13.0f);
    }
  }
}

TEST(Tabs, ChosenIndexIsClampedInTheCallersVariable) {
  Harness h;
  Strip s;
  s.tabs.resize(3);
  // The third tab starts out disabled; enabling it leaves the clamp as the only thing under test.
  // Index 7 with three tabs becomes min(7, 2) = 2.
  s.tabs[2].enabled = true;
  s.selected = 7;
  h.frame(s.draw());
  EXPECT_EQ(s.selected, 2u);
  EXPECT_EQ(s.tab(h.last(), 2).selected, std::optional<bool>(true));
}

TEST(Tabs, EmptyStripDrawsNothing) {
  Harness h;
  Strip s;
  s.tabs.clear();
  // An index out of range together with no tabs at all: the strip has to return before it computes
  // a last index.
  s.selected = 3;
  h.frame(s.draw());
  EXPECT_EQ(s.r.rect.size(), Vec2(0.0f, 0.0f));
  EXPECT_FALSE(s.r.changed);
  EXPECT_TRUE(h.last().shapes.empty());
  EXPECT_TRUE(h.last().widgets.empty());
}

TEST(Tabs, NaturalWidthsAndStripWidths) {
  Harness h;
  Strip s;
  h.frame(s.draw());
  const Fonts& fonts = h.ctx().fonts();
  float sum = 0.0f;
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    const float w = s.tab(h.last(), i).rect.width();
    EXPECT_GE(w, 52.0f);
    sum += w;
  }
  // Hex: label + icon (15 + 5) + count (width + 18) + 20.
  const float hex = layout_text_line(fonts, "Hex", FontId{13.0f, "proportional"})->size.x + 20.0f +
                    layout_text_line(fonts, "12", FontId{10.5f, "proportional"})->size.x + 18.0f + 20.0f;
  EXPECT_FLOAT_EQ(s.tab(h.last(), 1).rect.width(), std::max(52.0f, hex));
  // Four tabs have three gaps of 2, and the padding adds 2 at each end.
  EXPECT_FLOAT_EQ(s.r.rect.width(), sum + 2.0f * 3 + 4.0f);

  // A narrow region: the strip still takes up to 80, and tabs shrink in proportion.
  s.region_width = 50.0f;
  h.frame(s.draw());
  // The four tabs need at least 4 × 52 = 208, so the strip is limited by the lower bound of 80
  // rather than by its own natural width.
  EXPECT_EQ(s.r.rect.width(), 80.0f);
  // Full width: at least 120, equal tabs.
  s.full_width = true;
  h.frame(s.draw());
  EXPECT_EQ(s.r.rect.width(), 120.0f);
  s.region_width = 600.0f;
  h.frame(s.draw());
  EXPECT_EQ(s.r.rect.width(), 600.0f);
  for (size_t i = 0; i < s.tabs.size(); ++i) {
    // 4 is the padding and 6 the three gaps, which leaves 590 / 4 = 147.5 for each tab, whatever
    // its label.
    EXPECT_FLOAT_EQ(s.tab(h.last(), i).rect.width(), (600.0f - 4.0f - 6.0f) / 4.0f);
  }
}

TEST(Tabs, CountPillIsLeftOutWhenItWouldCrowdTheEdge) {
  Harness h;
  Strip s;
  h.frame(s.draw());
  EXPECT_TRUE(testing::text_shape(h.last(), "12"));
  // The room is 200 - 4 - 6 = 190, less than the 208 the tabs need at the very least. Tabs shrink
  // but their text and icons do not, so the pill would end within 4 of the tab's edge.
  s.region_width = 200.0f;  // everything shrinks in proportion
  h.frame(s.draw());
  EXPECT_FALSE(testing::text_shape(h.last(), "12"));
}

TEST(Tabs, PillLooks) {
  Harness h;
  Strip s;
  s.theme = make_light_theme();
  s.selected = 1;
  const auto draw = s.draw();
  h.frame(draw);
  // The track, the chosen box, the chosen count pill.
  const RectShape track = testing::fills_in(h.last(), s.r.rect)[0];
  EXPECT_EQ(track.rect, s.r.rect);
  EXPECT_EQ(track.fill, s.theme.surface);
  EXPECT_EQ(track.stroke, Stroke(1.0f, s.theme.border));
  const Rect hex = s.tab(h.last(), 1).rect;
  // The tab is inset by the 2 of padding the Pill style leaves inside its track.
  EXPECT_EQ(hex.top(), s.r.rect.top() + 2.0f);
  bool box = false, count = false;
  for (const RectShape& r : testing::fills_in(h.last(), hex)) {
    box = box || (r.rect == hex && r.fill == s.theme.surface_raised && r.corner_radius == CornerRadius::same(4));
    // The count pill reaches 8 above and below the centre. Its height of 16 tells it apart from
    // the taller boxes.
    count = count || (r.fill == s.theme.accent_soft && r.rect.height() == 16.0f);
  }
  EXPECT_TRUE(box);
  EXPECT_TRUE(count);
  EXPECT_EQ(testing::text_shape(h.last(), "Hex")->color, s.theme.text);
  EXPECT_EQ(testing::text_shape(h.last(), "12")->color, s.theme.accent_text);
  EXPECT_EQ(testing::text_shape(h.last(), "Notes")->color, s.theme.text_muted);
  // Hovering a tab that is not chosen: a faint accent box and a brighter label, at once.
  h.move_pointer(s.tab(h.last(), 3).rect.center());
  h.frame(draw);
  const Rect notes = s.tab(h.last(), 3).rect;
  auto lit = testing::fills_in(h.last(), notes);
  ASSERT_FALSE(lit.empty());
  // The track is painted before the tabs, and this tab has no count, so the last fill found is the
  // hover box.
  EXPECT_EQ(lit.back().fill, s.theme.accent_soft.linear_multiply(0.45f));
  EXPECT_EQ(testing::text_shape(h.last(), "Notes")->color, mix_colors(s.theme.text_muted, s.theme.text, 0.72f));
}

TEST(Tabs, UnderlineLooks) {
  Harness h;
  Strip s;
  s.style = TabStyle::Underline;
  const auto draw = s.draw();
  h.frame(draw);
  // The rule is the only line segment expected; the accent bar is a filled rectangle.
  auto rules = testing::shapes_in<LineSegmentShape>(h.last(), s.r.rect);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_FLOAT_EQ(rules[0].a.y, s.r.rect.bottom() - 0.5f);
  EXPECT_EQ(rules[0].stroke, Stroke(1.0f, s.theme.border));
  const Rect first = s.tab(h.last(), 0).rect;
  bool bar = false;
  for (const RectShape& r : testing::fills_in(h.last(), first)) {
    bar = bar || (r.fill == s.theme.accent &&
                  r.rect == Rect({first.left() + 6.0f, s.r.rect.bottom() - 2.0f}, {first.right() - 6.0f, s.r.rect.bottom()}));
  }
  EXPECT_TRUE(bar);
  h.move_pointer(s.tab(h.last(), 3).rect.center());
  h.frame(draw);
  const Rect notes = s.tab(h.last(), 3).rect;
  auto lit = testing::fills_in(h.last(), notes);
  ASSERT_FALSE(lit.empty());
  EXPECT_EQ(lit.back().fill, s.theme.accent_soft.linear_multiply(0.55f));
  // The hover box is inset by 2 at the sides, 3 at the top and 4 at the bottom, which keeps it
  // above the rule.
  EXPECT_EQ(lit.back().rect, Rect(notes.min + Vec2(2.0f, 3.0f), notes.max - Vec2(2.0f, 4.0f)));
}

TEST(Tabs, KeysMoveFocusAndChoiceOverEnabledTabsAndWrap) {
  Harness h;
  Strip s;
  const auto draw = s.draw();
  h.frame(draw);
  // The click gives the last tab focus as well as choice, and the arrow keys need that focus to
  // act.
  h.click(s.tab(h.last(), 3).rect.center(), draw);
  ASSERT_EQ(s.selected, 3u);
  EXPECT_EQ(s.changes, 1);
  struct Step {
    Key key;
    size_t expect;
  };
  // The enabled tabs are 0, 1 and 3. From 3, Right wraps to 0 and Left wraps back to 3; the next
  // Left passes the disabled 2 and lands on 1. End, Home and Right then give 3, 0 and 1.
  const Step steps[] = {{Key::ArrowRight, 0}, {Key::ArrowLeft, 3}, {Key::ArrowLeft, 1},
                        {Key::End, 3},        {Key::Home, 0},      {Key::ArrowRight, 1}};
  for (const Step& st : steps) {
    h.key(st.key);
    h.frame(draw);
    EXPECT_EQ(s.selected, st.expect) << "key " << int(st.key);
    h.frame(draw);
    // The choice is checked in the key's own frame, the focus after one more. The expected
    // identifier is built from the strip's, as the strip does it.
    EXPECT_EQ(h.ctx().focused(), tab_id(s.r.id, st.expect)) << "key " << int(st.key);
  }
  // One change from the click and one from each of the six keys; the extra frames add none.
  EXPECT_EQ(s.changes, 7);

  // Enter on the focused tab is swallowed.
  h.key(Key::Enter);
  h.frame(draw);
  // The tab is already chosen, so Enter changes nothing, yet widgets drawn later must not see the
  // key.
  EXPECT_FALSE(s.later_saw_enter);
  EXPECT_EQ(s.selected, 1u);
}

TEST(Tabs, DisabledTabIsDimmedAndNeverChosen) {
  Harness h;
  Strip s;
  const auto draw = s.draw();
  h.frame(draw);
  EXPECT_FALSE(s.tab(h.last(), 2).enabled);
  // The muted label colour is dimmed by the 0.45 opacity set on that tab's painter.
  EXPECT_EQ(testing::text_shape(h.last(), "Code")->color, s.theme.text_muted.gamma_multiply(0.45f));
  h.click(s.tab(h.last(), 2).rect.center(), draw);
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.changes, 0);
}

}  // namespace
}  // namespace orvik
