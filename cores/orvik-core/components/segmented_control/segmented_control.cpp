/*
 * Draws a row of radio-like segments on a track and lets pointer and keyboard move the caller's
 * `chosen` index. Each call measures the labels, scales the segments to the width available,
 * applies the navigation keys, and then handles clicks and paints segment by segment, so a key
 * press already shows in the frame it arrives in. Focus and the selection fade are kept through
 * the context, under identifiers derived from the control and the segment's index. The text
 * helpers lay out, shorten and paint a single line.
 */
#include "orvik-core/components/segmented_control/segmented_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "orvik-core/animation/transition.h"
#include "orvik-core/host/icon_bridge.h"

namespace orvik {

SegmentedMetrics segmented_metrics(ButtonSize size, bool comfortable) {
  switch (size) {
    case ButtonSize::Auto:
      return comfortable ? segmented_metrics(ButtonSize::Medium, true) : segmented_metrics(ButtonSize::Small, false);
    case ButtonSize::Small: return {24.0f, 12.0f, 4, 6};
    case ButtonSize::Medium: return {28.0f, 12.5f, 4, 6};
    case ButtonSize::Large: return {34.0f, 12.5f, 5, 7};
  }
  return segmented_metrics(ButtonSize::Auto, comfortable);
}

Id segmented_control_id(const Ui& ui, Id id_salt) { return ui.id().with(id_salt); }

// Built from the position, not the label: a renamed segment keeps its focus and fade, while
// reordering leaves them with the position.
Id segment_id(Id control_id, size_t index) {
  return control_id.with("segments").with("seg").with(static_cast<uint64_t>(index));
}

// ------------------------------------------------------------ text lines ---

std::shared_ptr<const Galley> layout_text_line(const Fonts& fonts, std::string_view text, const FontId& font) {
  return fonts.layout(text, font, Color32::white(), TextWrap::none());
}

namespace {

constexpr std::string_view kEllipsis = "…";

// Byte offsets of the starts of the UTF-8 characters, plus the end.
std::vector<size_t> character_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. For `aé`, three bytes long,
    // the result is 0, 1 and the end 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

// The flag tells whether the text was shortened. If not even the ellipsis fits, it is returned
// regardless, so the caller has to clip.
std::pair<std::shared_ptr<const Galley>, bool> truncate_text_line(const Fonts& fonts, std::string_view text,
                                                                  const FontId& font, float max_width) {
  auto whole = layout_text_line(fonts, text, font);
  if (whole->size.x <= max_width + 0.5f) return {whole, false};
  auto best = layout_text_line(fonts, kEllipsis, font);
  if (best->size.x > max_width) return {best, true};

  const std::vector<size_t> starts = character_starts(text);
  // Binary search for the longest prefix that fits together with the ellipsis. `low` characters
  // are known to fit, 0 being the bare ellipsis in `best`; more than `high` either do not fit or
  // do not exist.
  size_t low = 0, high = starts.size() - 1;  // characters kept
  while (low < high) {
    // Rounding up keeps the loop moving: with 3 and 4 the probe is 4, whereas 3 would leave `low`
    // where it is after a fit.
    const size_t probe = (low + high + 1) / 2;
    std::string candidate(text.substr(0, starts[probe]));
    candidate += kEllipsis;
    auto laid = layout_text_line(fonts, candidate, font);
    if (laid->size.x <= max_width + 0.5f) {
      best = std::move(laid);
      low = probe;
    } else {
      high = probe - 1;
    }
  }
  return {best, true};
}

void paint_text_line(const Painter& painter, const std::shared_ptr<const Galley>& galley, Vec2 pos, Color32 color) {
  painter.galley(pos, galley, color);
}

// ------------------------------------------------------------- the control ---

Response show_segmented_control(Ui& ui, const SegmentedControl& control, size_t& chosen,
                                std::span<const Segment> segments) {
  Context& ctx = ui.ctx();
  const OrvikTheme theme = resolve_theme(ui);
  const SegmentedMetrics m = segmented_metrics(control.size, theme.comfortable);
  const Id control_id = segmented_control_id(ui, control.id_salt);
  const FontId font{m.font_size, "proportional"};
  const size_t n = segments.size();

  std::vector<float> natural(n);
  float natural_total = 4.0f;
  for (size_t i = 0; i < n; ++i) {
    // Room around the label. With an icon, up to 21 of the 38 points go to the icon and its gap
    // and 8 to the text margin, so a label at its natural width is not shortened.
    natural[i] = layout_text_line(ctx.fonts(), segments[i].text, font)->size.x +
                 (segments[i].icon < IconId::None ? 38.0f : 22.0f);
    natural_total += natural[i];
  }

  const float wanted = control.width.value_or(natural_total);
  // Below 4 points the 2-point inset on each side would turn the inner width negative.
  const float width = std::max(4.0f, std::min(ui.available_width(), wanted));
  const Rect rect = ui.allocate_space({width, m.height});
  Response response = ui.interact(rect, control_id, Sense::hover());

  std::vector<size_t> enabled_list;
  if (ui.is_enabled()) {
    for (size_t i = 0; i < n; ++i) {
      if (segments[i].enabled) enabled_list.push_back(i);
    }
  }

  // Arrow keys, Home and End move the choice over the enabled segments.
  bool keyboard_changed = false;
  for (size_t p = 0; p < enabled_list.size(); ++p) {
    if (!ctx.has_focus(segment_id(control_id, enabled_list[p]))) continue;
    const size_t count = enabled_list.size();
    InputState& input = ctx.input();
    std::optional<size_t> next;
    // Wraps over the enabled segments: with three, right from 2 gives 0 and left from 0 gives (0 +
    // 3 - 1) % 3 = 2. `count` is added first because the index is unsigned.
    if (input.consume_key_exact(Modifiers::none(), Key::ArrowRight) > 0) next = (p + 1) % count;
    else if (input.consume_key_exact(Modifiers::none(), Key::ArrowLeft) > 0) next = (p + count - 1) % count;
    else if (input.consume_key_exact(Modifiers::none(), Key::Home) > 0) next = 0;
    else if (input.consume_key_exact(Modifiers::none(), Key::End) > 0) next = count - 1;
    if (next) {
      const size_t index = enabled_list[*next];
      keyboard_changed = chosen != index;
      chosen = index;
      ctx.request_focus(segment_id(control_id, index));
    }
    break;
  }

  const Painter& region_painter = ui.painter();
  if (ui.is_rect_visible(rect)) {
    region_painter.rect_filled(rect, CornerRadius::same(m.track_radius),
                               theme.dark ? mix_colors(theme.bg, theme.surface, 0.48f) : theme.surface);
  }

  const Rect inner = rect.shrink(2.0f);
  const float natural_sum = natural_total - 4.0f;
  float x = inner.left();
  for (size_t i = 0; i < n; ++i) {
    const Segment& seg = segments[i];
    const Id id = segment_id(control_id, i);
    // Shares the inner width in proportion to the natural widths: 60 and 90 in 300 points become
    // 120 and 180.
    const float seg_width = natural_total <= 4.0f ? 0.0f : natural[i] / natural_sum * inner.width();
    const Rect seg_rect({x, inner.top()}, {x + seg_width, inner.bottom()});
    x += seg_width;

    const bool enabled = ui.is_enabled() && seg.enabled;
    Response r = ctx.interact(ui.clip_rect(), id, seg_rect, Sense::click_and_focus(), ui.layer_id(), enabled);
    if (r.clicked) {
      // Without `focus_on_click` a pointer click gives the focus up again; activation by other
      // means still holds or takes it, so the arrow keys go on working.
      if (!control.focus_on_click && r.pointer_clicked()) ctx.surrender_focus(id);
      else if (!ctx.has_focus(id)) ctx.request_focus(id);
      if (chosen != i) {
        chosen = i;
        r.mark_changed();
      }
      r.has_focus = ctx.has_focus(id);
      swallow_activation_keys(ui, r);
    }
    const bool focused = ctx.has_focus(id);
    if (focused) ctx.set_focus_lock_filter(id, EventFilter{false, true, false});

    WidgetInfo info;
    info.role = WidgetRole::RadioButton;
    info.enabled = enabled;
    info.selected = chosen == i;
    info.label = std::string(seg.text);
    r.widget_info(std::move(info));

    const float s = animate_value(EasingCurve::EaseOutCubic, ctx, id.with("selection"), theme.reduce_motion, true,
                                  kSelectionTransition, chosen == i ? 1.0f : 0.0f)
                        .value;
    Painter seg_painter = region_painter.with_clip_rect(seg_rect);
    if (!seg.enabled && ui.is_enabled()) seg_painter.multiply_opacity(0.45f);

    if (s > 0.0f) {
      // The pill fades in place; it never slides from one segment to another.
      Painter shadow_painter = region_painter.with_clip_rect(rect);
      shadow_painter.multiply_opacity(s);
      const Shadow shadow = theme.dark ? Shadow{{0.0f, 1.0f}, 4.0f, 0.0f, Color32::from_black_alpha(64)}
                                       : Shadow{{0.0f, 1.0f}, 3.0f, 0.0f, Color32::from_black_alpha(13)};
      shadow_painter.shadow(seg_rect, CornerRadius::same(m.segment_radius), shadow);
      // A copy, so the fade does not dim the label and icon painted with `seg_painter` later.
      Painter pill_painter = seg_painter;
      pill_painter.multiply_opacity(s);
      pill_painter.rect_filled(seg_rect, CornerRadius::same(m.segment_radius),
                               theme.dark ? mix_colors(theme.surface_raised, theme.hover, 0.65f)
                                          : theme.surface_raised);
    }

    // A disabled segment takes the full text colour because, in an enabled region, its painter
    // already dims it to 45%.
    const Color32 content_color = chosen == i || !seg.enabled ? theme.text : theme.text_muted;
    const bool has_icon = seg.icon < IconId::None;
    // Segments are 4 points lower than the control: 20 for Small gives the 13.5 icon, 24 and 30
    // for the larger sizes the 15 one.
    const float icon_size = seg_rect.height() > 21.0f ? 15.0f : 13.5f;
    const float icon_step = has_icon ? icon_size + 6.0f : 0.0f;
    const auto text = truncate_text_line(ctx.fonts(), seg.text, font, std::max(0.0f, seg_width - icon_step - 8.0f)).first;
    const float content_width = text->size.x + icon_step;
    const float start = seg_rect.center().x - content_width / 2.0f;
    const float cy = seg_rect.center().y;
    if (has_icon) {
      paint_icon(seg.icon, seg_painter, Rect::from_min_size({start, cy - icon_size / 2.0f}, Vec2::splat(icon_size)),
                 content_color);
    }
    paint_text_line(seg_painter, text, {start + icon_step, cy - text->size.y / 2.0f}, content_color);

    if (focused) {
      seg_painter.rect_stroke(seg_rect.shrink(0.75f), CornerRadius::same(5), Stroke(1.5f, theme.accent),
                              StrokeKind::Inside);
    }
    response = response.union_with(r);
  }

  // The key handling ran before there were segment responses, so its change is marked on the
  // combined one.
  if (keyboard_changed) response.mark_changed();
  return response;
}

}  // namespace orvik
