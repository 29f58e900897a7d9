/*
 * Draws a window's bottom bar and drop overlay, and times messages that should disappear.
 * show_status_bar fixes the panel's rectangle, paints its background, has paint_status_row fill
 * it, and then shrinks the parent's height so that later content stays above. The row is divided
 * from right to left: the summary claims its width first, and the message gets what remains.
 * status_timeout works apart from the painting: its caller keeps the state and decides what to do
 * once it returns true.
 */
#include "orvik-core/components/status_bar/status_bar.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/components/window_chrome/window_chrome.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/gradient.h"

namespace orvik {
namespace {

constexpr float kRightFontSize = 11.0f;
constexpr float kMessageFontSize = 11.5f;
// Gives a pill 21 high, which leaves 4 points above and below it in a 29-point bar.
constexpr float kPillHalfHeight = 10.5f;

bool toned(StatusTone tone) {
  return tone == StatusTone::Accent || tone == StatusTone::Success || tone == StatusTone::Warning ||
         tone == StatusTone::Danger;
}

// `c` with its colour kept and its alpha set to `alpha` (unmultiplied).
Color32 with_alpha(Color32 c, uint8_t alpha) {
  // The channels are taken out of their premultiplied form first; swapping the alpha alone would
  // leave them scaled by the old one.
  const auto u = c.to_unmultiplied();
  return Color32::from_rgba_unmultiplied(u.r, u.g, u.b, alpha);
}

}  // namespace

StatusToneLook status_tone_look(const OrvikTheme& theme, StatusTone tone) {
  const bool dark = theme.dark;
  switch (tone) {
    case StatusTone::Accent:
      return {theme.accent_text, mix_colors(theme.text, theme.accent_text, dark ? 0.35f : 0.65f), IconId::Info};
    case StatusTone::Success:
      return {theme.success, mix_colors(theme.text, theme.success, dark ? 0.32f : 0.62f), IconId::CheckCircle};
    case StatusTone::Warning:
      return {theme.warning, mix_colors(theme.text, theme.warning, dark ? 0.38f : 0.68f), IconId::Warning};
    case StatusTone::Danger:
      return {theme.danger, mix_colors(theme.text, theme.danger, dark ? 0.36f : 0.72f), IconId::AlertCircle};
    // Also catches values outside the enum, so a look is returned for whatever number was cast to
    // StatusTone.
    default:
      return {theme.text_muted, mix_colors(theme.text, theme.text_muted, 0.35f), IconId::None};
  }
}

std::string status_right_text(const StatusBarModel& model) {
  // A right_text that is present but empty still wins, which hides the segments.
  if (model.right_text) return std::string(*model.right_text);
  std::string out;
  for (size_t i = 0; i < model.right_segments.size(); ++i) {
    if (i > 0) out += " \u00B7 ";
    out += model.right_segments[i];
  }
  return out;
}

void paint_status_row(const StatusBarModel& model, Ui& panel, const OrvikTheme& theme) {
  // The height shrinks with a panel lower than the bar, and a negative available width becomes 0.
  const Vec2 size(std::max(panel.available_width(), 0.0f), std::min(panel.available_height(), kStatusBarHeight));
  auto [row, response] = panel.allocate_exact_size(size, Sense::hover());
  WidgetInfo info;
  info.role = WidgetRole::Label;
  // The widget carries the whole message even when the painted text is shortened further down.
  info.label = std::string(model.message);
  response.widget_info(std::move(info));
  // Space and widget info are already registered here, so a hidden row loses only its painting and
  // its tooltips.
  if (!panel.is_rect_visible(row)) return;
  const float x0 = row.min.x, x1 = row.max.x, cy = row.center().y;
  const Fonts& fonts = panel.painter().fonts();
  const Painter& painter = panel.painter();

  // Right-hand summary: at most half the row, then a gap of up to 8.
  const std::string right = status_right_text(model);
  const FontId mono{kRightFontSize, kMonospaceFamily};
  const float w = right.empty() ? 0.0f : fonts.text_width(right, mono);
  // In a row 774 wide, a summary of 500 gets h = 387 and g = 8. In a row 10 wide it gets h = 5 and
  // g = 5, so l below lands exactly on x0 and never to the left of it. With no summary both are 0
  // and the message may use the full row.
  const float h = std::min(std::max(x1 - x0, 0.0f) * 0.5f, w);
  const float g = h > 0.0f ? std::min(x1 - x0 - h, 8.0f) : 0.0f;
  if (h > 0.0f) {
    UiBuilder b;
    b.id = model.id.with("performance");
    b.max_rect = Rect({x1 - h, row.min.y}, {x1, row.max.y});
    b.clip_rect = *b.max_rect;
    panel.scope(b, [&](Ui& area) {
      auto galley = fonts.layout(right, mono, theme.text_muted, TextWrap::elide(h));
      // Text that fits has h equal to its own width, so starting at x1 - h makes it end at the
      // row's right edge.
      const Rect r = Rect::from_min_size({x1 - h, cy - galley->size.y / 2.0f}, galley->size);
      WidgetInfo label;
      label.role = WidgetRole::Label;
      label.label = right;
      area.allocate_rect(r, Sense::hover()).widget_info(std::move(label));
      area.painter().galley(r.min, galley, theme.text_muted);
    });
  }
  const float l = x1 - h - g;

  // Unknown values are folded into Neutral once, so the branches below need only compare against
  // Neutral.
  const StatusTone tone = toned(model.tone) ? model.tone : StatusTone::Neutral;
  const StatusToneLook look = status_tone_look(theme, tone);
  float x = 0.0f, limit = 0.0f;
  if (tone == StatusTone::Neutral) {
    x = x0 + 14.0f;
    limit = l;
    painter.circle_filled({x0 + 3.5f, cy}, 3.2f, theme.text_muted);
  } else {
    x = x0 + 26.0f;
    // The 26 before the text leaves room for the icon, which covers 6.5 to 19.5; the 8 taken from
    // the limit is the pill's right padding.
    limit = l - 8.0f;
  }
  const float avail = std::max(limit - x, 0.0f);
  const FontId font{kMessageFontSize, kProportionalFamily};
  const float message_width = fonts.text_width(model.message, font);

  if (tone != StatusTone::Neutral) {
    // A message 100 wide with ample room gives 8 + 100 + 26 = 134. The second bound stops the pill
    // at l, before the summary's gap.
    const float pill = std::min(8.0f + std::min(avail, message_width) + 26.0f, std::max(l - x0, 0.0f));
    // The icon reaches 19.5 from the left edge, so a pill of 20 or less is dropped together with
    // its icon.
    if (pill > 20.0f) {
      const Rect r({x0, cy - kPillHalfHeight}, {x0 + pill, cy + kPillHalfHeight});
      painter.rect_filled(r, CornerRadius::same(6), look.base.gamma_multiply(theme.dark ? 0.14f : 0.11f));
      painter.rect_stroke(r, CornerRadius::same(6), Stroke(1.0f, look.base.gamma_multiply(theme.dark ? 0.36f : 0.32f)),
                          StrokeKind::Inside);
      paint_icon(look.icon, painter, Rect::from_center_size({x0 + 13.0f, cy}, {13.0f, 13.0f}), look.base);
    }
  }

  if (avail > 4.0f) {
    auto galley = fonts.layout(model.message, font, look.text, TextWrap::elide(avail));
    const Painter clipped = painter.with_clip_rect(Rect({x, row.min.y}, {limit, row.max.y}));
    clipped.galley({x, cy - galley->size.y / 2.0f}, galley, look.text);
  }

  // A detail brings up the tooltip whether or not the message was cut. Without one, the tooltip
  // appears only when the text is over half a point too wide, a margin that absorbs rounding.
  if (model.detail) {
    response.on_hover_text(std::string(model.message) + "\n" + std::string(*model.detail));
  } else if (message_width > avail + 0.5f) {
    response.on_hover_text(model.message);
  }
}

Response show_status_bar(Ui& parent, const StatusBarModel& model) {
  const OrvikTheme theme = resolve_theme(parent);
  const WindowState window = read_window_state(parent.ctx());
  // Rounding is applied only when the model asks for it and the window is neither maximized nor
  // fullscreen.
  const uint8_t r =
      model.window_corners && !window.maximized && !window.fullscreen ? static_cast<uint8_t>(kWindowCornerRadius) : 0;
  const CornerRadius radius{0, 0, r, r};

  const Rect space = parent.available_rect();
  // A parent with unbounded height has no bottom edge to sit on, so the screen's is used.
  const float bottom = std::isfinite(space.max.y) ? space.max.y : parent.ctx().screen_rect().max.y;
  const Rect panel_rect({space.min.x, bottom - kStatusBarHeight}, {space.max.x, bottom});
  parent.painter().rect_filled(panel_rect, radius, theme.surface);

  UiBuilder b;
  b.id = model.id;
  b.max_rect = Rect({panel_rect.min.x + 14.0f, panel_rect.min.y}, {panel_rect.max.x - 12.0f, panel_rect.max.y});
  b.clip_rect = panel_rect;
  b.layout = Layout::left_to_right(Align::Center);
  // A panel outside the parent's flow: accounting for it would move the
  // parent's cursor to the window's bottom.
  Ui panel = parent.new_child(b);
  paint_status_row(model, panel, theme);
  // Drawn after the background and the row, so neither covers the hairline.
  parent.painter().line_segment(panel_rect.left_top(), panel_rect.right_top(), Stroke(1.0f, theme.border));

  // The rest of the parent's layout stays above the bar.
  parent.set_max_height(std::max(panel_rect.min.y - parent.max_rect().min.y, 0.0f));
  return parent.ctx().interact(parent.clip_rect(), model.id.with("panel"), panel_rect, Sense::hover(),
                               parent.layer_id(), parent.is_enabled());
}

bool status_timeout(StatusTimeoutState& state, Context& ctx, std::optional<StatusMessage> message) {
  if (!message) {
    state = StatusTimeoutState{};
    return false;
  }
  const double now = ctx.input().time();
  // The state keeps its own strings because the message only holds views. Comparing contents
  // rather than pointers lets a caller rebuild the same text each frame without restarting the
  // count.
  if (!state.text || *state.text != message->text || state.detail != message->detail) {
    state.text = std::string(message->text);
    state.detail = std::string(message->detail);
    state.deadline = now + kStatusMessageSeconds;
  }
  // A message first seen at 10.0 has its deadline at 15.0: at 12.0 a repaint is requested 3
  // seconds ahead, and at 15.0 the result is true. The state is left as it is, so the same message
  // stays expired until it changes or is withdrawn.
  const double remaining = state.deadline - now;
  if (remaining <= 0.0) return true;
  // Without this request an idle window might draw no frame at the deadline, and the message would
  // stay on screen.
  ctx.request_repaint_after(remaining);
  return false;
}

void paint_drop_overlay(const Painter& painter, const Rect& rect, CornerRadius radius, bool dark, Color32 accent,
                        std::string_view text) {
  painter.rect_filled(rect, radius,
                      dark ? Color32::from_rgba_unmultiplied(11, 13, 18, 172)
                           : Color32::from_rgba_unmultiplied(242, 245, 250, 188));
  // Painting order matters: the gradient tints the backdrop, and the border goes over both.
  paint_vertical_gradient(painter, rect, radius, with_alpha(accent, dark ? 28 : 20), with_alpha(accent, dark ? 8 : 6));
  painter.rect_stroke(rect, radius, Stroke(1.0f, with_alpha(accent, dark ? 110 : 130)), StrokeKind::Inside);
  if (text.empty()) return;

  const Color32 ink = dark ? Color32::from_rgb(236, 240, 248) : Color32::from_rgb(24, 28, 36);
  auto galley = painter.layout(text, FontId{15.0f, kProportionalFamily}, ink);
  // Leaves 20 points at each side of the text and 11 above and below it.
  const Rect pill = Rect::from_center_size(rect.center(), galley->size + Vec2(40.0f, 22.0f));
  if (pill.width() > 1.0f && pill.height() > 1.0f) {
    Shadow s;
    s.offset = Vec2(0.0f, dark ? 18.0f : 14.0f);
    s.blur = dark ? 44.0f : 36.0f;
    s.color = Color32::from_black_alpha(dark ? 168 : 36);
    painter.shadow(pill, CornerRadius::same(12), s);
  }
  painter.rect_filled(pill, CornerRadius::same(12),
                      dark ? Color32::from_rgba_unmultiplied(28, 32, 42, 242) : Color32::from_white_alpha(248));
  painter.rect_stroke(pill, CornerRadius::same(12), Stroke(1.0f, with_alpha(accent, dark ? 125 : 145)),
                      StrokeKind::Inside);
  painter.galley(pill.center() - galley->size / 2.0f, galley, ink);
}

}  // namespace orvik
