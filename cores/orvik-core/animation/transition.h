#pragma once
// Eased value transitions for hover, focus and selection: a value moves
// toward a target over a short time, its state kept in the window's
// temporary memory under "orvik-transition" and the caller's identifier.
// GUI thread only.
#include <cstdint>

#include "orvik-core/host/id.h"

namespace orvik {

class Context;

// The kit's durations (seconds, before scaling by distance): hover, the focus
// ring of text inputs, and selection.
inline constexpr float kHoverTransition = 0.10f;
inline constexpr float kFocusTransition = 0.14f;
inline constexpr float kSelectionTransition = 0.16f;

enum class EasingCurve : uint8_t { Linear = 0, EaseOutCubic = 1, SmoothStep = 2 };

struct TransitionState {
  double start_time = 0.0;  // input time when the current animation started
  float from = 0.0f;        // value at start_time
  float to = 0.0f;          // target
  float duration = 0.0f;    // as requested, before scaling by distance
  EasingCurve curve = EasingCurve::EaseOutCubic;
  bool scale_by_distance = false;
  bool operator==(const TransitionState&) const = default;
};

struct TransitionValue {
  bool animating = false;  // still moving: a repaint was requested
  float value = 0.0f;
};

// The curve at t in 0..1; any curve byte other than Linear and EaseOutCubic
// is a smooth step.
float apply_easing(EasingCurve curve, float t);

// A state's value at `now`.
TransitionValue evaluate_transition(const TransitionState& state, double now);

// One step of a transition without the window: `state` is the stored state
// (ignored when `has_state` is false, on the first call) and is replaced by
// the new one.
TransitionValue step_transition(TransitionState& state, bool has_state, double now, EasingCurve curve,
                                bool reduce_motion, bool scale_by_distance, float duration, float target);

// Eases toward `target` and asks for a repaint while the value moves. A new
// transition starts at its target; with reduce_motion, a zero or negative
// duration, or a clock that went back, the value jumps.
TransitionValue animate_value(EasingCurve curve, Context& ctx, Id id, bool reduce_motion, bool scale_by_distance,
                              float duration, float target);

// Where the state of transition `id` is kept.
Id transition_state_id(Id id);

}  // namespace orvik
