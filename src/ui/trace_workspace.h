#pragma once
// The trace workspace, what the central area shows while the Trace tab is
// active: the devices sidebar on the left (while the settings keep it open),
// the packet inspector's panel at the bottom, and in the centre the scope
// strip (while shown) above the trace table. The two side panels are resized
// by dragging their inner edge; the toolkit's memory keeps a dragged size and
// the draft carries the sizes from frame to frame. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"

namespace orvik {
class Ui;
}

namespace quillon {

inline constexpr float kInspectorMinHeight = 165.0f;
inline constexpr float kInspectorDefaultFloor = 175.0f;
// What the centre keeps for the filter bar and at least eight rows of the
// trace table, and the scope strip's height above them.
inline constexpr float kCentreMinHeight = 340.0f;
inline constexpr float kScopeStripHeight = 96.0f;

void draw_trace_workspace(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

// The sidebar's width for a draft width and a remembered one.
float sidebar_panel_width(float draft_width, std::optional<float> remembered);
// The inspector's height for a draft height, a remembered one and the
// workspace height left of the sidebar.
float inspector_panel_height(float draft_height, std::optional<float> remembered, float available_height);

}  // namespace quillon
