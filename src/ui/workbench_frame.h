#pragma once
// The root of every pass's drawing: installs the application palette, lays
// the window out (title bar, status bar, toolbar, central workspace, dialogs,
// file-drop overlay, window edges) and returns the actions the widgets pushed,
// in push order. Also the status bar with its notice dismissal and expiry.
// Reads the model, edits only the draft. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/host/response.h"

namespace orvik {
class Ui;
}

namespace quillon {

// Has the signature of a WorkbenchRenderer.
UiActions draw_workbench(orvik::Ui& root, const WorkbenchView& view, UiState& draft);

// The central panel's body: the workspace of the current tab.
void draw_central_area(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

// The kit's status bar at the bottom of `ui`; its response covers the bar.
orvik::Response draw_status_bar(orvik::Ui& ui, const WorkbenchView& view);

// The bar's tone: the notice's severity, else a warning for a hex filter that
// does not parse, else the capture's state.
orvik::StatusTone status_tone(const SessionModel& model);

}  // namespace quillon
