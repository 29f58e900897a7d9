/*
 * Turns user actions into changes to the application's state. An action enters through
 * reduce_action, which may first keep a typed note and may stop to ask about unsaved work, then
 * passes to reduce_action_unguarded, where one std::visit picks its handler. Handlers change the
 * session model, the settings or the committed UI fields directly, hand longer jobs to the worker,
 * and only open native dialogs. load_lab and the clear handler stop the live capture before they
 * replace the session, and changed settings are written at once through persist_settings.
 */
#include "app/reducer.h"

#include <algorithm>
#include <utility>

#include "app/kit_setup.h"
#include "app/overloaded.h"
#include "app/reducer_trace.h"
#include "app/typed_path_dialog.h"
#include "app/unsaved_guard.h"
#include "app/notices.h"
#include "app/workbench_app.h"
#include "backend/capture/lab/lab_capture.h"
#include "orvik-core/host/context.h"
#include "usb-core/text/unicode_text.h"
#include "usb-core/trigger/capture_trigger.h"

namespace quillon {
namespace {

// Stamps the job with a fresh request id and the load generation current at this moment, so a job
// meant for a newly loaded session has to be submitted after the generation has moved on.
void submit(WorkbenchApp& app, WorkerRequest::Job job) {
  WorkerRequest request{std::move(job), app.take_request_id(), app.model.load_generation};
  app.worker->submit_worker_request(app, std::move(request));
}

// The status lives inside the snapshot, so replacing the snapshot, as clear_to_empty_session does,
// replaces the status too.
CaptureStatus capture_status(const WorkbenchApp& app) { return app.model.snapshot.state.status; }
void set_capture_status(WorkbenchApp& app, CaptureStatus status) { app.model.snapshot.state.status = status; }

// Paused counts as in progress, or toggle_pause would return early and could never resume.
// Starting counts too, so a capture can be paused before it is running.
bool capture_in_progress(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

// Maps the export byte of a UI action to its dialog. Bytes from 8 up give nothing, and the caller
// then opens no dialog.
std::optional<DialogKind> dialog_for_export(std::uint8_t kind) {
  switch (kind) {
    case 0: return DialogKind::SaveSession;
    case 1: return DialogKind::ExportPcapng;
    case 2: return DialogKind::ExportCsv;
    case 3: return DialogKind::ExportHtml;
    case 4: return DialogKind::ExportPdf;
    case 5: return DialogKind::ExportJson;
    case 6: return DialogKind::ExportText;
    case 7: return DialogKind::ExportMarkdown;
    default: return std::nullopt;
  }
}

void apply_trigger(WorkbenchApp& app, const UiAction::ApplyTrigger& form) {
  CaptureTrigger trigger;
  trigger.enabled = form.enabled;
  trigger.endpoint = trim_to_option(form.endpoint);
  trigger.statusError = form.status_error;
  trigger.text = trim_to_option(form.text);
  trigger.hex = trim_to_option(form.hex);
  // " +25 " gives 25, while "25x", "-5" or a number beyond 64 bits gives no limit. "0" parses as
  // 0, and the normalising below turns that into no limit as well.
  trigger.packetLimit = parse_trigger_limit(form.limit);
  // Replaces the earlier trigger as a whole, so a field left blank in the form clears what was set
  // before. The trigger is not part of the saved settings.
  app.model.stop_trigger = normalize_capture_trigger(std::move(trigger));
  app.model.notice =
      make_info_notice("Capture trigger updated", form.enabled ? "Stop trigger armed." : "Stop trigger disabled.");
}

void load_lab(WorkbenchApp& app, std::uint8_t index) {
  // Checked before anything is touched: an unknown index leaves the running capture, the notice
  // and the open session as they were.
  const std::optional<LabCapture> lab = lab_capture_from_value(index);
  if (!lab) return;
  app.worker->stop_live_capture(app);
  app.model.notice.reset();  // an earlier request's notice would be stale
  load_capture_session(app.model, load_lab_capture(*lab), SessionSource::from_lab(index));
  clear_filter_fields(app.ui);  // the filter bar shows what the load reset
  // Only this lab brings a reference capture. The other labs leave the present one in place, so
  // loading lab 2 after lab 0 still has lab 0's reference to compare with.
  if (*lab == LabCapture::Stm32EnumStall) {
    set_reference_capture(app.model, build_stm32_lab_capture("lab-stm32-enum-golden",
                                                             "STM32H7 \u2014 Reference Capture", true));
  }
  app.ui.show_start_screen = false;
}

// Starting and Running go to Paused, and Paused goes to Running, even if the capture was still
// Starting when it was paused. In any other status the worker is not called.
void toggle_pause(WorkbenchApp& app) {
  const CaptureStatus status = capture_status(app);
  if (!capture_in_progress(status)) return;
  if (status == CaptureStatus::Paused) {
    app.worker->set_live_paused(app, false);
    set_capture_status(app, CaptureStatus::Running);
  } else {
    app.worker->set_live_paused(app, true);
    set_capture_status(app, CaptureStatus::Paused);
  }
}

// What is left after Clear Trace: an empty session as at start-up, with none
// of the cleared session's devices, title, file or unsaved mark.
void clear_to_empty_session(SessionModel& model) {
  clear_session(model);
  // The new snapshot brings its own devices, annotations and status; the lines below reset what
  // the model holds outside it.
  model.snapshot = new_session_snapshot(kReadySessionId, kReadyStartedAt);
  model.title = std::string(kInitialSessionTitle);
  model.source = SessionSource::ready();
  // With the path kept, answering Save to a later question would write over the cleared session's
  // file instead of asking where.
  model.session_file_path.reset();
  model.unsaved_changes = false;
  model.disconnected_devices.clear();
  // The device choice is held in the selection, the scope flag and the filter's device key. They
  // go together, or the filter would still look for a device that is gone.
  model.selected_device.reset();
  model.device_scope = false;
  model.filter.deviceKey.reset();
  // The derived data is rebuilt last, from the empty snapshot and the reset filter; run earlier,
  // it would still show the old session.
  rebuild_device_entries(model);
  refresh_analysis(model);
  refresh_trace_view(model);
}

void open_dialog(WorkbenchApp& app, DialogKind kind) { app.dialogs->open_native_dialog(app, kind); }

// Saving an empty trace (what Clear Trace leaves) would only write an empty
// file under the live capture's name: say so instead of asking where.
void save_session(WorkbenchApp& app) {
  // The records decide, not the visible rows: a filter that hides every row still leaves a trace
  // to save.
  if (app.model.records.empty()) {
    app.model.notice = make_info_notice("Nothing to save", "The trace is empty.");
    return;
  }
  open_dialog(app, DialogKind::SaveSession);
}

}  // namespace

std::optional<std::string> trim_to_option(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  // Copied into a string because the view points into the caller's text. Only the ends are
  // trimmed, so " de ad " becomes "de ad".
  return std::string(trimmed);
}

void reduce(WorkbenchApp& app, UiActions actions) {
  // A question raised by one action does not end the batch: the actions after it are still applied
  // while the question is open.
  for (UiAction& action : actions) reduce_action(app, std::move(action));
}

void reduce_action(WorkbenchApp& app, UiAction action) {
  // A note typed and not yet kept is kept before anything else happens: a
  // new selection, another session, a save, an export or quitting then
  // carries it, and the question before discarding counts it. A notice
  // timing out is no step of the user's; a bookmark toggle decides itself.
  if (action.as<UiAction::DismissNotice>() == nullptr && action.as<UiAction::ToggleBookmark>() == nullptr)
    keep_note_draft(app);
  // On true the action goes no further here. The user's answer arrives later as an AnswerUnsaved
  // action, and Discard then carries out the held one.
  if (ask_before_discarding(app, action)) return;
  // The user's own open, clear, capture or quit takes the place of one still
  // waiting for its save: that one no longer runs when the save ends.
  if (discards_session(action)) app.held_for_save.reset();
  reduce_action_unguarded(app, std::move(action));
}

// Keeps no typed note and drops no action waiting for its save, so callers that come here directly
// must have dealt with both. The action is the function's own copy, which lets handlers move
// strings out of it. An action type without a handler in the list fails to compile.
void reduce_action_unguarded(WorkbenchApp& app, UiAction action) {
  SessionModel& model = app.model;
  AppSettings& settings = model.settings;
  std::visit(
      Overloaded{
          // View and settings.
          [&](UiAction::SetWorkspaceTab& a) { model.descriptors_workspace = a.tab == WorkspaceTab::Descriptors; },
          [&](UiAction::SetInspectorTab& a) { model.inspector_tab = static_cast<std::uint8_t>(a.tab); },
          [&](UiAction::ToggleLeftSidebar&) {
            settings.leftSidebarOpen = !settings.leftSidebarOpen;
            // A failed write leaves the new value in force for this run and puts up a warning
            // notice.
            persist_settings(app);
          },
          [&](UiAction::ToggleOscilloscope&) {
            settings.showOscilloscope = !settings.showOscilloscope;
            persist_settings(app);
          },
          [&](UiAction::SetTraceViewMode& a) {
            settings.traceViewMode = a.mode;
            persist_settings(app);
          },
          [&](UiAction::SetTheme& a) {
            settings.theme = a.mode;
            // System is resolved to light or dark for the display, while the setting goes on
            // storing System itself.
            apply_app_theme(*app.gui, a.mode);
            persist_settings(app);
          },
          [&](UiAction::SetLanguage& a) {
            settings.language = std::move(a.tag);
            // Reads the tag from the settings, since a.tag has just been moved from.
            apply_language_tag(*app.gui, settings.language);
            persist_settings(app);
          },
          [&](UiAction::SetSnaplen& a) {
            // Values out of range are pulled to the nearest bound, not refused: 0 is stored as 64
            // and 2000000 as 1048576.
            settings.snaplen = std::clamp(a.bytes, kMinCaptureSnaplen, kMaxCaptureSnaplen);
            persist_settings(app);
          },
          [&](UiAction::DismissNotice& a) {
            // A dismissal that names a title and body clears only that notice. If "Saved" has been
            // replaced by "Bookmark updated" in the meantime, the newer one stays. Without a name
            // it clears whatever is shown.
            if (a.only_if && (!model.notice || model.notice->title != a.only_if->first ||
                              model.notice->body != a.only_if->second))
              return;
            model.notice.reset();
          },
          [&](UiAction::Quit&) {
            app.worker->stop_live_capture(app);
            // Only sends the close command, so actions later in the same batch are still applied.
            app.gui->send_window_command(WindowCommand::close());
          },
          // Capture control.
          [&](UiAction::RefreshSetupStatus&) {
            app.setup_refresh_asked = true;
            submit(app, WorkerRequest::LinuxSetupStatus{});
          },
          [&](UiAction::SelectAdapter& a) { model.selected_adapter = std::move(a.id); },
          [&](UiAction::SetDeviceScope& a) { model.device_scope = a.scope != 0; },
          [&](UiAction::SelectDevice& a) { select_device(model, std::move(a.key)); },
          [&](UiAction::StartLiveCapture&) { app.worker->start_live_capture(app); },
          [&](UiAction::TogglePause&) { toggle_pause(app); },
          [&](UiAction::StopLiveCapture&) {
            app.worker->stop_live_capture(app);
            // Set whatever the status was before, unlike toggle_pause, which checks first.
            set_capture_status(app, CaptureStatus::Stopped);
            refresh_comparison(model);
          },
          [&](UiAction::ClearTrace&) {
            app.worker->stop_live_capture(app);
            clear_to_empty_session(model);
            // Set after the clearing, so the message belongs to the new empty session.
            app.model.notice = make_info_notice("Cleared", "Trace buffer cleared.");
          },
          [&](UiAction::RepairLinuxCapture&) {
            // This handler does not clear the text again; that is left to whatever handles the
            // job's outcome.
            model.busy_text = "Enabling Linux usbmon capture\u2026";
            submit(app, WorkerRequest::RepairLinuxCapture{});
          },
          [&](UiAction::RepairUsbPcap&) {
            model.busy_text = "Repairing USBPcap setup\u2026";
            submit(app, WorkerRequest::RepairUsbPcap{});
          },
          [&](UiAction::ApplyTrigger& a) { apply_trigger(app, a); },
          // Files and dialogs.
          [&](UiAction::LoadLab& a) { load_lab(app, a.lab); },
          [&](UiAction::OpenCaptureDialog&) { open_dialog(app, DialogKind::OpenCapture); },
          [&](UiAction::OpenCapturePath& a) { open_capture(app, a.path); },
          [&](UiAction::ClearRecentSessions&) {
            // Empties only the remembered list; the capture files themselves are not touched.
            settings.recentSessions.clear();
            persist_settings(app);
          },
          [&](UiAction::SaveSessionDialog&) {
            app.held_for_save.reset();  // a save of the user's own is no answer to the question
            save_session(app);
          },
          [&](UiAction::ExportDialog& a) {
            const std::optional<DialogKind> kind = dialog_for_export(a.kind);
            // Kind 0 takes the same path as a save and so gets its empty-trace check, while a CSV
            // export of an empty trace still opens its dialog. An empty optional equals no kind,
            // so byte 8 fails both tests and nothing happens.
            if (kind == DialogKind::SaveSession) save_session(app);
            else if (kind) open_dialog(app, *kind);
          },
          // Trace, selection, bookmarks, brief and clipboard.
          [&](UiAction::SetQuickPreset& a) { reduce_set_quick_preset(app, a.preset); },
          [&](UiAction::ToggleErrorsOnly&) { reduce_toggle_errors_only(app); },
          [&](UiAction::SetFilterFields& a) { reduce_set_filter_fields(app, std::move(a)); },
          [&](UiAction::ClearFilters&) { reduce_clear_filters(app); },
          [&](UiAction::FilterEndpoint& a) { reduce_filter_endpoint(app, std::move(a.endpoint)); },
          [&](UiAction::SortBy& a) { reduce_sort_by(app, a.column); },
          [&](UiAction::SelectRow& a) { select_transaction(model, a.seq); },
          [&](UiAction::JumpToPacket& a) { focus_packet(model, a.packet_id); },
          [&](UiAction::MoveSelection& a) { reduce_move_selection(app, a.delta); },
          [&](UiAction::NextError&) { reduce_next_error(app); },
          [&](UiAction::ToggleBookmark& a) { reduce_toggle_bookmark(app, a.packet_id, std::move(a.note)); },
          [&](UiAction::SetSnippetLanguage& a) { reduce_set_snippet_language(app, a.language); },
          [&](UiAction::CopyTraceSummary&) { reduce_copy_trace_summary(app); },
          [&](UiAction::CopyReproducer& a) { reduce_copy_reproducer(app, a.language); },
          [&](UiAction::CopyText& a) { reduce_copy_text(app, a.label, std::move(a.text)); },
          [&](UiAction::PreviousError&) { reduce_previous_error(app); },
          [&](UiAction::SubmitTypedPath& a) { reduce_submit_typed_path(app, a.path, a.replace); },
          [&](UiAction::CompleteTypedPath& a) { reduce_complete_typed_path(app, a.path); },
          [&](UiAction::AnswerUnsaved& a) { reduce_answer_unsaved(app, a.choice); },
          [&](UiAction::AnswerRemoveBookmark& a) { reduce_answer_remove_bookmark(app, a.remove); },
          [&](UiAction::KeepNote&) { keep_note_draft(app); },
      },
      action.value);
}

}  // namespace quillon
