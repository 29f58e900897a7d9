#include "app/unsaved_guard.h"

#include <utility>

#include "app/controller.h"
#include "app/dialogs/file_dialogs.h"
#include "app/reducer.h"
#include "app/reducer_trace.h"
#include "app/workbench_app.h"
#include "orvik-core/host/context.h"

namespace quillon {
namespace {

bool capture_in_progress(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

// A close the user agreed to is not questioned again, even when the last
// batches of a stopped capture arrive after the save.
void run_held(WorkbenchApp& app, UiAction action) {
  if (action.as<UiAction::Quit>() != nullptr) app.close_confirmed = true;
  reduce_action_unguarded(app, std::move(action));
}

// What the question names: what the held action would do.
UnsavedPurpose purpose_of(const UiAction& action) {
  if (action.as<UiAction::ClearTrace>() != nullptr) return UnsavedPurpose::ClearingTrace;
  if (action.as<UiAction::StartLiveCapture>() != nullptr) return UnsavedPurpose::StartingLive;
  if (action.as<UiAction::Quit>() != nullptr) return UnsavedPurpose::Closing;
  return UnsavedPurpose::OpeningCapture;
}

}  // namespace

bool discards_session(const UiAction& action) {
  return action.as<UiAction::Quit>() != nullptr || action.as<UiAction::OpenCaptureDialog>() != nullptr ||
         action.as<UiAction::OpenCapturePath>() != nullptr || action.as<UiAction::LoadLab>() != nullptr ||
         action.as<UiAction::ClearTrace>() != nullptr || action.as<UiAction::StartLiveCapture>() != nullptr;
}

bool ask_before_discarding(WorkbenchApp& app, const UiAction& action) {
  if (!app.model.unsaved_changes || !discards_session(action)) return false;
  if (action.as<UiAction::Quit>() != nullptr && app.close_confirmed) return false;
  app.held_action = action;
  app.held_for_save.reset();
  app.ui.unsaved_purpose = purpose_of(action);
  app.ui.dialog = WorkbenchDialog::UnsavedChanges;
  return true;
}

void reduce_answer_unsaved(WorkbenchApp& app, UiAction::AnswerUnsaved::Choice choice) {
  using Choice = UiAction::AnswerUnsaved::Choice;
  if (app.ui.dialog == WorkbenchDialog::UnsavedChanges) app.ui.dialog = WorkbenchDialog::None;
  std::optional<UiAction> held = std::exchange(app.held_action, std::nullopt);
  if (!held || choice == Choice::Cancel) return;
  if (choice == Choice::Discard) {
    run_held(app, std::move(*held));
    return;
  }
  // Save: what is saved is what the user saw; a running capture ends here,
  // as the held action would end it anyway.
  if (capture_in_progress(app.model.snapshot.state.status)) {
    app.worker->stop_live_capture(app);
    app.model.snapshot.state.status = CaptureStatus::Stopped;
  }
  app.held_for_save = HeldForSave{std::move(*held)};
  if (const std::optional<std::filesystem::path> own = own_session_file(app.model.session_file_path)) {
    act_on_chosen_path(app, DialogKind::SaveSession, *own);
  } else {
    app.dialogs->open_native_dialog(app, DialogKind::SaveSession);
  }
}

bool app_close_requested(WorkbenchApp& app) {
  // A note still in the inspector's field is unsaved work too.
  if (!app.close_confirmed) keep_note_draft(app);
  if (!app.close_confirmed && app.model.unsaved_changes) {
    ask_before_discarding(app, UiAction::Quit{});
    if (app.gui != nullptr) app.gui->request_repaint();
    return false;
  }
  return app.worker->request_close(app);
}

void note_session_written(WorkbenchApp& app, std::uint64_t request_id, bool written) {
  if (!app.held_for_save || app.held_for_save->save_request != request_id) return;
  app.held_for_save->outcome = written ? HeldForSave::Outcome::Saved : HeldForSave::Outcome::Failed;
}

void settle_held_for_save(WorkbenchApp& app) {
  if (!app.held_for_save) return;
  HeldForSave& held = *app.held_for_save;
  switch (held.outcome) {
    case HeldForSave::Outcome::Saved: {
      UiAction action = std::move(held.action);
      app.held_for_save.reset();
      // Work done while the file was written is not in it: asked again.
      if (ask_before_discarding(app, action)) return;
      // Opening an example clears the notice at once: the word that names
      // the saved file stays, unless what follows has a word of its own (a
      // notice, a busy text, a capture starting).
      std::optional<Notice> saved = app.model.notice;
      run_held(app, std::move(action));
      if (saved && !app.model.notice && !app.model.busy_text && !capture_in_progress(app.model.snapshot.state.status))
        app.model.notice = std::move(saved);
      return;
    }
    case HeldForSave::Outcome::Failed: app.held_for_save.reset(); return;
    case HeldForSave::Outcome::Waiting:
      // The save dialog closed without a file: nothing was saved, nothing goes.
      if (!held.save_request && !app.dialogs->dialog_pending() && app.ui.dialog != WorkbenchDialog::FilePath)
        app.held_for_save.reset();
      return;
  }
}

}  // namespace quillon
