#include "ui/workspace_placeholders.h"

#include <algorithm>

#include "orvik-core/host/ui.h"
#include "ui/packet_inspector.h"

namespace quillon {

// Until the trace workspace is in: the packet inspector where that workspace
// holds it, the bottom panel, while a transaction or packet is selected.
void draw_trace_workspace_placeholder(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  if (inspector_selection(view.model, ui.ctx().memory()).empty()) return;
  const orvik::Rect area = ui.max_rect();
  const float top = std::max(area.min.y, area.max.y - draft.inspector_height);
  orvik::UiBuilder panel;
  panel.max_rect = orvik::Rect({area.min.x, top}, area.max);
  panel.clip_rect = panel.max_rect;
  ui.scope(panel, [&](orvik::Ui& inner) { inspector_panel(inner, view, draft, actions); });
}

}  // namespace quillon
