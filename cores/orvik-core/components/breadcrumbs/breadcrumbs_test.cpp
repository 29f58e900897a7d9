/*
 * Drives the breadcrumb bar through a test harness, one pass at a time, and checks what it
 * returns, reports and paints. Bar holds the inputs and collects the outcome of each pass. Its
 * draw function reads the inputs again on each call, and the tests find the crumbs by label in the
 * captured frame before they click or measure them. A frame therefore has to be drawn before
 * crumb_rect can give a position.
 */
#include "orvik-core/components/breadcrumbs/breadcrumbs.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::fills_in;
using testing::Harness;
using testing::text_shape;
using testing::widget_labelled;
using testing::with_theme;

// A bar of the given items, and whether a widget drawn after it saw Enter.
struct Bar {
  OrvikTheme theme = make_dark_theme();
  std::vector<std::string_view> items{"Device", "Configuration 1", "Interface 0"};
  IconId icon = IconId::None;
  bool disabled = false;
  std::optional<size_t> result;
  // Indices pile up here across passes, while result is overwritten by each pass. A click that
  // takes several frames is still visible here after result has gone back to empty.
  std::vector<size_t> activations;
  bool later_saw_enter = false;

  testing::DrawFn draw() {
    // The function captures this, so the Bar must stay alive and in place while the function is in
    // use.
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& r) {
        Breadcrumbs b;
        b.id_salt = 7;
        b.items = items;
        b.icon = icon;
        result = show_breadcrumbs(r, b);
        if (result) activations.push_back(*result);
        // Read after the bar in the same pass, so it is false after an Enter press only if the bar
        // removed that press from the input.
        later_saw_enter = r.ctx().input().key_pressed(Key::Enter);
      }, disabled);
    };
  }
};

// Uses EXPECT because ASSERT needs a function returning void. An unknown label records a failure
// and yields a default Rect, so the caller carries on.
Rect crumb_rect(const FrameCapture& f, const std::string& label) {
  const WidgetInfo* w = widget_labelled(f, label);
  EXPECT_TRUE(w) << label;
  return w ? w->rect : Rect();
}

TEST(Breadcrumbs, ClickingACrumbReturnsItsIndexAndTheLastOneNeverReacts) {
  Harness h;
  Bar bar;
  const auto draw = bar.draw();
  h.frame(draw);
  EXPECT_FALSE(bar.result);
  h.click(crumb_rect(h.last(), "Device").center(), draw);
  EXPECT_EQ(bar.activations, std::vector<size_t>{0});
  // The list still holds only the 0 from the first click, which shows that the last item added
  // nothing.
  h.click(crumb_rect(h.last(), "Interface 0").center(), draw);
  EXPECT_EQ(bar.activations, std::vector<size_t>{0});

  // Roles: crumbs are buttons, the current location a disabled label.
  const WidgetInfo* first = widget_labelled(h.last(), "Device");
  const WidgetInfo* last = widget_labelled(h.last(), "Interface 0");
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->role, WidgetRole::Button);
  EXPECT_TRUE(first->enabled);
  EXPECT_EQ(last->role, WidgetRole::Label);
  EXPECT_FALSE(last->enabled);
}

TEST(Breadcrumbs, EnterOnTheFocusedSecondCrumbReturnsOneAndIsHiddenFromLaterWidgets) {
  Harness h;
  Bar bar;
  const auto draw = bar.draw();
  h.frame(draw);
  // Two Tab presses move the focus past the first crumb to the second.
  for (int i = 0; i < 2; ++i) {
    h.key(Key::Tab);
    h.frame(draw);
    h.frame(draw);
  }
  // The focus ring: 1.25 wide in accent, inside the crumb.
  const Rect second = crumb_rect(h.last(), "Configuration 1");
  bool ring = false;
  for (const RectShape& r : testing::shapes_in<RectShape>(h.last(), second)) {
    // Other rectangles may share the crumb's area, so the ring has to match in position, width,
    // colour and radius all at once.
    ring |= r.rect == second && r.stroke.width == 1.25f && r.stroke.color == bar.theme.accent &&
            r.corner_radius == CornerRadius::same(5);
  }
  EXPECT_TRUE(ring);

  h.key(Key::Enter);
  h.frame(draw);
  EXPECT_EQ(bar.result, std::optional<size_t>(1));
  EXPECT_FALSE(bar.later_saw_enter);
  EXPECT_EQ(bar.activations, std::vector<size_t>{1});
}

TEST(Breadcrumbs, ColoursSizesAndChevrons) {
  Harness h;
  Bar bar;
  bar.icon = IconId::ListTree;
  const auto draw = bar.draw();
  h.frame(draw);
  const auto& f = h.last();
  for (const char* label : {"Device", "Configuration 1", "Interface 0"}) {
    auto text = text_shape(f, label);
    ASSERT_TRUE(text) << label;
    EXPECT_EQ(text->galley->font.size, 12.5f);
    EXPECT_EQ(crumb_rect(f, label).height(), 22.0f);
    EXPECT_FLOAT_EQ(crumb_rect(f, label).width(), text->galley->size.x + 10.0f);
    // Centred in the crumb.
    EXPECT_NEAR(text->pos.x + text->galley->size.x / 2.0f, crumb_rect(f, label).center().x, 0.01f);
  }
  EXPECT_EQ(text_shape(f, "Device")->color, bar.theme.text_muted);
  EXPECT_EQ(text_shape(f, "Interface 0")->color, bar.theme.text);
  // Items 4 apart, a chevron between two crumbs, the icon plus 2 before the first.
  const Rect a = crumb_rect(f, "Device"), b = crumb_rect(f, "Configuration 1");
  // The 21 between two crumbs is the spacing, the 13 wide chevron and the spacing again.
  EXPECT_FLOAT_EQ(b.left() - a.right(), 4.0f + 13.0f + 4.0f);

  // Hovering lights a crumb: accent_soft fill with radius 5, its text in `text`.
  h.move_pointer(a.center());
  h.frame(draw);
  auto fills = fills_in(h.last(), a);
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0].fill, bar.theme.accent_soft);
  EXPECT_EQ(fills[0].corner_radius, CornerRadius::same(5));
  EXPECT_EQ(text_shape(h.last(), "Device")->color, bar.theme.text);
  EXPECT_EQ(h.last().output.cursor, quillon::CursorShape::PointingHand);
}

TEST(Breadcrumbs, EmptySingleAndDisabledBars) {
  Harness h;
  Bar bar;
  bar.items = {};
  bar.icon = IconId::ListTree;
  h.frame(bar.draw());
  EXPECT_FALSE(bar.result);
  // With no items the loop in show_breadcrumbs never runs, so even with an icon set nothing may be
  // reported as a button.
  EXPECT_TRUE(h.last().widgets.empty() ||
              std::none_of(h.last().widgets.begin(), h.last().widgets.end(),
                           [](const WidgetInfo& w) { return w.role == WidgetRole::Button; }));

  // One item: the current location in `text`, no chevron, not clickable.
  bar.items = {"Device"};
  bar.icon = IconId::None;
  const auto one = bar.draw();
  h.frame(one);
  EXPECT_EQ(text_shape(h.last(), "Device")->color, bar.theme.text);
  h.click(crumb_rect(h.last(), "Device").center(), one);
  EXPECT_TRUE(bar.activations.empty());

  // Disabled: no hover, no clicks, muted crumbs.
  bar.items = {"Device", "Interface 0"};
  bar.disabled = true;
  const auto off = bar.draw();
  h.frame(off);
  const Rect first = crumb_rect(h.last(), "Device");
  // In a disabled region the crumb keeps its place and can be aimed at, but the click must leave
  // the list of activations empty.
  h.click(first.center(), off);
  EXPECT_TRUE(bar.activations.empty());
  EXPECT_TRUE(fills_in(h.last(), first).empty());
  // Muted, then dimmed like everything a disabled region paints.
  EXPECT_EQ(text_shape(h.last(), "Device")->color, bar.theme.text_muted.gamma_multiply(0.5f));
  EXPECT_FALSE(widget_labelled(h.last(), "Device")->enabled);
}

}  // namespace
}  // namespace orvik
