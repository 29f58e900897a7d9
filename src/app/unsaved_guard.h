#pragma once
// Nothing the user has not saved is thrown away without a question. Quitting,
// opening another capture or session, starting a new live capture and
// clearing the trace, while the session has unsaved changes, first ask "Save
// changes to NAME before closing?" (or "… before opening another capture?",
// and so on, naming the action; Save, Don't Save, Cancel). Save writes
// the session (to its own .qtrace file when it has one, else through the
// save dialog) and runs the action only once that save has written the file
// (another save ending meanwhile settles nothing). GUI thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/frame/ui_action.h"

namespace quillon {

struct WorkbenchApp;

// The action would throw the open session's work away.
bool discards_session(const UiAction& action);

// With unsaved changes and an action that would lose them: holds the action
// back, opens the question and returns true. Otherwise false.
bool ask_before_discarding(WorkbenchApp& app, const UiAction& action);

void reduce_answer_unsaved(WorkbenchApp& app, UiAction::AnswerUnsaved::Choice choice);

// The window is asked to close (its close button, Ctrl+Q or the window
// manager). With unsaved changes the user is asked first and the close is
// held back; otherwise the background decides (a file still being written
// holds the close until it is done).
bool app_close_requested(WorkbenchApp& app);

// The worker answered request `request_id`: the session file was written
// (true) or the request failed (false). Only the answer to the save an
// action is held for settles it.
void note_session_written(WorkbenchApp& app, std::uint64_t request_id, bool written);

// Once per frame after the background's answers: runs an action whose save
// is done, and drops one whose save was cancelled or failed (its notice says
// why). When the session changed after that save took its copy, the
// question is asked again instead.
void settle_held_for_save(WorkbenchApp& app);

}  // namespace quillon
