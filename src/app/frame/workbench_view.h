#pragma once
// What every drawing function of the workbench receives: read access to the
// session model and the texts the frame step computed for this pass. Built
// fresh in every pass; drawing never changes the model, it pushes UiActions
// and edits the draft.
#include <functional>
#include <optional>
#include <string>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "domain/session/session_model.h"

namespace orvik {
class Ui;
}

namespace quillon {

struct WorkbenchView {
  const SessionModel& model;
  std::string status_line;
  std::string summary_label;
  std::string_view notices_text;
  std::optional<std::string> hovered_file;
};

// The root drawing of the window for one pass: draws into the root UI
// against the view and the draft and returns the actions pushed, in push order.
using WorkbenchRenderer = std::function<UiActions(orvik::Ui&, const WorkbenchView&, UiState&)>;

}  // namespace quillon
