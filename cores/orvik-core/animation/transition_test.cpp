/*
 * Checks the transition arithmetic with a hand-set clock, then the stored state and repaint
 * requests through a headless window. Clock carries the state from call to call as the window's
 * memory would, with distance scaling on and an ease-out cubic curve. Times are chosen so that
 * progress lands on simple fractions such as one half.
 */
#include "orvik-core/animation/transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

// A transition driven with an explicit clock, as a component calls it every frame.
struct Clock {
  TransitionState state;
  bool has = false;
  double now = 10.0;
  TransitionValue at(float target, float duration = 0.1f, bool reduce = false) {
    const TransitionValue v =
        step_transition(state, has, now, EasingCurve::EaseOutCubic, reduce, true, duration, target);
    // The first call ignores the stored state; each later one continues from it.
    has = true;
    return v;
  }
};

TEST(Transition, EasesOutAndEndsExactlyOnTarget) {
  Clock c;
  TransitionValue v = c.at(0.0f);  // a new transition starts at its target
  EXPECT_FALSE(v.animating);
  EXPECT_EQ(v.value, 0.0f);
  v = c.at(1.0f);
  EXPECT_TRUE(v.animating);
  // The clock hasn't moved since the retarget, so progress is 0 although the transition is already
  // running.
  EXPECT_EQ(v.value, 0.0f);
  c.now += 0.05;
  v = c.at(1.0f);
  EXPECT_TRUE(v.animating);
  EXPECT_FLOAT_EQ(v.value, 0.875f);  // 1 - 0.5^3
  c.now += 0.05;
  // 0.1f is slightly more than 0.1, so progress here is about 1 - 1.5e-8. The finishing margin of
  // 2^-25, about 3e-8, makes this the last step.
  v = c.at(1.0f);
  EXPECT_FALSE(v.animating);
  EXPECT_EQ(v.value, 1.0f);
}

TEST(Transition, RetargetingStartsFromTheCurrentValueAndScalesTheDuration) {
  Clock c;
  c.at(0.0f);
  c.at(1.0f);
  c.now += 0.05;
  ASSERT_FLOAT_EQ(c.at(1.0f).value, 0.875f);
  TransitionValue v = c.at(0.0f);  // retargets at once, in the same frame
  EXPECT_TRUE(v.animating);
  EXPECT_FLOAT_EQ(v.value, 0.875f);
  EXPECT_FLOAT_EQ(c.state.from, 0.875f);
  EXPECT_EQ(c.state.to, 0.0f);
  const double start = c.now;
  // 0.1 s scaled by the distance 0.875: over 0.0875 s.
  c.now = start + 0.0875 / 2;
  // Halfway through the shorter run the curve gives 0.875, leaving 0.125 of the way from 0.875 to
  // 0.
  EXPECT_FLOAT_EQ(c.at(0.0f).value, 0.875f * 0.125f);
  c.now = start + 0.0874;
  // A tenth of a millisecond before the end it still counts as moving.
  EXPECT_TRUE(c.at(0.0f).animating);
  c.now = start + 0.0875;
  v = c.at(0.0f);
  EXPECT_FALSE(v.animating);
  EXPECT_EQ(v.value, 0.0f);
}

TEST(Transition, JumpsOnReducedMotionBadInputsAndAClockGoingBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    Clock c;
    c.at(0.0f);
    const TransitionValue v = c.at(1.0f, 0.1f, true);
    EXPECT_FALSE(v.animating);
    EXPECT_EQ(v.value, 1.0f);
  }
  {
    Clock c;
    c.at(1.0f);
    EXPECT_EQ(c.at(nan).value, 1.0f);  // NaN counts as 0: moving back toward 0
    c.now += 1.0;
    // The second NaN matches the stored target 0, so the run begun above continues and has ended a
    // second later.
    EXPECT_EQ(c.at(nan).value, 0.0f);
  }
  {
    Clock c;
    c.at(0.0f);
    // A negative duration is treated as 0, which jumps.
    const TransitionValue v = c.at(1.0f, -0.5f);
    EXPECT_FALSE(v.animating);
    EXPECT_EQ(v.value, 1.0f);
    EXPECT_EQ(c.at(0.0f, nan).value, 0.0f);
  }
  {
    Clock c;
    c.at(0.0f);
    c.at(1.0f);
    c.now -= 1.0;  // before the stored start
    const TransitionValue v = c.at(1.0f);
    EXPECT_FALSE(v.animating);
    // Jumps to the target instead of holding the old value until the clock catches up.
    EXPECT_EQ(v.value, 1.0f);
  }
}

TEST(Transition, EasingCurves) {
  EXPECT_EQ(apply_easing(EasingCurve::Linear, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(apply_easing(EasingCurve::EaseOutCubic, 0.5f), 0.875f);
  // 0.25² × (3 - 2 × 0.25) = 0.0625 × 2.5 = 0.15625.
  EXPECT_FLOAT_EQ(apply_easing(EasingCurve::SmoothStep, 0.25f), 0.15625f);
  EXPECT_FLOAT_EQ(apply_easing(static_cast<EasingCurve>(7), 0.25f), 0.15625f);  // any other byte
  // Without distance scaling a short hop takes the full duration.
  TransitionState s{0.0, 0.0f, 0.25f, 0.2f, EasingCurve::Linear, false};
  // 0.1 s of 0.2 s is half the way to 0.25.
  EXPECT_FLOAT_EQ(evaluate_transition(s, 0.1).value, 0.125f);
  s.scale_by_distance = true;  // 0.2 × 0.25 = 0.05 s
  EXPECT_EQ(evaluate_transition(s, 0.05).value, 0.25f);
}

TEST(Transition, AnimateValueKeepsStateInTheWindowAndAsksForRepaints) {
  Harness h;
  const Id id = Id::from_text("quillon-button").with("hover");
  float target = 0.0f;
  TransitionValue v, second;
  auto draw = [&](Ui& ui) {
    v = animate_value(EasingCurve::EaseOutCubic, ui.ctx(), id, false, true, 0.1f, target);
    second = animate_value(EasingCurve::EaseOutCubic, ui.ctx(), id, false, true, 0.1f, target);
  };
  const double dt = static_cast<double>(1.0f / 60.0f);  // the harness adds its float frame step
  // Stores the resting state at 0, so that the next frame has something to move from.
  h.frame(draw);
  EXPECT_FALSE(h.last().repaint_requested);
  target = 1.0f;
  h.frame(draw);
  EXPECT_TRUE(v.animating);
  EXPECT_TRUE(h.last().repaint_requested);
  // The frame adds dt itself, so the clock advances 0.05 s in total, half the duration.
  h.advance_time(0.05 - dt);
  h.frame(draw);
  EXPECT_NEAR(v.value, 0.875f, 1e-5);
  EXPECT_TRUE(h.last().repaint_requested);
  // The second call finds the target unchanged and the time the same, so it continues the run
  // instead of restarting it.
  EXPECT_EQ(second.value, v.value);  // two calls in one frame agree
  h.advance_time(0.05 - dt);
  h.frame(draw);
  EXPECT_EQ(v.value, 1.0f);
  EXPECT_FALSE(v.animating);
  // The finishing frame asks for no further one, so a settled transition doesn't keep the window
  // redrawing.
  EXPECT_FALSE(h.last().repaint_requested);
}

}  // namespace
}  // namespace orvik
