/*
 * Checks the button's measurements, colours, reported information and input handling by drawing
 * real frames in a test harness and inspecting the captured shapes. Most tests pass a Button
 * through draw_one, which leaves the latest response and rectangle in a Drawn. The tests on
 * identity, clicks, focus and keys use TwoButtons, which also records what a handler running after
 * both buttons would see. Pointer and key input is queued on the harness and takes effect in the
 * next frame, so a test draws once to learn a position, sends the input and draws again.
 */
#include "orvik-core/components/button/button.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::fills_in;
using testing::Harness;
using testing::shadows_in;
using testing::text_shape;
using testing::with_theme;

// Outcome of the latest pass, overwritten each time the draw function runs.
struct Drawn {
  Response response;
  Rect rect;
};

// Draws `button` under `theme` and keeps its response.
testing::DrawFn draw_one(const OrvikTheme& theme, const Button& button, Drawn& out, bool disabled = false) {
  // The theme and the button are copied into the function, so a test that changes its Button has
  // to call draw_one again. The Drawn is held by reference and must outlive the function.
  return [&out, theme, button, disabled](Ui& ui) {
    with_theme(ui, theme, [&](Ui& r) {
      out.response = show_button(r, button);
      out.rect = out.response.rect;
    }, disabled);
  };
}

// Checks each row twice, once from button_metrics and once from a drawn button, so a size that is
// defined but not used when painting would be noticed.
TEST(Button, SizeRowsFollowTheDensity) {
  struct Row {
    bool comfortable;
    ButtonSize size;
    float height, font, icon, padding;
    uint8_t radius;
  };
  // Auto appears with both densities and gives different rows, while Small and Medium must not
  // react to the density.
  const Row rows[] = {
      {true, ButtonSize::Auto, 28, 13, 16, 12, 5},    {false, ButtonSize::Auto, 24, 12, 14.5f, 9, 5},
      {true, ButtonSize::Small, 24, 12, 14, 9, 5},    {false, ButtonSize::Small, 24, 12, 14, 9, 5},
      {true, ButtonSize::Medium, 28, 13, 16, 12, 5},  {false, ButtonSize::Medium, 28, 13, 16, 12, 5},
      {true, ButtonSize::Large, 34, 13.5f, 17, 15, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "size " << int(row.size) << " comfortable " << row.comfortable);
    const ButtonMetrics m = button_metrics(row.size, row.comfortable);
    EXPECT_EQ(m.height, row.height);
    EXPECT_EQ(m.font_size, row.font);
    EXPECT_EQ(m.icon_size, row.icon);
    EXPECT_EQ(m.padding, row.padding);
    EXPECT_EQ(m.corner_radius, row.radius);

    // The drawn button: its height, the label's size and the fill's radius.
    OrvikTheme theme = make_dark_theme();
    theme.comfortable = row.comfortable;
    Harness h;
    Drawn d;
    Button b;
    b.label = "Open";
    // Primary has a visible fill at rest, and the radius check below needs one.
    b.variant = ButtonVariant::Primary;
    b.size = row.size;
    const auto& f = h.frame(draw_one(theme, b, d));
    EXPECT_EQ(d.rect.height(), row.height);
    auto label = text_shape(f, "Open");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->galley->font.size, row.font);
    // Holds because the label is wide enough that the minimum width, equal to the height, does not
    // take over.
    EXPECT_EQ(d.rect.width(), label->galley->size.x + 2 * row.padding);
    auto fills = fills_in(f, d.rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].corner_radius, CornerRadius::same(row.radius));
  }
}

TEST(Button, LabelFamilyComesFromTheOverrideFontElseTheButtonTextStyle) {
  Harness h;
  // Draws one button with the given override font and returns the family its label was laid out
  // in.
  const auto family_with = [&](std::optional<FontId> override_font) {
    h.frame([&](Ui& ui) {
      with_theme(ui, make_dark_theme(), [&](Ui& r) {
        Style& style = r.style_mut();
        // The sizes 20 here and 9 in the override differ from the Large row's 13.5, so a size
        // leaking in from either font would show up.
        style.text_styles[TextStyle::Button] = FontId{20.0f, "orvik-button"};
        style.override_font_id = override_font;
        Button b;
        b.label = "Family";
        b.size = ButtonSize::Large;
        show_button(r, b);
      });
    });
    auto label = text_shape(h.last(), "Family");
    EXPECT_TRUE(label);
    // The size always comes from the size row.
    EXPECT_EQ(label->galley->font.size, 13.5f);
    return label->galley->font.family;
  };
  EXPECT_EQ(family_with(std::nullopt), "orvik-button");
  EXPECT_EQ(family_with(FontId{9.0f, "monospace"}), "monospace");
}

// The same Button gains one property after another, so each step builds on the width of the one
// before.
TEST(Button, WidthRules) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  Drawn d;
  Button b;
  // Nothing to show: still as wide as it is high.
  for (ButtonSize size : {ButtonSize::Small, ButtonSize::Medium, ButtonSize::Large}) {
    b.size = size;
    h.frame(draw_one(theme, b, d));
    // Twice the padding is 18, 24 and 30 for these sizes, less than the heights 24, 28 and 34, so
    // the height decides.
    EXPECT_EQ(d.rect.width(), d.rect.height());
  }
  // An icon alone takes the icon size, no gap: 16 + 2 × 12 = 40.
  b.size = ButtonSize::Medium;
  b.icon = IconId::Search;
  h.frame(draw_one(theme, b, d));
  EXPECT_EQ(d.rect.width(), 40.0f);
  // A dot adds 13.
  b.dot = StatusTone::Success;
  h.frame(draw_one(theme, b, d));
  EXPECT_EQ(d.rect.width(), 53.0f);
  // A minimum width wins over a small content; a NaN minimum never wins.
  b.min_width = 120.0f;
  h.frame(draw_one(theme, b, d));
  EXPECT_EQ(d.rect.width(), 120.0f);
  // The NaN drops out against the height of 28, and the content width of 53 then wins.
  b.min_width = std::nanf("");
  h.frame(draw_one(theme, b, d));
  EXPECT_EQ(d.rect.width(), 53.0f);
  // Full width takes the region's available width.
  b.full_width = true;
  h.frame([&](Ui& ui) {
    with_theme(ui, theme, [&](Ui& r) {
      r.set_width(300.0f);
      d.response = show_button(r, b);
      d.rect = d.response.rect;
    });
  });
  EXPECT_EQ(d.rect.width(), 300.0f);
}

// Follows the hover fade frame by frame, from no fill at rest to the theme's full hover colour.
TEST(Button, GhostPaintsNothingAtRestAndFadesInItsHoverFill) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  Drawn d;
  Button b;
  b.label = "Ghost";
  b.variant = ButtonVariant::Ghost;
  const auto draw = draw_one(theme, b, d);
  h.frame(draw);
  EXPECT_TRUE(fills_in(h.last(), d.rect).empty());
  EXPECT_TRUE(shadows_in(h.last(), d.rect).empty());

  h.move_pointer(d.rect.center());
  std::vector<uint8_t> alphas;
  const double start = h.time();
  // Runs on the harness's clock, sampling the fill's alpha once per frame. A frame without a fill
  // counts as alpha 0.
  while (h.time() - start < 0.1) {
    h.frame(draw);
    auto fills = fills_in(h.last(), d.rect);
    alphas.push_back(fills.empty() ? 0 : fills[0].fill.a);
  }
  // Part way through the fade the fill is neither absent nor complete, and it only grows.
  EXPECT_TRUE(std::any_of(alphas.begin(), alphas.end(), [](uint8_t a) { return a > 0 && a < 255; }));
  EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end()));
  // Two more frames let the fade finish before the exact colour is compared.
  h.frame(draw);
  h.frame(draw);
  auto fills = fills_in(h.last(), d.rect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, theme.hover);
  // The ghost variant casts no shadow even when lit.
  EXPECT_TRUE(shadows_in(h.last(), d.rect).empty());
}

// With motion reduced, a single frame after the pointer arrives must show the complete hover
// colour, where the normal theme would still be fading.
TEST(Button, ReducedMotionLightsUpAtOnce) {
  Harness h;
  const OrvikTheme theme = testing::no_motion(make_light_theme());
  Drawn d;
  Button b;
  b.label = "Ghost";
  b.variant = ButtonVariant::Ghost;
  const auto draw = draw_one(theme, b, d);
  h.frame(draw);
  h.move_pointer(d.rect.center());
  h.frame(draw);
  auto fills = fills_in(h.last(), d.rect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, theme.hover);
}

TEST(Button, PressedColourIsTheHoverFillShadedTowardTheThemesContrast) {
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const OrvikTheme theme = dark ? make_dark_theme() : make_light_theme();
    for (ButtonVariant v : {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Ghost,
                            ButtonVariant::DangerSoft, ButtonVariant::Danger}) {
      // A fresh harness for each variant keeps the pointer position, press and fade of the
      // previous one from carrying over.
      Harness h;
      Drawn d;
      Button b;
      b.label = "Press";
      b.variant = v;
      const auto draw = draw_one(theme, b, d);
      h.frame(draw);
      h.move_pointer(d.rect.center());
      h.frame(draw);
      h.press();
      h.frame(draw);
      // Without a registered press the colour check below would only be looking at the hover fill.
      ASSERT_TRUE(d.response.is_pointer_button_down_on);
      auto fills = fills_in(h.last(), d.rect);
      ASSERT_EQ(fills.size(), 1u);
      const Color32 hover_fill = button_palette(theme, v, false).hover_fill;
      // The comparison can be exact without waiting for the fade, because the press shade is made
      // from the full hover fill and not from the current mix.
      EXPECT_EQ(fills[0].fill, shade_color(hover_fill, dark, 0.08f)) << "variant " << int(v);
    }
  }
}

TEST(Button, ShadowOnlyUnderEnabledFilledVariants) {
  for (bool dark : {true, false}) {
    const OrvikTheme theme = dark ? make_dark_theme() : make_light_theme();
    // Ghost is left out here, as the fade test above covers its missing shadow at rest and when
    // lit.
    for (ButtonVariant v : {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::DangerSoft,
                            ButtonVariant::Danger}) {
      Harness h;
      Drawn d;
      Button b;
      b.label = "Shadow";
      b.variant = v;
      h.frame(draw_one(theme, b, d));
      auto shadows = shadows_in(h.last(), d.rect);
      if (v == ButtonVariant::DangerSoft) {
        EXPECT_TRUE(shadows.empty());
        continue;
      }
      ASSERT_EQ(shadows.size(), 1u) << "variant " << int(v);
      // The shadow's black has alpha 64 in the dark theme and 13 in the light one.
      EXPECT_EQ(shadows[0].fill, Color32::from_black_alpha(dark ? 64 : 13));
    }
  }
}

// Two effects add up in a disabled region: the button picks the muted text for its filled variant,
// and the region then dims the painted colours by disabled_alpha.
TEST(Button, DisabledPrimaryKeepsItsFillButMutesItsTextAndCastsNoShadow) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  Drawn d;
  Button b;
  b.label = "Save";
  b.variant = ButtonVariant::Primary;
  // On a quiet variant this tone would paint the dot in the accent colour, so the check on the dot
  // below can tell the two rules apart.
  b.dot = StatusTone::Accent;
  b.icon = IconId::Search;
  const auto draw = draw_one(theme, b, d, /*disabled=*/true);
  h.frame(draw);
  const float dim = h.ctx().style()->visuals.disabled_alpha;
  auto label = text_shape(h.last(), "Save");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->color, theme.text_muted.gamma_multiply(dim));
  EXPECT_TRUE(shadows_in(h.last(), d.rect).empty());
  // Hover and press change nothing.
  h.move_pointer(d.rect.center());
  // The button is held while two frames are drawn, long enough for a hover or press look to appear
  // if the disabled state did not block it.
  h.press();
  h.frame(draw);
  h.frame(draw);
  auto fills = fills_in(h.last(), d.rect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, theme.accent.gamma_multiply(dim));
  // The dot takes the text colour on a filled variant.
  std::vector<CircleShape> dots;
  for (const CircleShape& c : testing::shapes_in<CircleShape>(h.last(), d.rect)) {
    // The radius singles out the dot from any circles that belong to the search icon.
    if (c.radius == 3.2f) dots.push_back(c);
  }
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].fill, theme.text_muted.gamma_multiply(dim));
  EXPECT_FALSE(d.response.clicked);
  ASSERT_EQ(h.last().widgets.size(), 1u);
  EXPECT_FALSE(h.last().widgets[0].enabled);
  // Releasing over the same button would complete a click if the button were enabled.
  h.release();
  h.frame(draw);
  EXPECT_FALSE(d.response.clicked);
}

// The default Secondary variant is not filled, so the dot takes its tone's colour. None is missing
// from the list because it draws no dot.
TEST(Button, DotColourFollowsTheToneOnQuietVariants) {
  const OrvikTheme theme = make_light_theme();
  const std::pair<StatusTone, Color32> tones[] = {{StatusTone::Neutral, theme.text_muted},
                                                  {StatusTone::Accent, theme.accent},
                                                  {StatusTone::Success, theme.success},
                                                  {StatusTone::Warning, theme.warning},
                                                  {StatusTone::Danger, theme.danger}};
  for (auto [tone, colour] : tones) {
    Harness h;
    Drawn d;
    Button b;
    b.label = "Dot";
    b.dot = tone;
    h.frame(draw_one(theme, b, d));
    auto circles = testing::shapes_in<CircleShape>(h.last(), d.rect);
    // No icon is set, so the dot is the only circle expected inside the button.
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].fill, colour);
    EXPECT_EQ(circles[0].radius, 3.2f);
    EXPECT_FLOAT_EQ(circles[0].center.y, d.rect.center().y);
  }
}

// Covers keys whose symbol replaces the name, such as the arrows and Backspace, and keys such as
// O, Enter and F5 that keep their plain text.
TEST(Button, ShortcutLabelsUseArrowSymbols) {
  Harness h;
  struct Case {
    Modifiers mods;
    Key key;
    const char* text;
  };
  Modifiers ctrl_shift = Modifiers::ctrl_only();
  ctrl_shift.shift = true;
  const Case cases[] = {
      {Modifiers::ctrl_only(), Key::ArrowDown, "Ctrl+↓"},
      {Modifiers::none(), Key::ArrowLeft, "←"},
      {Modifiers::shift_only(), Key::ArrowRight, "Shift+→"},
      {Modifiers::none(), Key::ArrowUp, "↑"},
      {ctrl_shift, Key::O, "Ctrl+Shift+O"},
      {Modifiers::none(), Key::Enter, "Enter"},
      {Modifiers::ctrl_only(), Key::Backspace, "Ctrl+⌫"},
      {Modifiers::ctrl_only(), Key::Minus, "Ctrl+-"},
      {Modifiers::none(), Key::F5, "F5"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_shortcut_label(h.ctx(), {c.mods, c.key}), c.text);
}

// Places the hint first on its own and then beside a trailing icon, measuring from the button's
// right edge both times.
TEST(Button, HintIsDrawnAtSeventyTwoPercentAgainstTheRightPadding) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  Drawn d;
  Button b;
  b.label = "Next";
  b.shortcut = KeyboardShortcut{Modifiers::ctrl_only(), Key::ArrowDown};
  h.frame(draw_one(theme, b, d));
  auto hint = text_shape(h.last(), "Ctrl+↓");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->galley->font.size, 11.0f);
  EXPECT_EQ(hint->color, theme.text.gamma_multiply(0.72f));
  EXPECT_FLOAT_EQ(hint->pos.x + hint->galley->size.x, d.rect.right() - 12.0f);
  auto label = text_shape(h.last(), "Next");
  ASSERT_TRUE(label);
  // The layout reserves the hint's width plus 12, so the required gap of 6 after the label is met.
  EXPECT_GE(hint->pos.x, label->pos.x + label->galley->size.x + 6.0f);

  // With a trailing icon the hint ends 6 points before the icon.
  b.trailing_icon = IconId::ChevronDown;
  b.full_width = true;
  h.frame(draw_one(theme, b, d));
  hint = text_shape(h.last(), "Ctrl+↓");
  label = text_shape(h.last(), "Next");
  ASSERT_TRUE(hint && label);
  // Padding 12, icon 16 and gap 6 put the end of the hint 34 points from the right edge.
  EXPECT_FLOAT_EQ(hint->pos.x + hint->galley->size.x, d.rect.right() - 12.0f - 16.0f - 6.0f);
  // Full width with a trailing part: the label starts at the left padding.
  EXPECT_FLOAT_EQ(label->pos.x, d.rect.left() + 12.0f);
}

// Full width alone does not move the label to the left. That needs a shortcut or a trailing icon.
TEST(Button, FullWidthWithoutTrailingPartsStaysCentred) {
  Harness h;
  Drawn d;
  Button b;
  b.label = "Centred";
  b.full_width = true;
  h.frame(draw_one(make_dark_theme(), b, d));
  auto label = text_shape(h.last(), "Centred");
  ASSERT_TRUE(label);
  EXPECT_NEAR(label->pos.x + label->galley->size.x / 2.0f, d.rect.center().x, 0.01f);
}

TEST(Button, OverlongLabelIsClippedNotShortened) {
  Harness h;
  Drawn d;
  Button b;
  b.label = "A label far too long for the little room it is given here";
  b.full_width = true;
  b.trailing_icon = IconId::ChevronDown;
  h.frame([&](Ui& ui) {
    with_theme(ui, make_dark_theme(), [&](Ui& r) {
      // At 120 wide, the padding of 12 and the trailing part of 22 end the label's room 86 points
      // from the left edge, far short of the text.
      r.set_width(120.0f);
      d.response = show_button(r, b);
      d.rect = d.response.rect;
    });
  });
  auto logged = testing::logged_text(h.last(), std::string(b.label));
  ASSERT_TRUE(logged);
  // The galley has to keep the full text, so the cut may come only from the clip rectangle checked
  // below.
  EXPECT_FALSE(std::get<TextShape>(logged->shape).galley->elided);
  // Clipped before the trailing icon's part.
  EXPECT_FLOAT_EQ(logged->clip.max.x, d.rect.right() - 12.0f - 22.0f);
}

// A plain button must leave the selection unset, which is different from reporting false.
TEST(Button, ReportsRoleLabelAndSelectionOnlyWhenSelected) {
  Harness h;
  h.frame([&](Ui& ui) {
    with_theme(ui, make_dark_theme(), [&](Ui& r) {
      Button b;
      b.label = "Plain";
      show_button(r, b);
      b.label = "Chosen";
      b.selected = true;
      b.variant = ButtonVariant::Primary;
      show_button(r, b);
    });
  });
  const WidgetInfo* plain = testing::widget_labelled(h.last(), "Plain");
  const WidgetInfo* chosen = testing::widget_labelled(h.last(), "Chosen");
  ASSERT_TRUE(plain && chosen);
  EXPECT_EQ(plain->role, WidgetRole::Button);
  EXPECT_FALSE(plain->selected.has_value());
  EXPECT_EQ(chosen->selected, std::optional<bool>(true));
  EXPECT_TRUE(chosen->enabled);
}

// When selected, Secondary and Ghost look the same: both take the soft accent fill and the accent
// text colour.
TEST(Button, SelectedQuietVariantsUseTheSoftAccent) {
  Harness h;
  const OrvikTheme theme = make_light_theme();
  Drawn d;
  Button b;
  b.label = "On";
  b.selected = true;
  for (ButtonVariant v : {ButtonVariant::Secondary, ButtonVariant::Ghost}) {
    b.variant = v;
    h.frame(draw_one(theme, b, d));
    auto fills = fills_in(h.last(), d.rect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].fill, theme.accent_soft);
    EXPECT_EQ(text_shape(h.last(), "On")->color, theme.accent_text);
  }
}

// Two buttons in a column with the same label, and what a later handler sees.
struct TwoButtons {
  // The draw function captures this and reads the fields in each pass, so first_variant can be set
  // before or after draw() is called, and the object must outlive the function.
  OrvikTheme theme = make_dark_theme();
  ButtonVariant first_variant = ButtonVariant::Secondary;
  Response first, second;
  int first_clicks = 0, second_clicks = 0;
  bool later_saw_enter = false;
  bool later_saw_space = false;

  testing::DrawFn draw() {
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& r) {
        Button b;
        b.label = "Same";
        b.variant = first_variant;
        first = show_button(r, b);
        b.variant = ButtonVariant::Secondary;
        second = show_button(r, b);
        // Adds 1 for each pass that reports a click, so a click reported twice would show in the
        // count.
        first_clicks += first.clicked;
        second_clicks += second.clicked;
        // Both keys are read after the two buttons in the same pass. A press taken by either
        // button is already gone by then.
        later_saw_enter = r.ctx().input().key_pressed(Key::Enter);
        later_saw_space = r.ctx().input().key_pressed(Key::Space);
      });
    };
  }
};

// Equal labels must not merge two buttons: their ids differ, and a click on the second leaves the
// first at zero.
TEST(Button, SameLabelsDoNotShareAnIdentity) {
  Harness h;
  TwoButtons t;
  const auto draw = t.draw();
  h.frame(draw);
  EXPECT_NE(t.first.id, t.second.id);
  h.click(t.second.rect.center(), draw);
  EXPECT_EQ(t.first_clicks, 0);
  EXPECT_EQ(t.second_clicks, 1);
}

// The press frame alone must not count as a click. The count rises only in the frame that sees the
// release.
TEST(Button, ClickSpansPressAndReleaseFramesOnTheSameButton) {
  Harness h;
  TwoButtons t;
  const auto draw = t.draw();
  h.frame(draw);
  h.move_pointer(t.first.rect.center());
  h.frame(draw);
  h.press();
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 0);
  h.release();
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 1);
  EXPECT_TRUE(t.first.pointer_clicked());

  // Pressed on one, released over the other: neither activates.
  h.move_pointer(t.first.rect.center());
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move_pointer(t.second.rect.center());
  h.frame(draw);
  h.release();
  h.frame(draw);
  // One more frame, so a click reported late would still be counted.
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 1);
  EXPECT_EQ(t.second_clicks, 0);
}

// Checks that a key press activates the focused button in exactly one pass and is hidden from what
// runs afterwards.
TEST(Button, EnterOnTheFocusedButtonActivatesItOnceAndIsSwallowed) {
  Harness h;
  TwoButtons t;
  const auto draw = t.draw();
  h.frame(draw);
  h.key(Key::Tab);  // focus moves to the first button
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(t.first.has_focus);

  h.key(Key::Enter);
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 1);
  EXPECT_TRUE(t.first.keyboard_activated);
  EXPECT_FALSE(t.later_saw_enter);
  // No new input here, so the count must stay at 1 even though the button still has focus.
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 1);

  h.key(Key::Space);
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 2);
  EXPECT_FALSE(t.later_saw_space);

  // With a modifier, Enter is not an activation and stays for the shortcut handlers.
  h.key(Key::Enter, Modifiers::ctrl_only());
  h.frame(draw);
  EXPECT_EQ(t.first_clicks, 2);
  EXPECT_TRUE(t.later_saw_enter);
}

// The counterpart to the test above: without focus neither button is clicked, so
// swallow_activation_keys returns early and the press stays.
TEST(Button, EnterWithoutAFocusedButtonReachesLaterHandlers) {
  Harness h;
  TwoButtons t;
  const auto draw = t.draw();
  h.frame(draw);
  h.key(Key::Enter);
  h.frame(draw);
  EXPECT_EQ(t.first_clicks + t.second_clicks, 0);
  EXPECT_TRUE(t.later_saw_enter);
}

// Primary and Danger get a ring in the text colour, the three other variants one in the accent
// colour.
TEST(Button, FocusRingColourDependsOnTheVariant) {
  for (ButtonVariant v : {ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Ghost,
                          ButtonVariant::DangerSoft, ButtonVariant::Danger}) {
    Harness h;
    TwoButtons t;
    t.first_variant = v;
    const auto draw = t.draw();
    h.frame(draw);
    h.key(Key::Tab);
    h.frame(draw);
    h.frame(draw);
    ASSERT_TRUE(t.first.has_focus);
    std::vector<RectShape> rings;
    for (const RectShape& r : testing::shapes_in<RectShape>(h.last(), t.first.rect)) {
      // The width of 1.5 separates the ring from the fill and from any border painted in the same
      // rectangle.
      if (r.stroke.width == 1.5f) rings.push_back(r);
    }
    ASSERT_EQ(rings.size(), 1u) << "variant " << int(v);
    const bool filled = v == ButtonVariant::Primary || v == ButtonVariant::Danger;
    EXPECT_EQ(rings[0].stroke.color, filled ? t.theme.text : t.theme.accent);
    EXPECT_EQ(rings[0].rect, t.first.rect.shrink(0.75f));
    EXPECT_EQ(rings[0].stroke_kind, StrokeKind::Inside);
  }
}

// paint_button takes its state as given, so the full hover colour must appear in the first frame
// with no pointer and no fade.
TEST(Button, PaintingAStateMatchesTheLiveLookAndTakesNoInput) {
  Harness h;
  const OrvikTheme theme = make_dark_theme();
  const Rect rect = Rect::from_min_size({10.0f, 10.0f}, {90.0f, 28.0f});
  Button b;
  b.label = "Look";
  b.variant = ButtonVariant::Ghost;
  // Draws one frame in the requested state and returns the fills found in the fixed rectangle.
  const auto paint = [&](ControlState state, bool disabled) {
    h.frame([&](Ui& ui) { with_theme(ui, theme, [&](Ui& r) { paint_button(r, rect, b, state); }, disabled); });
    return fills_in(h.last(), rect);
  };
  EXPECT_TRUE(paint({}, false).empty());
  // at(0) throws when the list is empty, so a missing fill fails the test instead of reading past
  // the end.
  EXPECT_EQ(paint({1.0f, false, false}, false).at(0).fill, theme.hover);
  EXPECT_EQ(paint({1.0f, true, false}, false).at(0).fill, shade_color(theme.hover, true, 0.08f));
  // A disabled region never lights up.
  EXPECT_TRUE(paint({1.0f, true, false}, true).empty());
  // Nothing was reported as a widget, which shows that painting a state does not register a
  // button.
  EXPECT_TRUE(h.last().widgets.empty());
}

}  // namespace
}  // namespace orvik
