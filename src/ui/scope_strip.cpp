/*
 * Draws the strip above which a capture's traffic is seen over time: a legend row, a bar plot with
 * one slot per time bucket and, where there is room, a panel of endpoints. The numbers come
 * ready-made from the model's scope_buckets and are not changed here. Clicks leave as actions: a
 * bucket selects its first row, an endpoint row sets a filter. Theme, tones, catalog and the
 * action list travel together by reference through the drawing functions.
 */
#include "ui/scope_strip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "orvik-core/host/area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/catalog.h"
#include "orvik-core/theme/theme.h"
#include "ui/trace_catalog.h"
#include "ui/trace_cells.h"
#include "ui/view_tones.h"

namespace quillon {
namespace {

const orvik::FontId kMono9{9.0f, "monospace"};

// Holds references, most of them to locals of draw_scope_strip, so it must not be kept beyond that
// call.
struct ScopeContext {
  const SessionModel& model;
  const orvik::OrvikTheme& theme;
  const ViewTones& tones;
  const orvik::Catalog& catalog;
  UiActions& actions;
};

// Time of the selected row for the plot's marker, or nothing when the selection can't be matched
// to a row. Sequence number 3, for example, is looked up at rows[2] and accepted if that row also
// carries 3.
std::optional<double> selected_time(const SessionModel& model) {
  if (!model.selected_transaction) return std::nullopt;
  const std::uint64_t seq = *model.selected_transaction;
  // A row's seq is its position plus one.
  if (seq == 0 || seq > model.rows.size() || model.rows[seq - 1].seq != seq) return std::nullopt;
  return model.rows[seq - 1].relMs;
}

void draw_scope_legend_chip(orvik::Ui& ui, std::string_view label, orvik::Color32 color,
                            const orvik::OrvikTheme& theme) {
  auto [rect, response] = ui.allocate_exact_size({8.0f, 12.0f}, orvik::Sense::hover());
  (void)response;
  ui.painter().circle_filled(rect.center(), 3.0f, color);
  ui.label_colored(label, theme.text_muted, orvik::FontId{9.5f, "monospace"});
  ui.add_space(4.0f);
}

// One decimal place: a span of 1234.56 is shown as 1234.6.
void draw_scope_span(orvik::Ui& ui, const ScopeContext& c) {
  const std::string ms = fmt::format("{:.1f}", c.model.scope_buckets.span);
  ui.label_colored(orvik::translate_with(c.catalog, "scope.span", {{"ms", ms}}), c.theme.text_muted,
                   orvik::FontId{10.5f, "monospace"});
}

void draw_scope_legend(orvik::Ui& ui, const ScopeContext& c) {
  ui.horizontal([&](orvik::Ui& row) {
    row.label_colored(orvik::translate(c.catalog, "scope.title"), c.theme.text_muted,
                      orvik::FontId{10.0f, "proportional"});
    row.add_space(10.0f);
    // The chips use the same tones that scope_class_color gives the bars; change both together or
    // the legend stops matching the plot.
    draw_scope_legend_chip(row, "CTRL", c.tones[ViewTone::Control], c.theme);
    draw_scope_legend_chip(row, "BULK", c.tones[ViewTone::Bulk], c.theme);
    draw_scope_legend_chip(row, "INTR", c.tones[ViewTone::Interrupt], c.theme);
    draw_scope_legend_chip(row, "ISO", c.tones[ViewTone::Isochronous], c.theme);
    draw_scope_legend_chip(row, "STALL / ERR", c.tones[ViewTone::Error], c.theme);
    orvik::UiBuilder b;
    // Takes what the chips left of the row and lays it out from the right, which pins the span to
    // the far edge.
    b.max_rect = row.available_rect();
    b.layout = orvik::Layout::right_to_left(orvik::Align::Center);
    b.id_salt = "quillon-scope-span";
    row.scope(b, [&](orvik::Ui& right) { draw_scope_span(right, c); });
  });
}

// Paints the plot and handles its pointer. Painting is skipped when the area is out of view; the
// hover readout and the click below don't depend on what was painted.
void paint_scope_lanes(orvik::Ui& ui, const ScopeContext& c, float width) {
  const ScopeBuckets& scope = c.model.scope_buckets;
  auto [rect, response] = ui.allocate_exact_size({width, 64.0f}, orvik::Sense::click_only());
  std::optional<float> pointer_x;
  if (response.hovered) {
    ui.ctx().set_cursor(quillon::CursorShape::Crosshair);
    if (const auto pos = ui.ctx().input().pointer_pos()) pointer_x = pos->x;
  }
  const std::size_t n = std::max<std::size_t>(scope.buckets.size(), 1);
  const float top = rect.min.y;
  const float bottom = rect.max.y;
  const float plot_left = rect.min.x + 6.0f;
  // Six units of margin on both sides. The floor of 0 also keeps the bounds of the pointer clamp
  // below in order when the area is very narrow.
  const float plot_width = std::max(rect.width() - 12.0f, 0.0f);
  const orvik::Color32 muted = c.theme.text_muted;

  if (ui.is_rect_visible(rect)) {
    const orvik::Painter& p = ui.painter();
    p.rect_filled(rect, orvik::CornerRadius::same(7), c.tones[ViewTone::PlotBackground]);
    p.rect_stroke(rect, orvik::CornerRadius::same(7), orvik::Stroke(1.0f, c.theme.border));
    const orvik::Stroke grid(1.0f, c.tones[ViewTone::PlotGrid]);
    for (const float f : {0.25f, 0.5f, 0.75f}) {
      const float y = top + rect.height() * f;
      p.line_segment({rect.min.x + 1.0f, y}, {rect.max.x - 1.0f, y}, grid);
      const float x = rect.min.x + rect.width() * f;
      p.line_segment({x, top + 1.0f}, {x, bottom - 1.0f}, grid);
    }
    // Buckets that exist but hold no packets count as empty too, and get the text instead of bars.
    const bool any = std::any_of(scope.buckets.begin(), scope.buckets.end(),
                                 [](const ScopeBucket& b) { return b.packets > 0; });
    if (!any) {
      p.text(rect.center(), orvik::Align2::center_center(), orvik::translate(c.catalog, "scope.empty"),
             orvik::FontId{11.0f, "proportional"}, muted.gamma_multiply(0.85f));
    } else {
      // With an area 612 wide and 60 buckets, the plot is 600, a slot 10 and a bar 8. Bars don't
      // get thinner than 2, so slots narrower than that make neighbours overlap.
      const float slot = plot_width / static_cast<float>(n);
      const float bar_w = std::max(slot - 2.0f, 2.0f);
      // Of the height of 64 this leaves 41: 5 free under the bars and 18 above them for the axis
      // labels.
      const float usable = bottom - top - 23.0f;
      const float largest = static_cast<float>(std::max<std::uint32_t>(scope.maxPackets, 1));
      const orvik::Color32 error = c.tones[ViewTone::Error];
      for (std::size_t i = 0; i < scope.buckets.size(); ++i) {
        const ScopeBucket& b = scope.buckets[i];
        if (b.packets == 0) continue;
        // The floor keeps a quiet bucket visible: 10 packets against a largest of 1000 would be
        // 0.41 high and are drawn 4 high.
        const float h = std::max(static_cast<float>(b.packets) / largest * usable, 4.0f);
        const float x0 = plot_left + slot * static_cast<float>(i) + 1.0f;
        const orvik::Rect bar({x0, bottom - 5.0f - h}, {x0 + bar_w, bottom - 5.0f});
        p.rect_filled(bar, orvik::CornerRadius::same(2),
                      scope_class_color(scope_bar_class(b), c.tones).gamma_multiply(0.88f));
        if (b.errors > 0) {
          // The dot sits 3 above its bar but stays clear of the labels. A full bar starts at top +
          // 18, so its dot would be at top + 15 and is moved down to top + 17.
          const float dot_y = std::max(bar.min.y - 3.0f, top + 17.0f);
          p.circle_filled({bar.center().x, dot_y}, 2.8f, error);
        }
      }
      if (const std::optional<double> t = selected_time(c.model)) {
        // The small divisor floor covers a span of zero, and the clamp keeps rows outside the span
        // on the plot's edge. A row at 250 in a span of 1000 gives 0.25, which is 150 into a plot
        // 600 wide.
        const float f = static_cast<float>(std::clamp(*t / std::max(scope.span, 0.001), 0.0, 1.0));
        const float x = plot_left + f * plot_width;
        const orvik::Color32 marker = (c.theme.dark ? orvik::Color32::white() : c.theme.accent).gamma_multiply(0.85f);
        p.line_segment({x, top + 14.0f}, {x, bottom - 2.0f}, orvik::Stroke(1.5f, marker));
        p.circle_filled({x, top + 14.0f}, 2.5f, marker);
      }
      if (pointer_x) {
        // The pointer may be over the side margins, so the line is held inside the plot.
        const float x = std::clamp(*pointer_x, plot_left, plot_left + plot_width);
        p.line_segment({x, top + 14.0f}, {x, bottom - 2.0f}, orvik::Stroke(1.0f, muted.gamma_multiply(0.5f)));
      }
      // Every label carries the axis unit, seconds once the span is long.
      p.text({rect.min.x + 7.0f, top + 3.0f}, orvik::Align2::left_top(), scope_axis_label(0.0, scope.span), kMono9,
             muted.gamma_multiply(0.88f));
      // On a narrow plot the inner labels would crowd the two at the ends; with a span of zero
      // they would all repeat the first one.
      if (rect.width() > 420.0f && scope.span > 0.0) {
        // The same fractions of the area as the vertical grid lines, so the labels centre on them.
        for (const float f : {0.25f, 0.5f, 0.75f}) {
          p.text({rect.min.x + rect.width() * f, top + 3.0f}, orvik::Align2::center_top(),
                 scope_axis_label(scope.span * f, scope.span), kMono9, muted.gamma_multiply(0.65f));
        }
      }
      p.text({rect.max.x - 6.0f, top + 3.0f}, orvik::Align2::right_top(), scope_axis_label(scope.span, scope.span),
             kMono9, muted.gamma_multiply(0.88f));
    }
  }

  // Outside the painting branch on purpose of reach: a bucket without packets gets its readout
  // too. The empty check guards the index into buckets.
  if (pointer_x && !scope.buckets.empty()) {
    const std::size_t i = scope_bucket_at(*pointer_x, rect.min.x, rect.width(), scope.buckets.size());
    response.on_hover_text(scope_bucket_readout(scope.buckets[i], c.catalog));
  }
  // The position tied to the interaction comes first; the current pointer is the fallback.
  const std::optional<orvik::Vec2> click_pos =
      response.interact_pointer_pos ? response.interact_pointer_pos : ui.ctx().input().pointer_pos();
  if (response.pointer_clicked() && click_pos && !scope.buckets.empty()) {
    const std::size_t i = scope_bucket_at(click_pos->x, rect.min.x, rect.width(), scope.buckets.size());
    // A bucket without a first row leaves the selection as it is.
    if (scope.buckets[i].firstSeq) c.actions.push_back(UiAction::SelectRow{*scope.buckets[i].firstSeq});
  }
}

// Draws one endpoint as a button whose filled part shows its share of largest, and reports a click
// to the panel, which queues the filter. largest must not be 0, because it is the divisor.
bool draw_scope_endpoint_row(orvik::Ui& ui, const ScopeContext& c, const ScopeLane& lane, std::uint64_t largest) {
  auto [rect, response] = ui.allocate_exact_size({ui.available_width(), 18.0f}, orvik::Sense::click_and_focus());
  orvik::WidgetInfo info;
  info.role = orvik::WidgetRole::Button;
  // A lane without a label still needs a name for the widget information.
  info.label = lane.label.empty() ? std::string("endpoint") : lane.label;
  response.widget_info(info);
  if (response.hovered) ui.ctx().set_cursor(quillon::CursorShape::PointingHand);
  if (ui.is_rect_visible(rect)) {
    const orvik::Painter& p = ui.painter();
    p.rect_filled(rect, orvik::CornerRadius::same(4),
                  response.hovered ? c.theme.hover : c.tones[ViewTone::PlotBackground]);
    // 300 bytes against a largest of 1200 fill a quarter of the row; 12 bytes would fill a
    // hundredth and are raised to 0.06 so the bar can be seen.
    const float f = std::clamp(static_cast<float>(lane.bytes) / static_cast<float>(largest), 0.06f, 1.0f);
    const orvik::Rect bar(rect.min, {rect.min.x + rect.width() * f, rect.max.y});
    p.rect_filled(bar, orvik::CornerRadius::same(4),
                  lane.errors > 0 ? c.tones[ViewTone::Error].gamma_multiply(0.32f)
                                  : c.theme.accent.gamma_multiply(0.28f));
    p.text({rect.min.x + 6.0f, rect.center().y}, orvik::Align2::left_center(), lane.label,
           orvik::FontId{10.0f, "monospace"}, c.theme.text);
    // As soon as there are errors their count takes the place of the packet count; the bytes are
    // shown either way.
    const std::string right = orvik::translate_with(
        c.catalog, lane.errors > 0 ? "scope.lane_errors" : "scope.lane_packets",
        {{"count", std::to_string(lane.errors > 0 ? lane.errors : lane.packets)}, {"bytes", scope_bytes_text(lane.bytes)}});
    p.text({rect.max.x - 6.0f, rect.center().y}, orvik::Align2::right_center(), right,
           orvik::FontId{9.5f, "monospace"}, lane.errors > 0 ? c.tones[ViewTone::Error] : c.theme.text_muted);
  }
  return response.clicked;
}

void draw_scope_endpoint_panel(orvik::Ui& ui, const ScopeContext& c) {
  const std::vector<ScopeLane>& lanes = c.model.scope_buckets.lanes;
  // Starts at 1 so that lanes without bytes don't lead to a division by zero. The maximum runs
  // over all lanes, including those past the shown rows.
  std::uint64_t largest = 1;
  for (const ScopeLane& lane : lanes) largest = std::max(largest, lane.bytes);
  orvik::UiBuilder b;
  b.max_rect = ui.next_widget_rect({kScopeEndpointPanelWidth, 64.0f});
  b.fixed_size = orvik::Vec2{kScopeEndpointPanelWidth, 64.0f};
  b.layout = orvik::Layout::top_down(orvik::Align::Center);
  b.id_salt = "quillon-scope-endpoints";
  ui.scope(b, [&](orvik::Ui& panel) {
    // Three rows of 18 with two gaps of 4 take 62 of the panel's 64, so the row height, this gap
    // and kScopeEndpointRows have to be changed together.
    panel.spacing_mut().item_spacing.y = 4.0f;
    const std::size_t shown = std::min(lanes.size(), kScopeEndpointRows);
    for (std::size_t i = 0; i < shown; ++i) {
      if (draw_scope_endpoint_row(panel, c, lanes[i], largest))
        c.actions.push_back(UiAction::FilterEndpoint{lanes[i].label});
    }
  });
}

// Stacks the legend, the plot with its optional panel, and a closing line.
void draw_scope_body(orvik::Ui& ui, const ScopeContext& c) {
  const orvik::Rect full = ui.max_rect();
  draw_scope_legend(ui, c);
  ui.add_space(4.0f);
  const float w = std::max(ui.available_width(), 260.0f);
  const bool panel = w > kScopeWideThreshold && !c.model.scope_buckets.lanes.empty();
  const float panel_w = panel ? kScopeEndpointPanelWidth : 0.0f;
  const float gap = panel ? 10.0f : 0.0f;
  // The plot gets what the panel and the gap leave. Without a panel it takes the whole width,
  // which is at least 260.
  const float plot_w = std::max(w - panel_w - gap, 180.0f);
  ui.horizontal([&](orvik::Ui& row) {
    // Must be the same gap that was subtracted from the plot's width, or the row and its panel
    // would not add up to w.
    row.spacing_mut().item_spacing.x = gap;
    row.set_min_height(64.0f);
    paint_scope_lanes(row, c, plot_w);
    if (panel) draw_scope_endpoint_panel(row, c);
  });
  // Read after the row is laid out, since min_rect grows with what has been drawn.
  const float y = ui.min_rect().max.y + 7.0f;
  ui.painter().line_segment({full.min.x, y}, {full.max.x, y}, orvik::Stroke(1.0f, c.theme.border));
}

}  // namespace

orvik::Color32 scope_class_color(ScopeBarClass bar, const ViewTones& tones) {
  switch (bar) {
    case ScopeBarClass::Control: return tones[ViewTone::Control];
    case ScopeBarClass::Bulk: return tones[ViewTone::Bulk];
    case ScopeBarClass::Interrupt: return tones[ViewTone::Interrupt];
    case ScopeBarClass::Isochronous: return tones[ViewTone::Isochronous];
    case ScopeBarClass::Error: return tones[ViewTone::Error];
  }
  // Reached by a value outside the enumerators; without it the function would end without a
  // result.
  return tones[ViewTone::Bulk];
}

void draw_scope_strip(orvik::Ui& ui, const WorkbenchView& view, UiActions& actions) {
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const ViewTones tones = make_view_tones(theme.dark);
  const orvik::Catalog catalog = make_trace_catalog(ui.ctx());
  // Refers to the locals above, so they have to stay alive until frame.show has drawn the body.
  const ScopeContext c{view.model, theme, tones, catalog, actions};
  orvik::Frame frame;
  frame.fill = theme.surface;
  frame.inner_margin = orvik::Margin{10.0f, 10.0f, 7.0f, 7.0f};
  frame.show(ui, [&](orvik::Ui& body) { draw_scope_body(body, c); });
}

}  // namespace quillon
