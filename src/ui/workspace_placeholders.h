#pragma once
// Stand-ins for the areas of the window whose views are not in yet: each
// draws an empty area in the palette's colours and pushes nothing. A view
// that arrives replaces its call in the workbench frame. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"

namespace orvik {
class Ui;
}  // namespace orvik

namespace quillon {

void draw_trace_workspace_placeholder(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

}  // namespace quillon
