/*
 * Lays out, runs and paints a one-line text input with its icon, prefix, suffix, reveal toggle and
 * message row. show_text_field turns size and theme into measures; text_field_body then reserves
 * slots for the frame, runs the editor in the space the decorations leave free, and fills the
 * slots once the focus is known. text_field_edge picks border and halo from state and focus. The
 * reveal choice and the focus transition outlive a pass under identifiers derived from the
 * field's, while describe_input_node and show_field_message also serve the text area.
 */
#include "orvik-core/components/fields/text_field.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/animation/transition.h"
#include "orvik-core/components/fields/text_editor.h"
#include "orvik-core/components/search_field/search_field.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {

namespace {

constexpr float kAffixFontSize = 12.0f;

// Null for an absent or empty text, which the layout below counts as no width and no gap.
std::shared_ptr<const Galley> affix(const Painter& p, const OrvikTheme& theme, std::optional<std::string_view> text) {
  if (!text || text->empty()) return nullptr;
  return p.layout(*text, FontId{kAffixFontSize, "proportional"}, theme.text_muted);
}

// A galley can exist with nothing to draw; only its first row is looked at.
bool has_glyphs(const std::shared_ptr<const Galley>& g) {
  return g && !g->rows.empty() && !g->rows.front().text.empty();
}

Response text_field_body(Ui& sub, const TextField& field, const OrvikTheme& theme, float width, float height,
                         float font_size, uint8_t corner_radius) {
  Context& ctx = sub.ctx();
  const Id f = sub.id().with(field.id);
  const Id input = f.with("text");
  const Id reveal_id = f.with("reveal-secret");
  const bool enabled = sub.is_enabled();
  const float inset = field.inset.value_or(10.0f);
  const bool valid = field.state.kind == FieldState::Kind::Valid;

  sub.spacing_mut().item_spacing.y = 4.0f;
  const Rect rect = sub.allocate_space({width, height});
  // Taken before the editor draws, so that the frame, filled in at the end, still lies under the
  // text.
  const FieldFrameSlots slots = FieldFrameSlots::reserve(sub.painter());
  const float x0 = rect.min.x, x1 = rect.max.x, cy = rect.center().y;
  // Read once, before the toggle is handled: a click changes the masking only in the next pass,
  // which is why the click asks for a repaint. The icon follows the click at once.
  const bool revealed = field.secret && ctx.memory().get_temp<bool>(reveal_id).value_or(false);

  const auto prefix = affix(sub.painter(), theme, field.prefix);
  const auto suffix = affix(sub.painter(), theme, field.suffix);
  const float prefix_w = prefix ? prefix->size.x : 0.0f;
  const float suffix_w = suffix ? suffix->size.x : 0.0f;
  const float li = field.icon != IconId::None ? 26.0f : inset;
  // The toggle outranks the check mark: a valid secret field reserves 26 and draws no check.
  const float rr = field.secret ? 26.0f : valid ? 20.0f : 0.0f;
  float left = x0 + li + (prefix ? prefix_w + 3.0f : 0.0f);
  // Keeps 24 units for the text however wide the prefix is. NaN is caught by hand because std::min
  // would pass it on.
  left = std::isnan(left) ? x1 - 24.0f : std::min(left, x1 - 24.0f);
  // Example for a field from 0 to 260 with the default inset, no icon and no affixes: left is 10.
  // With the toggle the right side gives up max(10, 0 + 8 + 26) = 34, so right is 226; without it
  // the inset of 10 outweighs the 8 and right is 250.
  const float right = std::min(x1, std::max(left + 24.0f, x1 - std::max(inset, suffix_w + 8.0f + rr)));
  const Rect text_rect({left, rect.min.y}, {right, rect.max.y});

  // The editor.
  Response r;
  {
    const float margin_y = theme.comfortable ? 4.0f : 2.0f;
    const FontId font = field.monospace ? FontId{font_size - 0.5f, kMonospaceFamily} : FontId{font_size, "proportional"};
    UiBuilder b;
    b.id = f.with("field");
    b.max_rect = text_rect;
    // Keeps long text from running over the affixes and the toggle.
    b.clip_rect = text_rect;
    b.layout = Layout::left_to_right(Align::Center);
    sub.scope(b, [&](Ui& edit) {
      TextEditorOptions o;
      o.font = font;
      o.hint = field.placeholder;
      o.text_color = theme.text;
      o.hint_color = theme.text_muted;
      o.selection_color = with_alpha(theme.accent, 90.0f);
      o.password = field.secret && !revealed;
      o.padding = Vec2(0.0f, margin_y);
      // The height adds back the margin that the padding takes at top and bottom, leaving a full
      // font size for the line.
      r = run_text_editor(edit, input, {text_rect.width(), font.size + 2.0f * margin_y}, field.buffer, o);
    });
  }
  describe_input_node(r, field.accessible_label.value_or(field.placeholder), field.state, field.buffer);

  // The reveal toggle.
  if (field.secret) {
    // Spans from 25 to 3 units inside the right edge, within the 26 reserved for it above.
    const Rect hit = Rect::from_center_size({x1 - 14.0f, cy}, {22.0f, 22.0f});
    Response eye = sub.interact(hit, f.with("eye"), Sense::click_and_focus());
    // Names what a click would do, not the current state.
    const std::string_view label = revealed ? field.hide_label : field.show_label;
    WidgetInfo info;
    info.role = WidgetRole::Button;
    info.label = std::string(label);
    info.enabled = enabled;
    eye.widget_info(std::move(info));
    bool shown = revealed;
    if (eye.clicked && enabled) {
      shown = !revealed;
      ctx.memory().insert_temp(reveal_id, shown);
      ctx.request_repaint();
    }
    if (sub.is_rect_visible(hit)) {
      if (eye.hovered || eye.has_focus) sub.painter().rect_filled(hit, CornerRadius::same(4), theme.hover);
      paint_icon(shown ? IconId::EyeOff : IconId::Eye, sub.painter(), Rect::from_center_size(hit.center(), {14.5f, 14.5f}),
                 eye.hovered ? theme.text : theme.text_muted);
    }
    eye.on_hover_text(label);
  }

  // The frame.
  if (sub.is_rect_visible(rect)) {
    const bool focused = ctx.has_focus(input);
    const float t = animate_value(EasingCurve::EaseOutCubic, ctx, f.with("focus"), theme.reduce_motion, true,
                                  kFocusTransition, focused ? 1.0f : 0.0f)
                        .value;
    const Painter& p = sub.painter();
    const Color32 fill = field_fill(theme, enabled);
    const FieldEdge edge = text_field_edge(theme, field.state, focused, enabled, t);
    const CornerRadius radius = CornerRadius::same(corner_radius);
    if (edge.halo_alpha > 0) {
      RectShape halo;
      halo.rect = rect.expand(1.5f);
      // The sum is computed as int, so a radius of 254 gives 256 and is capped at 255 instead of
      // wrapping to 0 in the cast.
      halo.corner_radius = CornerRadius::same(static_cast<uint8_t>(std::min(corner_radius + 2, 255)));
      halo.stroke = Stroke(3.0f, with_alpha(edge.color, static_cast<float>(edge.halo_alpha)));
      halo.stroke_kind = StrokeKind::Outside;
      p.set(slots.halo, halo);
    }
    RectShape bg;
    bg.rect = rect;
    bg.corner_radius = radius;
    bg.fill = fill;
    p.set(slots.background, bg);
    if (enabled && theme.dark) {
      const float y = rect.max.y - 0.5f;
      // Shortened by the corner radius at both ends, so the line stays on the straight part of the
      // bottom edge.
      p.set(slots.sheen, LineSegmentShape{{x0 + corner_radius, y}, {x1 - corner_radius, y},
                                          Stroke(1.0f, Color32::from_white_alpha(12))});
    }
    RectShape border;
    border.rect = rect;
    border.corner_radius = radius;
    border.stroke = Stroke(edge.width, edge.color);
    border.stroke_kind = StrokeKind::Inside;
    p.set(slots.border, border);

    if (field.icon != IconId::None)
      paint_icon(field.icon, p, Rect::from_center_size({x0 + 14.0f, cy}, {14.5f, 14.5f}), theme.text_muted);
    if (has_glyphs(prefix)) p.galley({x0 + li, cy - prefix->size.y / 2.0f}, prefix, theme.text_muted);
    if (has_glyphs(suffix)) {
      // Usually the same place as right: with a check mark and a suffix 20 wide in a field from 0
      // to 260, both are 260 - 20 - 20 - 8 = 212. They differ when the inset is larger than that
      // reserve, or when a narrow field holds the text at its 24 units; the suffix then starts at
      // right or beyond, never over the text.
      const float x = std::max(right, x1 - (field.secret ? 26.0f : 0.0f) - (valid && !field.secret ? 20.0f : 0.0f) -
                                          suffix_w - 8.0f);
      p.galley({x, cy - suffix->size.y / 2.0f}, suffix, theme.text_muted);
    }
    if (valid && !field.secret)
      paint_icon(IconId::Check, p, Rect::from_center_size({x1 - 12.0f, cy}, {13.5f, 13.5f}), theme.success);
  }

  // The message row.
  if (field.state.strong() && !field.state.message.empty()) {
    const bool warn = field.state.kind == FieldState::Kind::Warn;
    UiBuilder b;
    b.layout = Layout::left_to_right(Align::Min);
    sub.scope(b, [&](Ui& row) {
      show_field_message(row, width, warn ? IconId::Warning : IconId::AlertCircle, warn ? theme.warning : theme.danger,
                         field.state.message);
    });
  }
  return r;
}

}  // namespace

// A flagged state outranks focus for the colour, so an invalid field keeps its colour while it is
// typed in. Focus then shows in the halo, which rises from 17 to between 32 (0.85 * 38 = 32.3) and
// 38. A disabled field is given no halo alpha here.
FieldEdge text_field_edge(const OrvikTheme& theme, const FieldState& state, bool focused, bool enabled, float t) {
  const Color32 fill = field_fill(theme, enabled);
  const Color32 s = field_state_color(theme, state);
  const bool strong = state.strong();
  FieldEdge e;
  e.color = strong ? s : focused ? mix_colors(s, theme.accent, t) : field_rest_edge(theme, fill);
  e.width = focused || strong ? 1.5f : 1.0f;
  if (enabled && focused) e.halo_alpha = static_cast<int>(std::lround(std::max(t, 0.85f) * 38.0f));
  else if (enabled && strong) e.halo_alpha = 17;
  e.halo_alpha = std::clamp(e.halo_alpha, 0, 255);
  return e;
}

Response show_text_field(Ui& ui, const TextField& field) {
  const OrvikTheme theme = resolve_theme(ui);
  const FieldMetrics m = field_metrics(field.size, theme.comfortable);
  const float height = field.height.value_or(m.height);
  const float font_size = field.font_size.value_or(m.font_size);
  const float width = field_width(field.width.value_or(260.0f), ui.available_width(), 64.0f);
  UiBuilder b;
  b.layout = Layout::top_down(Align::Min);
  // The height is left open so that a wrapped message can take as many lines as it needs under the
  // field.
  b.max_size = Vec2(width, std::numeric_limits<float>::infinity());
  return ui.scope(b, [&](Ui& sub) { return text_field_body(sub, field, theme, width, height, font_size, m.corner_radius); })
      .inner;
}

Response add_text_field(const TextField& field, Ui& ui) { return show_text_field(ui, field); }

void describe_input_node(const Response& input, std::string_view label, const FieldState& state,
                         std::string_view value) {
  WidgetInfo info;
  info.role = WidgetRole::TextInput;
  info.label = std::string(label);
  info.enabled = input.enabled;
  info.value = std::string(value);
  if (state.strong() && !state.message.empty()) info.description = std::string(state.message);
  // A warning still passes its message on as the description, but is not marked invalid.
  info.invalid = state.kind == FieldState::Kind::Invalid;
  input.widget_info(std::move(info));
}

namespace {
constexpr float kMessageIcon = 14.0f;
constexpr float kMessageGap = 5.0f;
FontId message_font() { return FontId{11.0f, "proportional"}; }
}  // namespace

void show_field_message(Ui& ui, float width, IconId icon, Color32 color, std::string_view message) {
  ui.set_min_width(width);
  ui.spacing_mut().item_spacing.x = kMessageGap;
  const auto [cell, cell_response] = ui.allocate_exact_size({kMessageIcon, kMessageIcon}, Sense::hover());
  if (ui.is_rect_visible(cell)) paint_icon(icon, ui.painter(), cell.shrink(0.5f), color);
  // What the icon and the gap leave of the row; the floor keeps the wrap width positive in a very
  // narrow field.
  const float wrap = std::max(ui.available_width(), 1.0f);
  const auto galley = ui.painter().layout(message, message_font(), color, TextWrap::wrap(wrap));
  auto [rect, response] = ui.allocate_exact_size(galley->size, Sense::hover());
  if (ui.is_rect_visible(rect)) ui.painter().galley(rect.min, galley, color);
  WidgetInfo info;
  info.role = WidgetRole::Label;
  info.label = std::string(message);
  response.widget_info(std::move(info));
}

// Measures what show_field_message would draw: a width of 260 leaves 260 - 14 - 5 = 241 for the
// text. Both use the same constants and font, so a change to the row's layout has to be made in
// both. The result is at least the icon's height and leaves out the spacing between field and
// message.
float field_message_height(Ui& ui, float width, std::string_view message) {
  const float wrap = std::max(width - kMessageIcon - kMessageGap, 1.0f);
  const float text = ui.painter().layout(message, message_font(), Color32::white(), TextWrap::wrap(wrap))->size.y;
  return std::max(kMessageIcon, text);
}

}  // namespace orvik
