/*
 * Measures, allocates, reports and paints push buttons, and supplies the sizes, colours and key
 * handling that other controls reuse. show_button first builds a ButtonLayout, since the width
 * depends on the measured label and hint. It then allocates the rectangle, reports the widget,
 * paints and finally removes the keys of an activation. paint_button shares the layout and
 * painting steps but takes its rectangle and state from the caller, so it neither allocates nor
 * reports anything.
 */
#include "orvik-core/components/button/button.h"

#include <cmath>

#include "orvik-core/animation/transition.h"
#include "orvik-core/host/icon_bridge.h"

namespace orvik {

ButtonMetrics button_metrics(ButtonSize size, bool comfortable) {
  switch (size) {
    case ButtonSize::Auto:
      // The compact Auto row differs from Small only in its icon, 14.5 instead of 14.
      return comfortable ? button_metrics(ButtonSize::Medium, true) : ButtonMetrics{24.0f, 12.0f, 14.5f, 9.0f, 5};
    case ButtonSize::Small: return {24.0f, 12.0f, 14.0f, 9.0f, 5};
    case ButtonSize::Medium: return {28.0f, 13.0f, 16.0f, 12.0f, 5};
    case ButtonSize::Large: return {34.0f, 13.5f, 17.0f, 15.0f, 6};
  }
  // Reached only for a value outside the enum, which is treated as Auto. The recursion ends there,
  // because the Auto case returns from inside the switch.
  return button_metrics(ButtonSize::Auto, comfortable);
}

// The result is NaN only when both inputs are. For example, (28, NaN) gives 28 and (NaN, 3) gives
// 3.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return a < b ? b : a;
}

Color32 status_tone_color(const OrvikTheme& theme, StatusTone tone) {
  switch (tone) {
    case StatusTone::Accent: return theme.accent;
    case StatusTone::Success: return theme.success;
    case StatusTone::Warning: return theme.warning;
    case StatusTone::Danger: return theme.danger;
    case StatusTone::Neutral:
    case StatusTone::None: break;
  }
  return theme.text_muted;
}

ControlState control_state(Ui& ui, const Response& response, const OrvikTheme& theme) {
  // Keyboard focus lights a control just as the pointer does, so tabbing onto a button also fades
  // in its hover fill.
  const bool lit = ui.is_enabled() && (response.hovered || response.has_focus);
  ControlState state;
  // The transition is stored under an id derived from the control's own, so each control fades
  // separately. The id has to stay the same between passes for a fade to continue.
  state.hover = animate_value(EasingCurve::EaseOutCubic, ui.ctx(), response.id.with("hover"), theme.reduce_motion, true,
                              kHoverTransition, lit ? 1.0f : 0.0f)
                    .value;
  state.pressed = ui.is_enabled() && response.is_pointer_button_down_on;
  state.focused = response.has_focus;
  return state;
}

Color32 control_background(const OrvikTheme& theme, const ButtonPalette& palette, const ControlState& state) {
  // The press shade starts from the full hover fill, so a press in the middle of a fade shows the
  // same colour as one after it.
  if (state.pressed) return shade_color(palette.hover_fill, theme.dark, 0.08f);
  return mix_colors(palette.fill, palette.hover_fill, state.hover);
}

void paint_control_focus_ring(const Painter& painter, const Rect& rect, uint8_t corner_radius,
                              const OrvikTheme& theme, ButtonVariant variant) {
  // On the filled accent and danger buttons an accent ring would vanish.
  const bool filled = variant == ButtonVariant::Primary || variant == ButtonVariant::Danger;
  // Shrinking by 0.75 and stroking 1.5 inward puts the ring between 0.75 and 2.25 points inside
  // the control's edge.
  painter.rect_stroke(rect.shrink(0.75f), CornerRadius::same(corner_radius),
                      Stroke(1.5f, filled ? theme.text : theme.accent), StrokeKind::Inside);
}

void swallow_activation_keys(Ui& ui, const Response& response) {
  // A click on a control without keyboard focus leaves the keys alone, since they were not meant
  // for it.
  if (!response.has_focus || !response.clicked) return;
  ui.ctx().input().remove_events([](const InputEvent& e) {
    // Key releases and presses with a modifier stay in the input, so Ctrl+Enter can still reach a
    // shortcut handler.
    return e.kind == InputEvent::Kind::Key && e.pressed && (e.key == Key::Enter || e.key == Key::Space) &&
           e.modifiers.is_none();
  });
}

// Replaces the key at the end of the formatted combination with its symbol and keeps the modifiers
// in front. A text ending in "Down" for the down arrow would lose those four letters and gain "↓".
// If the text ends in neither known spelling of the key, it is returned unchanged.
std::string format_shortcut_label(const Context&, const KeyboardShortcut& shortcut) {
  std::string text = quillon::format_key_combination(shortcut.modifiers, shortcut.key);
  const std::string_view name = quillon::key_name(shortcut.key);
  const std::string_view symbol_or_name = quillon::key_symbol_or_name(shortcut.key);
  std::string_view symbol = symbol_or_name;
  switch (shortcut.key) {
    case Key::ArrowDown: symbol = "↓"; break;
    case Key::ArrowLeft: symbol = "←"; break;
    case Key::ArrowRight: symbol = "→"; break;
    case Key::ArrowUp: symbol = "↑"; break;
    default: break;
  }
  if (symbol == name) return text;
  auto ends_with = [&](std::string_view ending) {
    // An empty ending would match any text and append the symbol without removing anything, so it
    // is refused.
    return !ending.empty() && text.size() >= ending.size() &&
           std::string_view(text).substr(text.size() - ending.size()) == ending;
  };
  std::string_view ending;
  if (ends_with(name)) ending = name;
  else if (ends_with(symbol_or_name)) ending = symbol_or_name;
  else return text;
  text.resize(text.size() - ending.size());
  text += symbol;
  return text;
}

namespace {

// The label's family: the region's override font, else the button text
// style's family, else the proportional one.
std::string label_family(const Style& style) {
  // Only the family is taken from these fonts. The point size comes from the button's size row.
  if (style.override_font_id) return style.override_font_id->family;
  auto it = style.text_styles.find(TextStyle::Button);
  if (it != style.text_styles.end()) return it->second.family;
  return "proportional";
}

}  // namespace

namespace {

// Everything measured before the button is allocated.
struct ButtonLayout {
  OrvikTheme theme;
  ButtonMetrics metrics;
  ButtonPalette palette;
  Color32 text_color;
  std::shared_ptr<const Galley> label;
  std::shared_ptr<const Galley> hint;  // null without a shortcut
  // Includes 12 points of gap besides the hint's own width.
  float shortcut_part = 0.0f;
  // Advance for one icon, used for both the leading and the trailing one.
  float icon_step = 0.0f;
  float trailing_part = 0.0f;
  float content = 0.0f;
  bool has_icon = false, has_trailing = false, has_dot = false;
};

// Works on a const Ui and allocates nothing, which lets show_button call it before it has a
// rectangle and paint_button with one it was given.
ButtonLayout layout_button(const Ui& ui, const Button& b) {
  ButtonLayout l;
  l.theme = resolve_theme(ui);
  l.metrics = button_metrics(b.size, l.theme.comfortable);
  l.palette = button_palette(l.theme, b.variant, b.selected);
  const bool keeps_own_text = b.variant == ButtonVariant::Secondary || b.variant == ButtonVariant::Ghost ||
                              b.variant == ButtonVariant::DangerSoft;
  // In a disabled region Primary and Danger switch to the muted text, while the other three
  // variants keep their palette's text colour.
  l.text_color = ui.is_enabled() || keeps_own_text ? l.palette.text : l.theme.text_muted;

  const Painter& painter = ui.painter();
  l.label = painter.layout(b.label, FontId{l.metrics.font_size, label_family(*ui.style())}, l.text_color);
  if (b.shortcut) {
    l.hint = painter.layout(format_shortcut_label(ui.ctx(), *b.shortcut), FontId{11.0f, "proportional"}, l.text_color);
    l.shortcut_part = l.hint->size.x + 12.0f;
  }
  l.has_icon = b.icon < IconId::None;
  l.has_trailing = b.trailing_icon < IconId::None;
  l.has_dot = b.dot != StatusTone::None;
  // The gap of 6 exists only beside a label. A Medium icon takes 22 with one and 16 alone.
  l.icon_step = b.label.empty() ? l.metrics.icon_size : l.metrics.icon_size + 6.0f;
  const float leading_part = l.has_icon ? l.icon_step : 0.0f;
  l.trailing_part = l.has_trailing ? l.icon_step : 0.0f;
  const float dot_part = l.has_dot ? 13.0f : 0.0f;
  // A Medium button with a dot and an icon but no label has 13 + 16 = 29 of content, and
  // show_button adds 12 of padding on each side to make 53.
  l.content = l.label->size.x + dot_part + leading_part + l.shortcut_part + l.trailing_part;
  return l;
}

void paint_button_layout(Ui& ui, const Rect& rect, const Button& b, const ButtonLayout& l, const ControlState& state) {
  const OrvikTheme& theme = l.theme;
  const ButtonMetrics& m = l.metrics;
  const Color32 text_color = l.text_color;
  const Color32 background = control_background(theme, l.palette, state);
  const Painter painter = ui.painter().with_clip_rect(rect);
  const CornerRadius radius = CornerRadius::same(m.corner_radius);

  // A fully transparent background, such as Ghost at rest, skips both the shadow and the fill.
  if (background.a != 0) {
    const bool casts_shadow = b.variant == ButtonVariant::Primary || b.variant == ButtonVariant::Secondary ||
                              b.variant == ButtonVariant::Danger;
    if (ui.is_enabled() && casts_shadow && rect.width() > 1.0f && rect.height() > 1.0f) {
      const Shadow shadow = theme.dark ? Shadow{{0.0f, 1.0f}, 4.0f, 0.0f, Color32::from_black_alpha(64)}
                                       : Shadow{{0.0f, 1.0f}, 3.0f, 0.0f, Color32::from_black_alpha(13)};
      painter.shadow(rect, radius, shadow);
    }
    painter.rect_filled(rect, radius, background);
  }

  // A full-width button with something on its right starts at the left padding. Otherwise the
  // content is centred but never starts before that padding. In a rectangle from 0 to 100 with
  // padding 12, content of 40 starts at 30, while content of 90 would start at 5 and is moved to
  // 12.
  float x = (b.full_width && (b.shortcut || l.has_trailing))
                ? rect.left() + m.padding
                : max_ignoring_nan(rect.left() + m.padding, rect.center().x - l.content / 2.0f);
  const float cy = rect.center().y;

  if (l.has_dot) {
    const bool filled = b.variant == ButtonVariant::Primary || b.variant == ButtonVariant::Danger;
    // The centre at 3.5 with radius 3.2 leaves about 6 points before the next part, out of the 13
    // reserved. A filled variant ignores the tone and uses the text colour.
    painter.circle_filled({x + 3.5f, cy}, 3.2f, filled ? text_color : status_tone_color(theme, b.dot));
    x += 13.0f;
  }
  if (l.has_icon) {
    paint_icon(b.icon, painter, Rect::from_min_size({x, cy - m.icon_size / 2.0f}, Vec2::splat(m.icon_size)),
               text_color);
    x += l.icon_step;
  }
  if (!b.label.empty()) {
    // An overlong label is cut off at its room, never wrapped or shortened.
    const float r = rect.right() - m.padding - l.trailing_part - l.shortcut_part;
    // When the parts on the right leave no room, the limit falls back to x, so the clip rectangle
    // becomes empty instead of inverted.
    const float limit = std::max(x, r);
    const Painter label_painter = painter.with_clip_rect(Rect({x, rect.top()}, {limit, rect.bottom()}));
    label_painter.galley({x, cy - l.label->size.y / 2.0f}, l.label, text_color);
    x += std::min(l.content, limit - x);
  }
  float hint_right = rect.right() - m.padding;
  if (l.has_trailing) {
    float centre = rect.right() - m.padding - m.icon_size / 2.0f;
    // In a button that is not full width, the icon moves right instead of covering what was
    // already laid down up to x.
    if (!b.full_width) centre = std::max(centre, x + m.icon_size / 2.0f);
    const Rect square = Rect::from_center_size({centre, cy}, Vec2::splat(m.icon_size));
    paint_icon(b.trailing_icon, painter, square, text_color);
    hint_right = square.left() - 6.0f;
  }
  if (l.hint) {
    // The hint sits against the right side but keeps at least 6 points from x, so in a tight
    // rectangle it runs into the clip edge and not over the label.
    const Vec2 pos(std::max(x + 6.0f, hint_right - l.hint->size.x), cy - l.hint->size.y / 2.0f);
    painter.galley(pos, l.hint, text_color.gamma_multiply(0.72f));
  }
  if (state.focused) paint_control_focus_ring(painter, rect, m.corner_radius, theme, b.variant);
}

}  // namespace

Response show_button(Ui& ui, const Button& b) {
  const ButtonLayout l = layout_button(ui, b);
  const float height = l.metrics.height;
  // A button is at least as wide as it is high. Full width takes the available room and ignores
  // min_width, and a NaN min_width drops out of the comparison.
  const float width =
      b.full_width ? max_ignoring_nan(height, ui.available_width())
                   : max_ignoring_nan(max_ignoring_nan(height, b.min_width), l.content + 2.0f * l.metrics.padding);
  auto [rect, response] = ui.allocate_exact_size({width, height}, b.sense);

  WidgetInfo info;
  info.role = WidgetRole::Button;
  info.enabled = ui.is_enabled();
  info.label = std::string(b.label);
  // Left unset for an unselected button, so the report carries no selection state at all instead
  // of a false one.
  if (b.selected) info.selected = true;
  response.widget_info(std::move(info));

  // control_state is called only for a visible button, so the hover transition is not updated
  // while the button is out of view.
  if (ui.is_rect_visible(rect)) paint_button_layout(ui, rect, b, l, control_state(ui, response, l.theme));

  // Comes after painting and also runs for a button that is out of view. The response is not
  // changed, so the caller still sees the click.
  swallow_activation_keys(ui, response);
  return response;
}

void paint_button(Ui& ui, const Rect& rect, const Button& button, const ControlState& state) {
  ControlState s = state;
  // Clears only the hover and press looks. A focused state passed in still gets its ring in a
  // disabled region.
  if (!ui.is_enabled()) s.hover = 0.0f, s.pressed = false;
  paint_button_layout(ui, rect, button, layout_button(ui, button), s);
}

Response add_button(const Button& button, Ui& ui) { return show_button(ui, button); }

}  // namespace orvik
