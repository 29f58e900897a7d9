/*
 * Drives the switch through simulated frames and checks both the caller's boolean and the shapes
 * painted. Each test draws through a harness, feeds it pointer, key or time input, draws again,
 * and then inspects the last captured frame or the latest response. Tests of exact end positions
 * and ring strengths turn motion off; the sliding test keeps it on and advances the clock itself.
 */
#include "orvik-core/components/switch/switch.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::with_theme;

// The draw function captures `this`, so the fixture must outlive it and must not move. Its fields
// are read anew in each frame, which lets a test change the theme between frames and reuse the
// same function.
struct SwitchFixture {
  OrvikTheme theme = make_dark_theme();
  bool value = false;
  bool inline_label = true;
  std::string label = "Stop on error";
  Response r;
  int changes = 0;
  bool later_saw_enter = false;
  bool later_saw_space = false;

  testing::DrawFn draw() {
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& u) {
        r = show_switch(u, Switch{value, label, inline_label});
        // Adds up over all frames, so a flip reported twice would show as a count that is too
        // high.
        changes += r.changed;
        // Read after the switch has run in the same pass, as a widget drawn later would read it. A
        // swallowed key gives false here.
        later_saw_enter = u.ctx().input().key_pressed(Key::Enter);
        later_saw_space = u.ctx().input().key_pressed(Key::Space);
      });
    };
  }
  // The track and the knob of the last frame.
  static std::vector<CircleShape> knob(const FrameCapture& f, const Rect& rect) {
    // The knob's shadow is a circle too, drawn half a unit lower in translucent black. Keeping
    // only white fills leaves the knob itself.
    std::vector<CircleShape> out;
    for (const CircleShape& c : testing::shapes_in<CircleShape>(f, rect)) {
      if (c.fill == Color32::white()) out.push_back(c);
    }
    return out;
  }
};

TEST(Switch, TrackAndKnobMetrics) {
  Harness h;
  SwitchFixture s;
  // Without motion the knob and the track colour reach their end values at once, so they can be
  // compared exactly.
  s.theme = testing::no_motion(s.theme);
  const auto draw = s.draw();
  h.frame(draw);
  auto label = testing::text_shape(h.last(), s.label);
  ASSERT_TRUE(label);
  // 40 is the 32 track plus the 8 gap before the label.
  EXPECT_EQ(s.r.rect.width(), 40.0f + label->galley->size.x);
  EXPECT_EQ(s.r.rect.height(), 28.0f);
  EXPECT_FLOAT_EQ(label->pos.x, s.r.rect.left() + 40.0f);
  EXPECT_EQ(label->galley->font.size, 13.0f);
  auto fills = testing::fills_in(h.last(), s.r.rect);
  ASSERT_GE(fills.size(), 1u);
  const RectShape track = fills[0];
  EXPECT_EQ(track.rect.size(), Vec2(32.0f, 18.0f));
  EXPECT_EQ(track.corner_radius, CornerRadius::same(9));
  // While off, the accent has no share in the track colour. 0.72 is the mix used for a dark theme,
  // which the fixture starts with.
  EXPECT_EQ(track.fill, mix_colors(s.theme.surface, s.theme.border, 0.72f));
  auto knob = SwitchFixture::knob(h.last(), s.r.rect);
  ASSERT_EQ(knob.size(), 1u);
  EXPECT_EQ(knob[0].radius, 7.0f);
  EXPECT_FLOAT_EQ(knob[0].center.x, track.rect.left() + 9.0f);

  // Off to on: the knob ends 9 from the right end and the track is the accent.
  h.click(s.r.rect.center(), draw);
  EXPECT_TRUE(s.value);
  h.frame(draw);
  knob = SwitchFixture::knob(h.last(), s.r.rect);
  ASSERT_EQ(knob.size(), 1u);
  EXPECT_FLOAT_EQ(knob[0].center.x, track.rect.right() - 9.0f);
  EXPECT_EQ(testing::fills_in(h.last(), s.r.rect)[0].fill, s.theme.accent);

  // Compact: 24 high.
  s.theme.comfortable = false;
  h.frame(draw);
  EXPECT_EQ(s.r.rect.height(), 24.0f);
}

TEST(Switch, ClickFlipsInTheReleaseFrameAndTheKnobSlides) {
  Harness h;
  SwitchFixture s;
  const auto draw = s.draw();
  h.frame(draw);
  h.move_pointer(s.r.rect.center());
  h.frame(draw);
  h.press();
  h.frame(draw);
  // Pressing alone must not flip the value; the flip belongs to the release.
  EXPECT_FALSE(s.value);
  // Held down, the knob shrinks to 6.
  auto knob = SwitchFixture::knob(h.last(), s.r.rect);
  ASSERT_EQ(knob.size(), 1u);
  EXPECT_EQ(knob[0].radius, 6.0f);
  const float off_x = knob[0].center.x;
  h.release();
  h.frame(draw);
  EXPECT_TRUE(s.value);
  EXPECT_TRUE(s.r.changed);
  EXPECT_EQ(s.changes, 1);
  h.frame(draw);
  knob = SwitchFixture::knob(h.last(), s.r.rect);
  ASSERT_EQ(knob.size(), 1u);
  EXPECT_EQ(knob[0].radius, 7.0f);
  // Sliding: between the ends a frame later, at the end after 0.16 s.
  EXPECT_GT(knob[0].center.x, off_x);
  // The full travel is 14: the centre goes from 9 to 32 - 9 = 23, measured from the track's left
  // end.
  EXPECT_LT(knob[0].center.x, off_x + 14.0f);
  h.advance_time(0.2);
  h.frame(draw);
  knob = SwitchFixture::knob(h.last(), s.r.rect);
  EXPECT_FLOAT_EQ(knob[0].center.x, off_x + 14.0f);
  EXPECT_EQ(s.changes, 1);
}

TEST(Switch, EnterOnTheFocusedSwitchFlipsItOnceAndIsSwallowed) {
  Harness h;
  SwitchFixture s;
  const auto draw = s.draw();
  h.frame(draw);
  h.key(Key::Tab);
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(s.r.has_focus);
  h.key(Key::Enter);
  h.frame(draw);
  EXPECT_TRUE(s.value);
  EXPECT_EQ(s.changes, 1);
  EXPECT_FALSE(s.later_saw_enter);
  // Two more frames without a key would expose a flip that repeats after the key press is over.
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(s.value);
  EXPECT_EQ(s.changes, 1);
  h.key(Key::Space);
  h.frame(draw);
  EXPECT_FALSE(s.value);
  EXPECT_FALSE(s.later_saw_space);
  EXPECT_EQ(s.changes, 2);
  // The widget information follows the boolean in the same pass.
  const WidgetInfo* info = testing::widget_labelled(h.last(), s.label);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->role, WidgetRole::Checkbox);
  EXPECT_EQ(info->checked, std::optional<bool>(false));
}

TEST(Switch, WithoutAnInlineLabelItIsTheTrackAloneWithTheLabelAsTooltip) {
  Harness h;
  SwitchFixture s;
  s.inline_label = false;
  const auto draw = s.draw();
  h.frame(draw);
  EXPECT_EQ(s.r.rect.width(), 32.0f);
  EXPECT_FALSE(testing::text_shape(h.last(), s.label));
  // The label is not painted, but the widget information must still carry it.
  ASSERT_TRUE(testing::widget_labelled(h.last(), s.label));
  h.move_pointer(s.r.rect.center());
  h.frame(draw);
  // The pointer rests for a second and two more frames run before the tooltip's text is expected.
  h.advance_time(1.0);
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(testing::text_shape(h.last(), s.label));
}

TEST(Switch, HoverRingAndFocusRing) {
  Harness h;
  SwitchFixture s;
  s.theme = testing::no_motion(make_light_theme());
  const auto draw = s.draw();
  h.frame(draw);
  h.move_pointer(s.r.rect.center());
  h.frame(draw);
  std::vector<RectShape> strokes;
  for (const RectShape& r : testing::shapes_in<RectShape>(h.last(), s.r.rect)) {
    if (!r.stroke.is_empty()) strokes.push_back(r);
  }
  // The switch is hovered but not focused, so the hover ring must be the only stroke. With motion
  // off its strength is already the full 0.35.
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].stroke, Stroke(1.0f, s.theme.accent.linear_multiply(0.35f)));
  EXPECT_EQ(strokes[0].corner_radius, CornerRadius::same(10));
  EXPECT_EQ(strokes[0].stroke_kind, StrokeKind::Outside);

  // Moving the pointer away removes the hover ring, so the single stroke found below has to be the
  // focus ring.
  h.move_pointer({700.0f, 500.0f});
  h.key(Key::Tab);
  h.frame(draw);
  h.frame(draw);
  strokes.clear();
  for (const RectShape& r : testing::shapes_in<RectShape>(h.last(), s.r.rect)) {
    if (!r.stroke.is_empty()) strokes.push_back(r);
  }
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].stroke, Stroke(1.5f, s.theme.accent));
  EXPECT_EQ(strokes[0].corner_radius, CornerRadius::same(12));
  // The ring is the track expanded by 3 on each side: 32 + 6 by 18 + 6.
  EXPECT_EQ(strokes[0].rect.size(), Vec2(38.0f, 24.0f));
}

TEST(Switch, DisabledSwitchIgnoresClicks) {
  Harness h;
  SwitchFixture s;
  // A separate boolean that starts on, so a click wrongly let through would show as false. Only
  // the theme is taken from the fixture.
  bool value = true;
  Response r;
  const auto draw = [&](Ui& ui) {
    with_theme(ui, s.theme, [&](Ui& u) { r = show_switch(u, Switch{value, "Locked", true}); }, /*disabled=*/true);
  };
  h.frame(draw);
  h.click(r.rect.center(), draw);
  EXPECT_TRUE(value);
  EXPECT_FALSE(r.changed);
  EXPECT_FALSE(testing::widget_labelled(h.last(), "Locked")->enabled);
}

}  // namespace
}  // namespace orvik
