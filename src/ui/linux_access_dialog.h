#pragma once
// The Linux capture access dialog's pieces: what the dialog shows of the
// worker's last readiness answer and repair reply, and the body and footer.
// The dialog never checks or repairs anything itself: it pushes actions.
// GUI thread only.
#include <optional>
#include <string>
#include <vector>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "domain/session/session_model.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

// The readiness as the dialog reads it: before the first answer, not ready,
// no node and no command.
struct LinuxAccessStatus {
  bool ready = false;
  bool can_repair = true;  // false once the repair said pkexec is not installed
  std::vector<std::string> readable_nodes;
  std::vector<std::string> commands;
};
LinuxAccessStatus linux_access_status(const SessionModel& model);

// The command lines joined by single line feeds, none at the end.
std::string linux_commands_text(const LinuxAccessStatus& status);

// What the dialog's controls asked for in this frame.
struct LinuxAccessRequests {
  std::optional<std::string> copy;
  bool refresh = false;
  bool repair = false;
  bool close = false;
};

void draw_linux_access_body(orvik::Ui& ui, const LinuxAccessStatus& status, const std::optional<HelperOutput>& repair,
                            const orvik::Catalog& catalog, LinuxAccessRequests& requests);
void draw_linux_access_footer(orvik::Ui& ui, const orvik::Catalog& catalog, LinuxAccessRequests& requests,
                              bool can_repair = true);
// After the modal: copy, repair, refresh in that order, then the close.
void apply_linux_access_requests(const LinuxAccessRequests& requests, bool modal_closed, UiState& draft,
                                 UiActions& actions);

}  // namespace quillon
