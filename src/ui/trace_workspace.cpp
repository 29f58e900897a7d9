/*
 * Lays out the trace workspace anew each frame by cutting panels off the available rectangle. The
 * sidebar, when open, takes the left edge; the inspector takes the bottom of what remains, and the
 * centre gets the rest, so the steps must run in that order. For both panels a size held in the
 * toolkit's memory wins over the draft's, a drag updates the memory, and the size used is written
 * back to the draft. User actions are collected by the panel drawing functions through the shared
 * action list.
 */
#include "ui/trace_workspace.h"

#include <algorithm>
#include <optional>

#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "ui/packet_inspector.h"
#include "ui/scope_strip.h"
#include "ui/trace_sidebar.h"
#include "ui/trace_table.h"

namespace quillon {
namespace {

constexpr float kHandle = 3.0f;  // half the width of a panel's drag handle

// A panel edge the user drags; returns the pointer's movement along the axis.
float drag_edge(orvik::Ui& ui, const orvik::Rect& handle, std::string_view id, bool horizontal) {
  // The id is persistent so that a drag stays tied to the same edge while the handle moves with
  // it.
  const orvik::Response r = ui.interact(handle, ui.make_persistent_id(id), orvik::Sense::drag_only());
  if (r.hovered || r.dragged)
    ui.ctx().set_cursor(horizontal ? quillon::CursorShape::ResizeHorizontal : quillon::CursorShape::ResizeVertical);
  if (!r.dragged) return 0.0f;
  return horizontal ? r.drag_delta.x : r.drag_delta.y;
}

}  // namespace

// The limits apply to either source: a draft of 500 with nothing remembered comes back as 320.
float sidebar_panel_width(float draft_width, std::optional<float> remembered) {
  return std::clamp(remembered.value_or(draft_width), kSidebarMinWidth, kSidebarMaxWidth);
}

// Both terms of the cap are at least 165, so the clamp's bounds never cross. At 640 high the cap
// is min(307.2, 300) = 300; at 440 it is min(211.2, 165) = 165, which pins the height there.
float inspector_panel_height(float draft_height, std::optional<float> remembered, float available_height) {
  // The inspector never takes the room the trace table needs for its rows.
  const float most = std::min(std::max(0.48f * available_height, 180.0f),
                              std::max(available_height - kCentreMinHeight, kInspectorMinHeight));
  // A remembered height skips the default floor of 175, so a drag can go down to 165.
  if (remembered) return std::clamp(*remembered, kInspectorMinHeight, most);
  return std::clamp(std::max(draft_height, kInspectorDefaultFloor), kInspectorMinHeight, most);
}

void draw_trace_workspace(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const SessionModel& model = view.model;
  orvik::Memory& memory = ui.ctx().memory();
  const orvik::Rect area = ui.available_rect();
  float left = area.min.x;

  if (model.settings.leftSidebarOpen) {
    const orvik::Id id = ui.make_persistent_id("quillon-left-sidebar");
    float width = sidebar_panel_width(draft.sidebar_width, memory.get_temp<float>(id));
    const orvik::Rect handle({area.min.x + width - kHandle, area.min.y}, {area.min.x + width + kHandle, area.max.y});
    if (const float moved = drag_edge(ui, handle, "quillon-left-sidebar-edge", true); moved != 0.0f) {
      // Storing the clamped width keeps movement past a limit from piling up in memory.
      width = sidebar_panel_width(width + moved, std::nullopt);
      memory.insert_temp(id, width);
    }
    const orvik::Rect panel(area.min, {area.min.x + width, area.max.y});
    ui.painter().rect_filled(panel, orvik::CornerRadius(), theme.surface);
    ui.painter().line_segment({panel.max.x - 0.5f, panel.min.y}, {panel.max.x - 0.5f, panel.max.y},
                              orvik::Stroke(1.0f, theme.border));
    const orvik::Rect content = panel.shrink(10.0f);
    ui.painter().line_segment({content.max.x - 0.5f, content.min.y}, {content.max.x - 0.5f, content.max.y},
                              orvik::Stroke(1.0f, theme.border));
    orvik::UiBuilder b;
    // One pixel narrower than the content, leaving the line at its right edge uncovered.
    b.max_rect = orvik::Rect(content.min, {content.max.x - 1.0f, content.max.y});
    b.clip_rect = panel;
    b.layout = orvik::Layout::top_down();
    b.id_salt = "quillon-left-sidebar";
    ui.scope(b, [&](orvik::Ui& body) { draw_sidebar_scroll(body, view, actions); });
    draft.sidebar_width = width;
    left = panel.max.x;
  }

  // The inspector's panel at the bottom of what is left.
  const float available_height = area.height();
  const orvik::Id inspector_id = ui.make_persistent_id("quillon-inspector-panel");
  float height = inspector_panel_height(draft.inspector_height, memory.get_temp<float>(inspector_id), available_height);
  {
    const float top = area.max.y - height;
    const orvik::Rect handle({left, top - kHandle}, {area.max.x, top + kHandle});
    if (const float moved = drag_edge(ui, handle, "quillon-inspector-edge", false); moved != 0.0f) {
      // Y grows downwards, so dragging up enlarges the panel. The new height is passed as
      // remembered too: 200 dragged down by 30 stays 170 instead of being lifted to 175.
      height = inspector_panel_height(height - moved, height - moved, available_height);
      memory.insert_temp(inspector_id, height);
    }
  }
  const orvik::Rect inspector({left, area.max.y - height}, area.max);
  ui.painter().rect_filled(inspector, orvik::CornerRadius(), theme.surface);
  ui.painter().line_segment({inspector.min.x, inspector.min.y + 0.5f}, {inspector.max.x, inspector.min.y + 0.5f},
                            orvik::Stroke(1.0f, theme.border));
  {
    orvik::UiBuilder b;
    b.max_rect = orvik::Rect({inspector.min.x, inspector.min.y + 1.0f}, inspector.max);
    b.clip_rect = inspector;
    b.layout = orvik::Layout::top_down();
    b.id_salt = "quillon-inspector-panel";
    ui.scope(b, [&](orvik::Ui& body) { inspector_panel(body, view, draft, actions); });
  }
  draft.inspector_height = height;

  const orvik::Rect centre({left, area.min.y}, {area.max.x, inspector.min.y});
  ui.painter().rect_filled(centre, orvik::CornerRadius(), theme.bg);
  orvik::UiBuilder b;
  b.max_rect = centre;
  b.clip_rect = centre;
  b.layout = orvik::Layout::top_down();
  b.id_salt = "quillon-trace-centre";
  // The strip needs a centre of 340 + 96 = 436: with a 640 high area, an inspector of 175 leaves
  // 465 and shows it, one of 210 leaves 430 and hides it.
  ui.scope(b, [&](orvik::Ui& body) {
    body.spacing_mut().item_spacing.y = 0.0f;
    // On a short window the table's rows come before the strip.
    if (model.settings.showOscilloscope && centre.height() >= kCentreMinHeight + kScopeStripHeight)
      draw_scope_strip(body, view, actions);
    draw_trace_table(body, view, draft, actions);
  });
}

}  // namespace quillon
