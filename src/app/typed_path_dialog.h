#pragma once
// The application's side of the typed-path dialog, which stands in for the
// desktop's file chooser where there is none (or it broke): opening it for a
// file request, and the reducer's answers to a submitted or Tab-completed
// path. A path that passes the checks is acted on exactly as a path chosen
// in the desktop's chooser. GUI thread only.
#include <string>

#include "app/dialogs/dialog_kind.h"

namespace quillon {

struct WorkbenchApp;

// The folder the dialog starts in: the last folder a file dialog chose from,
// else the session file's folder, else the home folder.
std::string typed_path_folder(const WorkbenchApp& app);

// Opens the dialog for `kind` with the field prefilled. `chooser_failure`
// empty: the desktop has no file chooser; else why it failed.
void open_typed_path_dialog(WorkbenchApp& app, DialogKind kind, std::string chooser_failure);

// Checks the path: a good one closes the dialog and is acted on; otherwise
// the dialog stays open with the complaint, or asks before replacing a file.
void reduce_submit_typed_path(WorkbenchApp& app, const std::string& text, bool replace);

// Completes the path from its folder's entries.
void reduce_complete_typed_path(WorkbenchApp& app, const std::string& text);

}  // namespace quillon
