#include "app/controller.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>

#include "app/frame/keyboard_shortcuts.h"
#include "app/notices.h"
#include "app/reducer.h"
#include "app/reducer_trace.h"
#include "app/session_export.h"
#include "app/typed_path_dialog.h"
#include "app/unsaved_guard.h"
#include "app/workbench_app.h"
#include "domain/session/trace_refresh.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/window.h"
#include "orvik-core/theme/theme.h"
#include "ui/descriptor_workspace.h"
#include "ui/dialogs.h"
#include "ui/packet_inspector.h"
#include "ui/third_party_notices.h"

namespace quillon {
namespace {

struct ExportTarget {
  ExportKind kind;
  const char* extension;
};

std::optional<ExportTarget> export_target(DialogKind kind) {
  switch (kind) {
    case DialogKind::ExportPcapng: return ExportTarget{ExportKind::Pcapng, "pcapng"};
    case DialogKind::ExportCsv: return ExportTarget{ExportKind::Csv, "csv"};
    case DialogKind::ExportJson: return ExportTarget{ExportKind::Json, "json"};
    case DialogKind::ExportText: return ExportTarget{ExportKind::Text, "txt"};
    case DialogKind::ExportHtml: return ExportTarget{ExportKind::Html, "html"};
    case DialogKind::ExportPdf: return ExportTarget{ExportKind::Pdf, "pdf"};
    case DialogKind::ExportMarkdown: return ExportTarget{ExportKind::RawBytes, "md"};
    case DialogKind::OpenCapture:
    case DialogKind::SaveSession: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void act_on_chosen_path(WorkbenchApp& app, DialogKind kind, const std::filesystem::path& path) {
  if (path.has_parent_path()) app.last_file_folder = path.parent_path().string();
  if (kind == DialogKind::OpenCapture) {
    open_capture(app, path.string());
    return;
  }
  // A notice of an earlier request would be stale once this one starts.
  app.model.notice.reset();
  if (kind == DialogKind::SaveSession) {
    app.model.busy_text = "Saving .qtrace session\u2026";
    const std::uint64_t request_id = app.take_request_id();
    WorkerRequest request{write_request_job(app.model, ExportKind::SessionFile, path), request_id,
                          app.model.load_generation};
    app.worker->submit_worker_request(app, std::move(request));
    // An action held back for a save waits for this one, the first save
    // asked for after it, and for no other; a request the worker could not
    // take (its busy text gone with a notice) ends the wait.
    if (app.held_for_save && !app.held_for_save->save_request) {
      if (app.model.busy_text) app.held_for_save->save_request = request_id;
      else app.held_for_save->outcome = HeldForSave::Outcome::Failed;
    }
    return;
  }
  const std::optional<ExportTarget> target = export_target(kind);
  if (!target) return;
  app.model.busy_text = fmt::format("Exporting .{}\u2026", target->extension);
  const std::uint64_t request_id = app.take_request_id();
  const std::uint64_t generation = app.model.load_generation;
  WorkerRequest::Job job = write_request_job(app.model, target->kind, path);
  app.worker->submit_worker_request(app, WorkerRequest{std::move(job), request_id, generation});
}

namespace {

void poll_native_dialog(WorkbenchApp& app) {
  if (!app.dialogs->dialog_pending()) return;
  const std::optional<DialogCompletion> done = app.dialogs->poll_dialog();
  if (!done) return;
  switch (done->outcome) {
    case DialogCompletion::Outcome::Unavailable:
      // No file chooser on this desktop: the same request as a typed path.
      open_typed_path_dialog(app, done->kind, {});
      break;
    case DialogCompletion::Outcome::Failed:
      // The chooser broke part-way: the request falls back once, saying why.
      app.model.notice = make_warning_notice_with_text(
          "File dialog unavailable",
          fmt::format("The desktop's file chooser failed ({}) \u2014 type a path instead.", done->detail));
      open_typed_path_dialog(app, done->kind, done->detail.empty() ? std::string("failed") : done->detail);
      break;
    case DialogCompletion::Outcome::Cancelled: break;
    case DialogCompletion::Outcome::Chosen: act_on_chosen_path(app, done->kind, done->path); break;
  }
}

void handle_dropped_files(WorkbenchApp& app, const FramePass& pass) {
  // A drop is no answer to an open file dialog, the typed-path one included,
  // nor to a question.
  if (app.dialogs->dialog_pending() || app.ui.dialog == WorkbenchDialog::FilePath ||
      app.ui.dialog == WorkbenchDialog::UnsavedChanges || app.ui.dialog == WorkbenchDialog::RemoveBookmark) {
    app.hovered_file.reset();
    return;
  }
  DroppedFiles files = pass.read_dropped_files();
  app.hovered_file = std::move(files.hovered_name);
  if (files.dropped_path) {
    app.hovered_file.reset();
    // Asked first when it would throw unsaved changes away.
    reduce_action(app, UiAction::OpenCapturePath{*files.dropped_path});
    if (app.ui.dialog != WorkbenchDialog::UnsavedChanges) app.ui.show_start_screen = false;
  }
}

void begin_logical_frame(WorkbenchApp& app) {
  app.draft.reset();
  app.draft.emplace(app.ui);  // a deep copy: UiState holds only values
  app.actions.clear();
}

WorkbenchView build_view(const WorkbenchApp& app) {
  const auto language = static_cast<std::uint8_t>(orvik::get_active_language(*app.gui));
  return WorkbenchView{app.model, status_line_text(app.model, language), summarize_session_labels(app.model),
                       third_party_notices_text(), app.hovered_file};
}

}  // namespace

DroppedFiles read_dropped_files(const std::vector<std::string>& hovered, const std::vector<std::string>& dropped) {
  DroppedFiles files;
  if (!hovered.empty()) {
    const std::filesystem::path path(hovered.front());
    if (path.has_filename()) files.hovered_name = path.filename().string();
  }
  if (!dropped.empty() && !dropped.front().empty()) files.dropped_path = dropped.front();
  return files;
}

void controller_frame(WorkbenchApp& app, FramePass& pass) {
  const int pass_index = pass.pass_index();
  if (pass_index == 0) {
    poll_native_dialog(app);
    // A trace pass that has finished is applied first: the live batches held
    // while it ran follow it, before the live events of this frame.
    apply_trace_pass(app.model);
    apply_session_analysis(app.model);
    apply_live_redecode(app.model);
    const std::optional<std::uint64_t> selected = app.model.selected_transaction;
    app.worker->apply_worker_events(app);
    app.worker->apply_live_events(app);
    // A capture stopped by its trigger selects the row that stopped it. Text
    // typed for the row shown until now is kept as that row's note before
    // the Notes field moves on.
    if (app.model.selected_transaction != selected) keep_note_draft(app);
    handle_dropped_files(app, pass);
    settle_held_for_save(app);
    begin_logical_frame(app);
  } else if (!app.draft) {
    begin_logical_frame(app);
  }

  UiActions pushed = pass.render(build_view(app), *app.draft);
  // A repeated pass adds nothing when an earlier pass of the frame already
  // pushed actions: they are the same clicks seen again.
  if (pass_index == 0 || app.actions.empty()) app.actions = std::move(pushed);

  if (pass.will_discard()) return;

  UiState committed = std::move(*app.draft);
  app.draft.reset();
  UiActions actions = std::move(app.actions);
  app.actions.clear();
  // This pass was drawn before the commit and the reducer: when they change
  // anything, the next frame shows it without waiting for more input.
  if (!actions.empty() || committed != app.ui) app.gui->request_repaint();
  app.ui = std::move(committed);
  reduce(app, std::move(actions));
}

UiActions draw_placeholder_workbench(orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
  UiActions actions;
  map_keyboard_shortcuts(root.ctx(), view.model, draft, shortcuts_blocked(draft), actions);
  if (view.model.descriptors_workspace) {
    // The window's background under the workspace (the split handle paints only its line).
    root.painter().rect_filled(root.max_rect(), orvik::CornerRadius(), orvik::resolve_theme(root).bg);
    draw_descriptor_workspace(root, view, draft, actions);
  } else if (!inspector_selection(view.model, root.ctx().memory()).empty()) {
    // The packet inspector where the trace workspace will hold it: the bottom
    // panel, while a transaction or packet is selected.
    const orvik::Rect window = root.max_rect();
    const float top = std::max(window.min.y, window.max.y - draft.inspector_height);
    orvik::UiBuilder panel;
    panel.max_rect = orvik::Rect({window.min.x, top}, window.max);
    panel.clip_rect = panel.max_rect;
    root.scope(panel, [&](orvik::Ui& ui) { inspector_panel(ui, view, draft, actions); });
  }
  // Dialogs and the start-up screen over everything.
  draw_dialogs(root.ctx(), view, draft, actions);
  return actions;
}

}  // namespace quillon
