#pragma once
// The typed-path dialog's pieces: the body (why there is no file chooser,
// the path field with its complaint or question, the completion's
// candidates), the footer (Cancel and the primary button, which becomes
// Replace while the user is asked about an existing file) and what the host
// does with their requests after the modal is drawn. GUI thread only.
#include <string>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

// What the dialog's keys and buttons asked for in this frame.
struct PathDialogRequests {
  bool submit = false;    // Enter in the field, or the primary button
  bool complete = false;  // Tab in the field
  bool cancel = false;
};

// The line saying why the path is typed here.
std::string path_dialog_reason(const orvik::Catalog& catalog, const PathDialogForm& form);
// The complaint about the typed path, or the replace question; empty for none.
std::string path_dialog_message(const orvik::Catalog& catalog, const PathDialogForm& form);

void draw_path_form(orvik::Ui& ui, PathDialogForm& form, const orvik::Catalog& catalog, PathDialogRequests& requests);
void draw_path_footer(orvik::Ui& ui, const PathDialogForm& form, const orvik::Catalog& catalog,
                      PathDialogRequests& requests);
// After the modal: cancel or close wins, then submit, then completion.
void apply_path_requests(const PathDialogRequests& requests, bool modal_closed, UiState& draft, UiActions& actions);

}  // namespace quillon
