/*
 * Turns a size choice into a box, icon and corner radius, then lays out, reports and paints the
 * button from those numbers. Interaction and painting are separate: show_icon_button gets the
 * response and control state and hands them to paint_icon_button, which can also be called alone
 * with a made-up state. Both look up the metrics from the same theme, so the box that is allocated
 * matches the one that is painted.
 */
#include "orvik-core/components/icon_button/icon_button.h"

#include <algorithm>

#include "orvik-core/host/icon_bridge.h"

namespace orvik {

// Auto takes the Medium row in a comfortable theme and a compact row of its own otherwise. A value
// outside the enum is treated as Auto, so the recursion ends after at most two further calls. The
// radius follows the box height: 34 gives 7, while 28 or the 26 of Wide gives 6.
IconButtonMetrics icon_button_metrics(IconButtonSize size, bool comfortable) {
  Vec2 box;
  float icon = 16.0f;
  switch (size) {
    case IconButtonSize::Auto:
      return comfortable ? icon_button_metrics(IconButtonSize::Medium, true)
                         : IconButtonMetrics{{24.0f, 24.0f}, 14.5f, 6};
    case IconButtonSize::Small: box = {24.0f, 24.0f}, icon = 14.0f; break;
    case IconButtonSize::Medium: box = {28.0f, 28.0f}, icon = 16.0f; break;
    case IconButtonSize::Wide: box = {30.0f, 26.0f}, icon = 15.5f; break;
    case IconButtonSize::Large: box = {34.0f, 34.0f}, icon = 16.5f; break;
    default: return icon_button_metrics(IconButtonSize::Auto, comfortable);
  }
  return {box, icon, static_cast<uint8_t>(box.y >= 32.0f ? 7 : 6)};
}

Response show_icon_button(Ui& ui, const IconButton& b) {
  const OrvikTheme theme = resolve_theme(ui);
  const IconButtonMetrics m = icon_button_metrics(b.size, theme.comfortable);
  auto [rect, response] = ui.allocate_exact_size(m.size, Sense::click_and_focus());

  WidgetInfo info;
  info.role = WidgetRole::Button;
  info.enabled = ui.is_enabled();
  info.label = std::string(b.tooltip);
  if (b.selected) info.selected = true;
  response.widget_info(std::move(info));

  // The room is taken and the widget reported even when the button is scrolled out of view; just
  // the painting is skipped.
  if (ui.is_rect_visible(rect)) paint_icon_button(ui, rect, b, control_state(ui, response, theme));

  if (!b.tooltip.empty()) response.on_hover_text(b.tooltip);
  return response;
}

void paint_icon_button(Ui& ui, const Rect& rect, const IconButton& b, const ControlState& given) {
  const OrvikTheme theme = resolve_theme(ui);
  const IconButtonMetrics m = icon_button_metrics(b.size, theme.comfortable);
  ControlState state = given;
  // A disabled button ignores the hover and press it was given, but a focus flag in the given
  // state is kept.
  if (!ui.is_enabled()) state.hover = 0.0f, state.pressed = false;
  const ButtonPalette palette = button_palette(theme, b.variant, b.selected);
  // A quiet ghost icon brightens from the muted to the full text colour.
  const Color32 icon_color = b.variant == ButtonVariant::Ghost && !b.selected
                                 ? mix_colors(theme.text_muted, theme.text, state.hover)
                                 : palette.text;
  const Color32 background = control_background(theme, palette, state);
  const Painter painter = ui.painter().with_clip_rect(rect);
  if (background.a != 0) painter.rect_filled(rect, CornerRadius::same(m.corner_radius), background);

  const Rect square = Rect::from_center_size(rect.center(), Vec2::splat(m.icon_size));
  paint_icon(b.icon, painter, square, icon_color);
  // The limit matters when the caller's rectangle is tight: a 14-point icon in a 20-point box ends
  // at 17, so the dot would sit at 17.5 and is pulled back to 16.
  if (b.dot != StatusTone::None) {
    // Kept at least 4 points inside the corner, on a ring of the surface colour.
    const Vec2 centre(std::min(rect.right() - 4.0f, square.right() + 0.5f),
                      std::max(rect.top() + 4.0f, square.top() + 0.5f));
    painter.circle_filled(centre, 4.0f, theme.surface);
    painter.circle_filled(centre, 2.75f, status_tone_color(theme, b.dot));
  }
  if (state.focused) paint_control_focus_ring(painter, rect, m.corner_radius, theme, b.variant);
}

Response add_icon_button(const IconButton& button, Ui& ui) { return show_icon_button(ui, button); }

}  // namespace orvik
