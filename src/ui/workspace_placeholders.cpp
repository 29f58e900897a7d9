#include "ui/workspace_placeholders.h"

namespace quillon {

void draw_trace_workspace_placeholder(orvik::Ui&, const WorkbenchView&, UiState&, UiActions&) {}

void draw_descriptor_workspace_placeholder(orvik::Ui&, const WorkbenchView&, UiState&, UiActions&) {}

void draw_dialogs_placeholder(orvik::Context&, const WorkbenchView&, UiState&, UiActions&) {}

}  // namespace quillon
