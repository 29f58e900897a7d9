/*
 * Lays out, paints and handles a strip of tabs in a single pass. show_tabs clamps the caller's
 * index, measures the tabs, settles the strip's width, and then walks from left to right,
 * interacting with and painting each tab in turn. Keys are handled after that walk, because it is
 * the walk that finds the focused tab. Clicks and keys both write the caller's index and share one
 * flag, which marks the strip's response as changed.
 */
#include "orvik-core/components/tabs/tabs.h"

#include <algorithm>
#include <string>

#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/host/icon_bridge.h"

namespace orvik {

TabMetrics tab_metrics(ButtonSize size, TabStyle style, bool comfortable) {
  // Auto is resolved before the table is read, so density matters only for Auto; an explicit size
  // gives the same metrics in both densities.
  if (size == ButtonSize::Auto) size = comfortable ? ButtonSize::Medium : ButtonSize::Small;
  const bool pill = style == TabStyle::Pill;
  switch (size) {
    case ButtonSize::Small: return pill ? TabMetrics{24.0f, 12.0f} : TabMetrics{30.0f, 13.0f};
    case ButtonSize::Large: return pill ? TabMetrics{34.0f, 13.5f} : TabMetrics{38.0f, 13.0f};
    case ButtonSize::Medium:
    default: return pill ? TabMetrics{28.0f, 13.0f} : TabMetrics{34.0f, 13.0f};
  }
}

Id tab_strip_id(const Ui& ui, Id id_salt) { return ui.id().with(id_salt); }
// The identifier depends on position, not on the label. If tabs are inserted or reordered, focus
// stays with the index rather than with the tab that had it.
Id tab_id(Id strip_id, size_t index) { return strip_id.with(static_cast<uint64_t>(index)); }

namespace {
constexpr float kCountFontSize = 10.5f;
constexpr float kMinTabWidth = 52.0f;

// An icon counts as present when its value is below None, so the enum has to keep None after the
// icons that can be drawn. With a 15 icon the part is 20, including the gap of 5 before the label.
float icon_part(const Tab& tab, float icon_size) { return tab.icon < IconId::None ? icon_size + 5.0f : 0.0f; }
}  // namespace

std::vector<TabMeasure> measure_tabs(const Ui& ui, const Tabs& tabs, float label_font_size, float icon_size) {
  const Fonts& fonts = ui.ctx().fonts();
  std::vector<TabMeasure> out;
  out.reserve(tabs.tabs.size());
  for (const Tab& tab : tabs.tabs) {
    TabMeasure m;
    m.label = layout_text_line(fonts, tab.label, FontId{label_font_size, "proportional"});
    float count_part = 0.0f;
    if (tab.count) {
      m.count = layout_text_line(fonts, *tab.count, FontId{kCountFontSize, "proportional"});
      count_part = m.count->size.x + 18.0f;
    }
    // The 20 is side padding, and the 18 added to a count covers its pill and the gap before it. A
    // label 30 wide with a 15 icon and a count 12 wide needs 30 + 20 + 30 + 20 = 100; a short
    // label alone is raised to 52.
    m.natural_width = std::max(kMinTabWidth, m.label->size.x + icon_part(tab, icon_size) + count_part + 20.0f);
    out.push_back(std::move(m));
  }
  return out;
}

Response show_tabs(Ui& ui, const Tabs& tabs) {
  Context& ctx = ui.ctx();
  const Id strip_id = tab_strip_id(ui, tabs.id_salt);
  const size_t n = tabs.tabs.size();
  // This must come before the clamp, since n - 1 would wrap around for an empty strip. The
  // caller's index is left untouched.
  if (n == 0) {
    const Rect empty = ui.allocate_space({0.0f, 0.0f});
    return ui.interact(empty, strip_id, Sense::hover());
  }
  // Writes through the reference into the caller's variable. The correction alone does not mark
  // the response as changed.
  tabs.selected = std::min(tabs.selected, n - 1);

  const OrvikTheme theme = resolve_theme(ui);
  const bool pill = tabs.style == TabStyle::Pill;
  const TabMetrics m = tab_metrics(tabs.size, tabs.style, theme.comfortable);
  const float icon_size = m.height > 24.0f ? 15.0f : 13.5f;
  const float padding = pill ? 2.0f : 0.0f;
  const float gap = pill ? 2.0f : 4.0f;
  const std::vector<TabMeasure> measures = measure_tabs(ui, tabs, m.label_font_size, icon_size);

  float natural_sum = 0.0f;
  for (const TabMeasure& t : measures) natural_sum += t.natural_width;
  // Tabs are separated by n - 1 gaps, and the Pill style adds 2 of padding at each end. Four pill
  // tabs whose widths sum to 380 need 380 + 6 + 4 = 390.
  const float natural_strip = natural_sum + gap * static_cast<float>(n - 1) + (pill ? 4.0f : 0.0f);
  const float available = ui.available_width();
  // A strip that is not full width never grows past its natural width, and the limit on it never
  // drops below 80. With 50 available, a natural 390 becomes 80, while a full-width strip becomes
  // 120.
  const float strip_width = tabs.full_width ? max_ignoring_nan(available, 120.0f)
                                            : std::min(natural_strip, max_ignoring_nan(available, 80.0f));
  const Rect strip = ui.allocate_space({strip_width, m.height});
  Response response = ui.interact(strip, strip_id, Sense::hover());

  const Painter& region_painter = ui.painter();
  if (ui.is_rect_visible(strip)) {
    if (pill) {
      region_painter.rect(strip, CornerRadius::same(6), theme.surface, Stroke(1.0f, theme.border), StrokeKind::Inside);
    } else {
      const float y = strip.bottom() - 0.5f;
      region_painter.line_segment({strip.left(), y}, {strip.right(), y}, Stroke(1.0f, theme.border));
    }
  }

  const float room = std::max(strip_width - 2.0f * padding - gap * static_cast<float>(n - 1), 1.0f);
  // Only the tabs shrink; gaps and padding keep their size. If the natural 390 above gets a strip
  // of 200, the room is 200 - 4 - 6 = 190 and the scale 190 / 380 = 0.5. The lower bounds of 1
  // keep widths positive and avoid a division by zero.
  const float scale = natural_strip <= strip_width ? 1.0f : room / std::max(natural_sum, 1.0f);

  bool changed = false;
  std::optional<size_t> focused_tab;
  float x = strip.left() + padding;
  for (size_t i = 0; i < n; ++i) {
    const Tab& tab = tabs.tabs[i];
    const TabMeasure& measure = measures[i];
    const float width = tabs.full_width ? room / static_cast<float>(n) : measure.natural_width * scale;
    const Rect rect({x, strip.top() + padding}, {x + width, strip.bottom() - padding});
    x += width + gap;

    const Id id = tab_id(strip_id, i);
    const bool enabled = ui.is_enabled() && tab.enabled;
    // Disabled tabs are still registered, with the flag passed along, so they keep their place,
    // identifier and widget information.
    Response r = ctx.interact(ui.clip_rect(), id, rect, Sense::click_and_focus(), ui.layer_id(), enabled);

    WidgetInfo info;
    info.role = WidgetRole::RadioButton;
    info.enabled = enabled;
    info.selected = tabs.selected == i;
    info.label = std::string(tab.label);
    r.widget_info(std::move(info));

    if (enabled && r.clicked) {
      ctx.request_focus(id);
      // `r` was filled in before the focus request, so its flag is set by hand to match.
      r.has_focus = true;
      // Clicking the tab that is already chosen takes focus and swallows the key, but it is not
      // reported as a change.
      if (tabs.selected != i) {
        tabs.selected = i;
        changed = true;
      }
      swallow_activation_keys(ui, r);
    }
    const bool focused = ctx.has_focus(id);
    if (focused) {
      focused_tab = i;
      // The strip moves focus with the arrow keys itself.
      ctx.set_focus_lock_filter(id, EventFilter{false, true, false});
    }

    // Clipping to the tab cuts off an icon or label too wide for a shrunken tab. The accent bar
    // and the focus ring use the region's painter instead and are not cut by this clip.
    Painter painter = region_painter.with_clip_rect(rect);
    // Applies only to a tab disabled on its own; when the whole region is disabled this factor is
    // left out.
    if (!tab.enabled && ui.is_enabled()) painter.multiply_opacity(0.45f);

    const bool chosen = tabs.selected == i;
    const bool lit = enabled && r.hovered && !chosen;
    Color32 label_color = theme.text_muted;
    if (chosen) {
      label_color = theme.text;
      if (pill) {
        painter.rect(rect, CornerRadius::same(4), theme.surface_raised, Stroke(1.0f, theme.border),
                     StrokeKind::Inside);
      } else {
        // The bar is 2 high and sits on the strip's bottom edge, so it covers the rule painted
        // earlier.
        region_painter.rect_filled(Rect({rect.left() + 6.0f, strip.bottom() - 2.0f}, {rect.right() - 6.0f, strip.bottom()}),
                                   CornerRadius::same(1), theme.accent);
      }
    } else if (lit) {
      label_color = mix_colors(theme.text_muted, theme.text, 0.72f);
      if (pill) {
        painter.rect_filled(rect, CornerRadius::same(4), theme.accent_soft.linear_multiply(0.45f));
      } else {
        const Rect inset({rect.left() + 2.0f, rect.top() + 3.0f}, {rect.right() - 2.0f, rect.bottom() - 4.0f});
        painter.rect_filled(inset, CornerRadius::same(6), theme.accent_soft.linear_multiply(0.55f));
      }
    }

    const float ip = icon_part(tab, icon_size);
    // A count 6 wide would give a pill of 16, which is raised to 18, wider than its height of 16.
    const float pill_width = measure.count ? std::max(measure.count->size.x + 10.0f, 18.0f) : 0.0f;
    const float content = ip + measure.label->size.x + (measure.count ? pill_width + 6.0f : 0.0f);
    // Content is centred, but starts no closer than 8 to the left edge. In a tab 50 wide, content
    // 60 wide would start at -5, so it starts at 8 and runs over on the right.
    float cx = std::max(rect.left() + 8.0f, rect.center().x - content / 2.0f);
    const float cy = rect.center().y;
    if (tab.icon < IconId::None) {
      paint_icon(tab.icon, painter, Rect::from_min_size({cx, cy - icon_size / 2.0f}, Vec2::splat(icon_size)),
                 chosen ? theme.accent_text : label_color);
      cx += icon_size + 5.0f;
    }
    paint_text_line(painter, measure.label, {cx, cy - measure.label->size.y / 2.0f}, label_color);
    if (measure.count) {
      const float pill_centre = cx + measure.label->size.x + 6.0f + pill_width / 2.0f;
      const Rect count_pill({pill_centre - pill_width / 2.0f, cy - 8.0f}, {pill_centre + pill_width / 2.0f, cy + 8.0f});
      // A count that would crowd the tab's right edge is left out.
      if (count_pill.right() <= rect.right() - 4.0f) {
        painter.rect_filled(count_pill, CornerRadius::same(8), chosen ? theme.accent_soft : theme.bg);
        paint_text_line(painter, measure.count, count_pill.center() - measure.count->size / 2.0f,
                        chosen ? theme.accent_text : theme.text_muted);
      }
    }
    if (focused) {
      region_painter.rect_stroke(rect.shrink(1.0f), CornerRadius::same(5), Stroke(1.5f, theme.accent),
                                 StrokeKind::Inside);
    }
    response = response.union_with(r);
  }

  if (focused_tab) {
    // Holds tab indices, while `p` and `next` are positions in this list. That is how disabled
    // tabs are skipped.
    std::vector<size_t> enabled_list;
    for (size_t i = 0; i < n; ++i) {
      if (tabs.tabs[i].enabled) enabled_list.push_back(i);
    }
    if (!enabled_list.empty()) {
      const auto at = std::find(enabled_list.begin(), enabled_list.end(), *focused_tab);
      // A focused tab that is itself disabled is not in the list and counts as position 0.
      const size_t p = at == enabled_list.end() ? 0 : static_cast<size_t>(at - enabled_list.begin());
      const size_t count = enabled_list.size();
      InputState& input = ctx.input();
      std::optional<size_t> next;
      // The chain stops at the first key that matches, so one pass moves at most one step. With
      // tabs 0, 1 and 3 enabled, Right from tab 3 gives (2 + 1) % 3 = 0. Left adds `count` before
      // subtracting, so position 0 goes to 2, tab 3, without unsigned wraparound.
      if (input.consume_key_exact(Modifiers::none(), Key::ArrowRight) > 0) next = (p + 1) % count;
      else if (input.consume_key_exact(Modifiers::none(), Key::ArrowLeft) > 0) next = (p + count - 1) % count;
      else if (input.consume_key_exact(Modifiers::none(), Key::Home) > 0) next = 0;
      else if (input.consume_key_exact(Modifiers::none(), Key::End) > 0) next = count - 1;
      if (next) {
        const size_t index = enabled_list[*next];
        ctx.request_focus(tab_id(strip_id, index));
        // The walk set this filter only for the tab that had focus before the move, so the newly
        // focused one needs it here.
        ctx.set_focus_lock_filter(tab_id(strip_id, index), EventFilter{false, true, false});
        // With a single enabled tab every key leads back to the same index, which is not a change.
        if (tabs.selected != index) {
          tabs.selected = index;
          changed = true;
        }
      }
    }
  }

  if (changed) response.mark_changed();
  return response;
}

}  // namespace orvik
