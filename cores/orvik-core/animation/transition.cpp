/*
 * Derives each value from a stored start time, endpoints and duration instead of adding a step per
 * frame, so the result follows the clock and not the frame rate. animate_value loads the state,
 * step_transition decides between jumping, continuing and retargeting, and evaluate_transition
 * turns elapsed time into an eased value. The new state is then written back for the next frame.
 */
#include "orvik-core/animation/transition.h"

#include <cmath>

#include "orvik-core/host/context.h"

namespace orvik {

namespace {

// Progress this close to 1 counts as finished, so the last value is exactly the target.
constexpr double kDone = 1.0 - 1.0 / 33554432.0;  // 1 - 2^-25

}  // namespace

float apply_easing(EasingCurve curve, float t) {
  switch (curve) {
    case EasingCurve::Linear:
      return t;
    case EasingCurve::EaseOutCubic: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    default:
      return t * t * (3.0f - 2.0f * t);
  }
}

TransitionValue evaluate_transition(const TransitionState& s, double now) {
  float d = s.duration;
  if (s.scale_by_distance) {
    const float distance = std::fabs(s.to - s.from);
    d = s.duration * (distance < 1.0f ? distance : 1.0f);
  }
  // Also keeps the division below from dividing by zero.
  if (s.from == s.to || d == 0.0f) return {false, s.to};
  double p = (now - s.start_time) / static_cast<double>(d);
  // Written as a negation so that NaN progress becomes 0 too.
  if (!(p > 0.0)) p = 0.0;
  if (p > 1.0) p = 1.0;
  // From this point on, progress would round to 1.0f as a float anyway.
  if (p >= kDone) return {false, s.to};
  float t = static_cast<float>(p);
  if (!std::isfinite(t)) t = 0.0f;
  const float e = apply_easing(s.curve, t);
  return {true, s.from * (1.0f - e) + s.to * e};
}

TransitionValue step_transition(TransitionState& state, bool has_state, double now, EasingCurve curve,
                                bool reduce_motion, bool scale_by_distance, float duration, float target) {
  // A NaN target would never equal the stored one and would restart the transition on each call.
  if (!std::isfinite(target)) target = 0.0f;
  if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
  if (!std::isfinite(now)) now = 0.0;
  if (!has_state) state = TransitionState{now, target, target, duration, curve, scale_by_distance};

  if (duration == 0.0f || reduce_motion || state.start_time > now) {
    // With from equal to to, later calls rest at the target.
    state = TransitionState{now, target, target, duration, curve, scale_by_distance};
    return {false, target};
  }
  if (state.to == target && state.duration == duration && state.curve == curve &&
      state.scale_by_distance == scale_by_distance) {
    return evaluate_transition(state, now);
  }
  // Must be read before the state is overwritten; the new run starts here, so the value doesn't
  // skip.
  const float current = evaluate_transition(state, now).value;
  state = TransitionState{now, current, target, duration, curve, scale_by_distance};
  return evaluate_transition(state, now);
}

Id transition_state_id(Id id) {
  static const Id base = Id::from_text("orvik-transition");
  return base.with(id);
}

TransitionValue animate_value(EasingCurve curve, Context& ctx, Id id, bool reduce_motion, bool scale_by_distance,
                              float duration, float target) {
  const Id key = transition_state_id(id);
  Memory& memory = ctx.memory();
  const std::optional<TransitionState> stored = memory.get_temp<TransitionState>(key);
  TransitionState state = stored.value_or(TransitionState{});
  const TransitionValue result = step_transition(state, stored.has_value(), ctx.input().time(), curve, reduce_motion,
                                                 scale_by_distance, duration, target);
  // Stored even at rest, so a later target change has a value to start from.
  memory.insert_temp<TransitionState>(key, state);
  if (result.animating) ctx.request_repaint();
  return result;
}

}  // namespace orvik
