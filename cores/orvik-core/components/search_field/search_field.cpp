/*
 * Shows a single-line search field each frame and edits the caller's buffer in place. Escape is
 * handled first, then the space is divided between icon, text and clear button or hint badge, and
 * the editor runs in its share. The frame is painted last, because it needs the final focus state,
 * but into slots reserved before the editor so that it lies beneath the text. The parts' ids
 * derive from one field id, and focus belongs to the input's id, whichever part was clicked.
 */
#include "orvik-core/components/search_field/search_field.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/animation/transition.h"
#include "orvik-core/components/fields/text_editor.h"
#include "orvik-core/host/icon_bridge.h"

namespace orvik {

namespace {

// Shared by the measuring and the painting of the hint, so the room kept free in the field fits
// the badge that is drawn.
constexpr float kHintFontSize = 10.5f;

float hint_width(const Painter& painter, const OrvikTheme& theme, std::string_view hint) {
  return painter.layout(hint, FontId{kHintFontSize, "proportional"}, theme.text_muted)->size.x;
}

}  // namespace

void clear_search_text(Ui& ui, Id input, std::string& buffer) { clear_editor_text(ui.ctx(), input, buffer); }

FieldFrameSlots FieldFrameSlots::reserve(const Painter& painter) {
  // The slots are reserved from bottom to top, so this order decides what covers what however late
  // they are filled. The halo and the sheen may stay unfilled.
  FieldFrameSlots s;
  s.halo = painter.add_slot();
  s.background = painter.add_slot();
  s.sheen = painter.add_slot();
  s.border = painter.add_slot();
  return s;
}

SearchFieldResult show_search_field(Ui& ui, const SearchField& field) {
  Context& ctx = ui.ctx();
  const OrvikTheme theme = resolve_theme(ui);
  const FieldMetrics metrics = field_metrics(field.size, theme.comfortable);
  const Id f = ui.id().with(field.id);
  const Id input = f.with("input");
  const bool enabled = ui.is_enabled();

  const float width = field_width(field.width.value_or(280.0f), ui.available_width(), 72.0f);

  // Escape and the input method, before the editor sees the keys.
  SearchFieldResult out;
  switch (take_field_escape(ui, input)) {
    case FieldEscape::Composing: ctx.request_focus(input); break;  // the field keeps the keyboard
    case FieldEscape::Pressed:
      // Escape works in two steps: with text it empties the field and keeps the focus, and on an
      // empty field it gives the focus up.
      if (!field.buffer.empty()) {
        clear_search_text(ui, input, field.buffer);
        ctx.request_focus(input);
        out.cleared = true;
      } else {
        ctx.surrender_focus(input);
      }
      break;
    case FieldEscape::None: break;
  }

  // Geometry.
  const Rect rect = ui.allocate_space({width, metrics.height});
  const float x0 = rect.min.x, x1 = rect.max.x, cy = rect.center().y;
  // Decided once, after Escape and before the editor, so the reserved room and the button agree
  // within a frame. Text typed into an empty field brings the button up in the next frame.
  const bool clear_shown = width >= 52.0f && !field.buffer.empty();
  float reserve = 8.0f;
  if (clear_shown) reserve = 28.0f;
  else if (field.hint) reserve = std::max(hint_width(ui.painter(), theme, *field.hint) + 10.0f, 20.0f) + 12.0f;
  float left = width >= 64.0f ? x0 + 28.0f : x0 + 4.0f;
  // std::min would pass a NaN first argument through, hence the separate check. The text keeps at
  // least 24 points in a narrow field: at width 20 with x0 = 0, left becomes −4 and right 20.
  left = std::isnan(left) ? x1 - 24.0f : std::min(left, x1 - 24.0f);
  const float right = std::min(x1, std::max(x1 - reserve, left + 24.0f));
  const Rect text_rect({left, rect.min.y}, {right, rect.max.y});
  const FieldFrameSlots slots = FieldFrameSlots::reserve(ui.painter());

  // The editor.
  {
    UiBuilder b;
    b.id = f.with("edit");
    b.max_rect = text_rect;
    // Clipped to the text's share, so long text cannot run under the icon, the badge or the clear
    // button.
    b.clip_rect = text_rect;
    b.layout = Layout::left_to_right(Align::Center);
    ui.scope(b, [&](Ui& edit) {
      TextEditorOptions o;
      o.font = FontId{metrics.font_size, "proportional"};
      o.hint = field.placeholder;
      o.text_color = theme.text;
      o.hint_color = theme.text_muted;
      o.selection_color = with_alpha(theme.accent, 90.0f);
      // Centres one line vertically: a height of 32 with a 13-point font gives 9.5 above and
      // below. The outer max covers a font taller than the field.
      o.padding = Vec2(0.0f, std::max(0.0f, (metrics.height - metrics.font_size) / 2.0f));
      out.input = run_text_editor(edit, input, {text_rect.width(), metrics.height}, field.buffer, o);
    });
  }

  // The clear button.
  if (clear_shown) {
    // Spans from 24 to 4 points before the right edge, inside the 28 reserved above, so it does
    // not overlap the text.
    const Rect hit = Rect::from_center_size({x1 - 14.0f, cy}, {20.0f, 20.0f});
    Response clear = ui.interact(hit, f.with("clear"), Sense::click_and_focus());
    WidgetInfo info;
    info.role = WidgetRole::Button;
    info.label = std::string(field.clear_label);
    info.enabled = enabled;
    clear.widget_info(std::move(info));
    if (clear.clicked && enabled) {
      clear_search_text(ui, input, field.buffer);
      out.input.mark_changed();
      ctx.request_focus(input);
      out.cleared = true;
      // The input was drawn with the old text this frame.
      ctx.request_repaint();
    }
    if (ui.is_rect_visible(hit)) {
      const Painter& p = ui.painter();
      if (clear.hovered || clear.has_focus) p.circle_filled(hit.center(), 8.5f, theme.hover);
      if (clear.has_focus) p.circle_stroke(hit.center(), 8.5f, Stroke(1.25f, theme.accent));
      paint_icon(IconId::Close, p, Rect::from_center_size(hit.center(), {12.0f, 12.0f}),
                 clear.hovered ? theme.text : theme.text_muted);
    }
    clear.on_hover_text(field.clear_label);
  }

  // A click left of the text focuses the input.
  {
    const Response lead = ui.interact(Rect(rect.min, {left, rect.max.y}), f.with("lead"), Sense::click_only());
    if (lead.clicked && enabled) ctx.request_focus(input);
  }

  // Read after the focus requests above, not before them, so the frame is painted from the latest
  // state.
  const bool focused = ctx.has_focus(input);
  if (ui.is_rect_visible(rect)) {
    const float t = animate_value(EasingCurve::EaseOutCubic, ctx, f.with("focus"), theme.reduce_motion, true,
                                  kFocusTransition, focused ? 1.0f : 0.0f)
                        .value;
    paint_search_frame(ui, rect, metrics.corner_radius, theme, focused, slots, t, width, width >= 64.0f,
                       !field.buffer.empty(), field.hint);
  }

  // Escape clears the buffer before the editor runs, and the editor's response then replaces
  // out.input, so the change can only be marked here.
  if (out.cleared) out.input.mark_changed();
  // While the input has focus it claims the arrow keys on both axes, so they serve the editor and
  // do not move the focus to another widget.
  if (enabled && focused) {
    EventFilter filter;
    filter.horizontal_arrows = true;
    filter.vertical_arrows = true;
    ctx.set_focus_lock_filter(input, filter);
  }
  WidgetInfo info;
  info.role = WidgetRole::TextInput;
  info.label = std::string(field.accessible_label.value_or(field.placeholder));
  info.enabled = enabled;
  info.value = field.buffer;
  out.input.widget_info(std::move(info));
  return out;
}

// `t` is the focus animation from 0 to 1 and blends edge, halo, border width and icon together.
// The frame goes into the reserved slots, while icon and badge are painted directly and so land
// above it.
void paint_search_frame(Ui& ui, const Rect& rect, uint8_t corner_radius, const OrvikTheme& theme, bool focused,
                        const FieldFrameSlots& slots, float t, float width, bool show_icon, bool has_text,
                        std::optional<std::string_view> hint) {
  const Painter& p = ui.painter();
  const bool enabled = ui.is_enabled();
  const Color32 fill = field_fill(theme, enabled);
  const Color32 rest = field_rest_edge(theme, fill);
  const Color32 edge = mix_colors(rest, theme.accent, t);
  const CornerRadius radius = CornerRadius::same(corner_radius);
  // Near zero the halo would be invisible, so it is skipped. Its alpha grows with `t`: 19 at one
  // half and 38 at full focus.
  if (t > 0.02f && enabled) {
    RectShape halo;
    halo.rect = rect.expand(1.5f);
    // The sum is an int and is capped before the cast; a radius of 254 would otherwise give 256
    // and wrap to 0.
    halo.corner_radius = CornerRadius::same(static_cast<uint8_t>(std::min(corner_radius + 2, 255)));
    halo.stroke = Stroke(3.0f, with_alpha(edge, 38.0f * t));
    halo.stroke_kind = StrokeKind::Outside;
    p.set(slots.halo, halo);
  }
  RectShape bg;
  bg.rect = rect;
  bg.corner_radius = radius;
  bg.fill = fill;
  p.set(slots.background, bg);
  if (enabled && theme.dark) {
    // Half a point above the bottom edge, and shortened by the corner radius at both ends, so the
    // line stays off the rounded corners.
    const float y = rect.max.y - 0.5f;
    p.set(slots.sheen, LineSegmentShape{{rect.min.x + corner_radius, y}, {rect.max.x - corner_radius, y},
                                        Stroke(1.0f, Color32::from_white_alpha(12))});
  }
  RectShape border;
  border.rect = rect;
  border.corner_radius = radius;
  border.stroke = Stroke(1.0f + 0.5f * t, edge);
  border.stroke_kind = StrokeKind::Inside;
  p.set(slots.border, border);

  const float cy = rect.center().y;
  if (show_icon) {
    const Color32 icon = enabled ? mix_colors(theme.text_muted, theme.accent_text, t) : theme.text_muted.gamma_multiply(0.45f);
    paint_icon(IconId::Search, p, Rect::from_center_size({rect.min.x + 15.0f, cy}, {14.5f, 14.5f}), icon);
  }
  // Tests the text as it is after this frame's editing, so the badge disappears in the same frame
  // in which typing starts.
  if (width >= 96.0f && hint && !has_text && !focused) {
    paint_hint_badge(ui.painter_at(rect), theme, *hint, rect.max.x - 6.0f, cy);
  }
}

void paint_hint_badge(const Painter& painter, const OrvikTheme& theme, std::string_view text, float right,
                      float centre_y) {
  const auto galley = painter.layout(text, FontId{kHintFontSize, "proportional"}, theme.text_muted);
  // Five points of padding on each side with a floor of 20: text 4 wide would give 14 and is
  // raised to 20. show_search_field repeats this sum for its reserve, so the two must change
  // together.
  const float b = std::max(galley->size.x + 10.0f, 20.0f);
  const Rect badge({right - b, centre_y - 9.0f}, {right, centre_y + 9.0f});
  painter.rect_filled(badge, CornerRadius::same(5), mix_colors(theme.surface, theme.hover, 0.55f));
  // An empty hint still gets its 20-point badge, only without text.
  if (!galley->rows.empty() && !galley->rows.front().text.empty())
    painter.galley(badge.center() - galley->size / 2.0f, galley, theme.text_muted);
}

}  // namespace orvik
