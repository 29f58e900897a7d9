/*
 * Runs and paints an on/off control whose state lives in the caller's boolean. show_switch
 * measures the label, claims a rectangle, applies a click to the boolean, and then reports and
 * paints from the updated value. The knob position and hover strength come from animations keyed
 * by the widget's identifier, while paint_switch draws only from the numbers it is given.
 */
#include "orvik-core/components/switch/switch.h"

#include "orvik-core/animation/transition.h"

namespace orvik {

namespace {
constexpr float kTrackWidth = 32.0f;
constexpr float kTrackHalfHeight = 9.0f;
constexpr float kLabelGap = 8.0f;
}  // namespace

Response show_switch(Ui& ui, const Switch& s) {
  const OrvikTheme theme = resolve_theme(ui);
  const auto label = ui.painter().layout(s.label, FontId{13.0f, "proportional"}, theme.text);
  const bool label_beside = s.inline_label && !s.label.empty();
  const float width = label_beside ? kTrackWidth + kLabelGap + label->size.x : kTrackWidth;
  const float height = theme.comfortable ? 28.0f : 24.0f;
  auto [rect, response] = ui.allocate_exact_size({width, height}, Sense::click_and_focus());

  if (response.clicked) {
    // `s` is const, but `value` is a reference, so the caller's boolean can still change. The flip
    // comes before the widget information and the animation target are built, so both use the new
    // state.
    s.value = !s.value;
    response.mark_changed();
    swallow_activation_keys(ui, response);
  }

  WidgetInfo info;
  info.role = WidgetRole::Checkbox;
  info.enabled = ui.is_enabled();
  info.label = std::string(s.label);
  info.checked = s.value;
  response.widget_info(std::move(info));

  if (ui.is_rect_visible(rect)) {
    Context& ctx = ui.ctx();
    ControlState state;
    const float checked = animate_value(EasingCurve::EaseOutCubic, ctx, response.id.with("checked"),
                                        theme.reduce_motion, true, kSelectionTransition, s.value ? 1.0f : 0.0f)
                              .value;
    state.hover = animate_value(EasingCurve::EaseOutCubic, ctx, response.id.with("hover"), theme.reduce_motion, true,
                                kHoverTransition, response.hovered ? 1.0f : 0.0f)
                      .value;
    // Press and focus are passed on as plain flags; only the knob position and the hover strength
    // are eased.
    state.pressed = response.is_pointer_button_down_on;
    state.focused = response.has_focus;
    paint_switch(ui, rect, s.label, s.inline_label, checked, state);
  }

  if (!s.inline_label && !s.label.empty()) response.on_hover_text(s.label);
  return response;
}

void paint_switch(Ui& ui, const Rect& rect, std::string_view label_text, bool inline_label, float c,
                  const ControlState& state) {
  const OrvikTheme theme = resolve_theme(ui);
  const Painter& painter = ui.painter();
  const float k = theme.dark ? 0.72f : 0.85f;
  const Color32 track_color = mix_colors(mix_colors(theme.surface, theme.border, k), theme.accent, c);
  const float cy = rect.center().y;
  const Rect track({rect.left(), cy - kTrackHalfHeight}, {rect.left() + kTrackWidth, cy + kTrackHalfHeight});
  painter.rect_filled(track, CornerRadius::same(9), track_color);
  if (state.hover > 0.0f) {
    painter.rect_stroke(track.expand(1.0f), CornerRadius::same(10),
                        Stroke(1.0f, theme.accent.linear_multiply(0.35f * state.hover)), StrokeKind::Outside);
  }
  const float knob_radius = state.pressed ? 6.0f : 7.0f;
  // Each end position keeps the knob centre 9, half the track's height, from the track's end. The
  // travel is therefore 32 - 18 = 14, and `c` = 0.5 puts the knob at left + 16.
  const Vec2 knob((1.0f - c) * (track.left() + 9.0f) + c * (track.right() - 9.0f), cy);
  painter.circle_filled(knob + Vec2(0.0f, 0.5f), knob_radius, Color32::from_black_alpha(30));
  painter.circle_filled(knob, knob_radius, Color32::white());
  if (inline_label) {
    const auto label = painter.layout(label_text, FontId{13.0f, "proportional"}, theme.text);
    // 40 is kTrackWidth + kLabelGap, the space show_switch reserves before the label. It has to
    // change together with those constants.
    painter.galley({rect.left() + 40.0f, cy - label->size.y / 2.0f}, label, theme.text);
  }
  if (state.focused) {
    painter.rect_stroke(track.expand(3.0f), CornerRadius::same(12), Stroke(1.5f, theme.accent), StrokeKind::Outside);
  }
}

}  // namespace orvik
