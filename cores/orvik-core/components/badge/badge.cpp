/*
 * Draws a badge by laying out its text first, allocating that size plus a fixed inset, then
 * painting the tint and the text over it. badge_width uses the same font and inset, so a layout
 * can reserve the width before drawing.
 */
#include "orvik-core/components/badge/badge.h"

namespace orvik {
namespace {

const FontId kBadgeFont{11.0f, "proportional"};
// Totals for both sides: centring the text leaves 7 points left and right, 3 above and below.
const Vec2 kBadgeInset{14.0f, 6.0f};  // around the text

}  // namespace

Color32 badge_tone_color(const OrvikTheme& theme, StatusTone tone) {
  return tone == StatusTone::Accent ? theme.accent_text : status_tone_color(theme, tone);
}

Response show_badge(Ui& ui, const Badge& badge) {
  const OrvikTheme theme = resolve_theme(ui);
  const Color32 color = badge_tone_color(theme, badge.tone);
  const auto text = ui.painter().layout(badge.text, kBadgeFont, color);
  auto [rect, response] = ui.allocate_exact_size(text->size + kBadgeInset, Sense::hover());
  // The text colour at alpha 20 of 255, about 8% opaque.
  const Color32 tint = Color32::from_rgba_unmultiplied(color.r, color.g, color.b, 20);
  // Painted even when clipped away: the painter discards what falls outside.
  ui.painter().rect_filled(rect, CornerRadius::same(6), tint);
  ui.painter().galley(rect.center() - text->size / 2.0f, text, color);
  WidgetInfo info;
  info.role = WidgetRole::Label;
  info.enabled = ui.is_enabled();
  info.label = std::string(badge.text);
  response.widget_info(std::move(info));
  return response;
}

float badge_width(const Ui& ui, std::string_view text) {
  return ui.ctx().fonts().text_width(text, kBadgeFont) + kBadgeInset.x;
}

}  // namespace orvik
