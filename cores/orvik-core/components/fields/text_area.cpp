/*
 * Runs a multi-line text input and paints its frame, hint and message row. show_text_area settles
 * theme, width and font size and hands them to text_area_body, which decides about Escape, runs
 * the editor and then paints around it. Escape has to be dealt with before the editor sees this
 * pass's keys, and the background's place in the paint order has to be taken before the editor
 * draws. The area's identifier plus "text" names the editor for the focus and Escape checks alike.
 */
#include "orvik-core/components/fields/text_area.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/animation/transition.h"
#include "orvik-core/components/fields/text_editor.h"
#include "orvik-core/components/fields/text_field.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {

namespace {

Margin area_margin(bool flat) { return flat ? Margin{8.0f, 8.0f, 3.0f, 3.0f} : Margin{10.0f, 10.0f, 8.0f, 8.0f}; }

Response text_area_body(Ui& sub, const TextArea& area, const OrvikTheme& theme, float width, float font_size) {
  Context& ctx = sub.ctx();
  const Id f = sub.id().with(area.id);
  const Id input = f.with("text");
  const bool enabled = sub.is_enabled();
  const Margin margin = area_margin(area.flat);
  // With 0 rows the editor would get a height of 0.
  const unsigned rows = std::max(area.rows, 1u);

  // Escape leaves the area with its text as typed. The editor would put back
  // the text it had when it became active: lines of typing lost to the key
  // people press to leave a field.
  switch (take_field_escape(sub, input)) {
    case FieldEscape::Composing: ctx.request_focus(input); break;  // the input method's press
    case FieldEscape::Pressed: ctx.surrender_focus(input); break;
    case FieldEscape::None: break;
  }

  sub.set_width(width);
  sub.spacing_mut().item_spacing.y = 4.0f;
  // Reserved now so that the background lies under the text; the shape is filled in after the
  // editor has run, and the slot stays empty in the flat style.
  const ShapeIdx background = sub.painter().add_slot();

  const FontId font{font_size, area.monospace ? kMonospaceFamily : "proportional"};
  // A row counts as font_size high, without line spacing: 3 rows at 13 make 39. The floor of 40
  // can make the area wider than the width asked for once the margins are added.
  const Vec2 editor(std::max(width - margin.left - margin.right, 40.0f), static_cast<float>(rows) * font_size);
  const Rect rect = sub.allocate_space(editor + margin.sum());
  Response r;
  UiBuilder b;
  b.id = f.with("area");
  b.max_rect = Rect(rect.min + margin.left_top(), rect.max - Vec2(margin.right, margin.bottom));
  b.layout = Layout::top_down(Align::Min);
  sub.scope(b, [&](Ui& inner) {
    TextEditorOptions o;
    o.font = font;
    o.text_color = theme.text;
    o.hint_color = theme.text_muted;
    o.selection_color = with_alpha(theme.accent, 90.0f);
    o.multiline = true;
    // The caller gets the editor's own response, so its rectangle leaves out the margins and the
    // message row. The hint is decided after this call, so it goes in the same pass as the first
    // character typed.
    r = run_text_editor(inner, input, editor, area.buffer, o);
    // The multi-line editor has no hint of its own.
    if (area.buffer.empty() && !area.placeholder.empty() && inner.is_rect_visible(r.rect)) {
      const auto hint = inner.painter().layout(area.placeholder, font, theme.text_muted);
      inner.painter_at(r.rect).galley(r.rect.min, hint, theme.text_muted);
    }
  });

  if (sub.is_rect_visible(rect)) {
    if (!area.flat) {
      RectShape bg;
      bg.rect = rect;
      bg.corner_radius = CornerRadius::same(6);
      bg.fill = field_fill(theme, enabled);
      sub.painter().set(background, bg);
    }
    paint_focus_ring(area, sub, rect, ctx.has_focus(input), f, theme);
  }

  describe_input_node(r, area.accessible_label.value_or(area.placeholder), area.state, area.buffer);

  if (area.state.strong() && !area.state.message.empty()) {
    const bool warn = area.state.kind == FieldState::Kind::Warn;
    UiBuilder mb;
    mb.layout = Layout::left_to_right(Align::Min);
    sub.scope(mb, [&](Ui& row) {
      show_field_message(row, width, warn ? IconId::Warning : IconId::AlertCircle, warn ? theme.warning : theme.danger,
                         area.state.message);
    });
  }
  return r;
}

}  // namespace

void paint_focus_ring(const TextArea& area, Ui& ui, const Rect& rect, bool focused, Id id, const OrvikTheme& theme) {
  // Evaluated before the flat style's early return, so the transition follows the focus even in a
  // pass that draws nothing.
  const float t = animate_value(EasingCurve::EaseOutCubic, ui.ctx(), id.with("focus"), theme.reduce_motion, true,
                                kFocusTransition, focused ? 1.0f : 0.0f)
                      .value;
  const bool enabled = ui.is_enabled();
  const Color32 s = field_state_color(theme, area.state);
  const bool strong = area.state.strong();
  const Painter& p = ui.painter();
  if (area.flat) {
    if (!focused && !strong) return;
    const Color32 bar = strong ? s : theme.accent;
    p.rect_filled(Rect({rect.min.x, rect.min.y + 2.0f}, {rect.min.x + 2.5f, rect.max.y - 2.0f}), CornerRadius::same(1), bar);
    return;
  }
  const Color32 fill = field_fill(theme, enabled);
  Color32 edge;
  float width = 1.5f;
  int halo = 0;
  // Focus shows at once instead of fading in from nothing: at t = 0 the alpha is 0.85 * 34 = 28.9,
  // rounded to 29, and it reaches 34 at t = 1.
  const int focused_halo = static_cast<int>(std::lround(std::max(t, 0.85f) * 34.0f));
  if (strong) {
    edge = s;
    if (enabled) halo = focused ? focused_halo : 15;
  } else if (focused) {
    // Only gaining the focus is blended; when it leaves, the branch below goes straight to the
    // rest edge whatever t is.
    edge = mix_colors(s, theme.accent, t);
    if (enabled) halo = focused_halo;
  } else {
    edge = field_rest_edge(theme, fill);
    width = 1.0f;
  }
  halo = std::clamp(halo, 0, 255);
  if (halo > 0) {
    p.rect_stroke(rect.expand(1.5f), CornerRadius::same(8), Stroke(3.0f, with_alpha(edge, static_cast<float>(halo))),
                  StrokeKind::Outside);
  }
  p.rect_stroke(rect, CornerRadius::same(6), Stroke(width, edge), StrokeKind::Inside);
}

Response show_text_area(Ui& ui, const TextArea& area) {
  const OrvikTheme theme = resolve_theme(ui);
  // NaN needs its own test because std::max(NaN, 120) compares false and returns NaN. The floor of
  // 120 is for the available width only: a width set by the caller is used as it is.
  const float width = area.width.value_or(std::isnan(ui.available_width()) ? 120.0f : std::max(ui.available_width(), 120.0f));
  const float font_size = area.font_size.value_or(13.0f);
  UiBuilder b;
  b.layout = Layout::top_down(Align::Min);
  return ui.scope(b, [&](Ui& sub) { return text_area_body(sub, area, theme, width, font_size); }).inner;
}

Response add_text_area(const TextArea& area, Ui& ui) { return show_text_area(ui, area); }

}  // namespace orvik
