#pragma once
// The strip under the title bar with the most used commands: the devices
// sidebar toggle, the live-capture controls for the capture's state, clearing
// the trace, the stop trigger, the Trace and Descriptors tabs and, at the
// right end, opening a capture and saving the session. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"

namespace orvik {
class Ui;
}

namespace quillon {

inline constexpr float kToolbarHeight = 42.0f;

// What the capture controls show, derived from the model every frame.
struct ToolbarFlags {
  bool live = false;            // starting, running or paused
  bool paused = false;
  bool setup_needed = false;    // the Linux capture setup answered and is not ready
  bool usbpcap_offered = false; // only Windows adapters are known and none is available
};
ToolbarFlags toolbar_flags(const SessionModel& model);

// Draws the toolbar across the top of `ui`'s available space.
void draw_toolbar(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

}  // namespace quillon
