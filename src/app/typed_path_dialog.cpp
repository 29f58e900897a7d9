#include "app/typed_path_dialog.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/controller.h"
#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/typed_path.h"
#include "app/workbench_app.h"

namespace quillon {

std::string typed_path_folder(const WorkbenchApp& app) {
  if (app.last_file_folder && !app.last_file_folder->empty()) return *app.last_file_folder;
  if (std::optional<std::string> folder = dialog_start_directory(app.model.session_file_path)) return *folder;
  return home_folder();
}

void open_typed_path_dialog(WorkbenchApp& app, DialogKind kind, std::string chooser_failure) {
  const DialogKindSpec& spec = dialog_kind_spec(kind);
  PathDialogForm form;
  form.kind = kind;
  form.title = spec.title;
  form.filter = fmt::format("{} (*.{})", spec.filter_label, fmt::join(spec.extensions, ", *."));
  form.folder = typed_path_folder(app);
  form.path = typed_path_prefill(kind, form.folder, app.model.title);
  form.chooser_failure = std::move(chooser_failure);
  form.focus = true;
  form.opening = app.ui.path_dialog.opening + 1;
  app.ui.path_dialog = std::move(form);
  app.ui.dialog = WorkbenchDialog::FilePath;
}

void reduce_submit_typed_path(WorkbenchApp& app, const std::string& text, bool replace) {
  if (app.ui.dialog != WorkbenchDialog::FilePath) return;
  PathDialogForm& form = app.ui.path_dialog;
  form.path = text;
  form.matches.clear();
  // Agreeing to replace holds for the path it was asked about only.
  const TypedPathCheck check = check_typed_path(form.kind, text, form.folder, replace && text == form.replace_target);
  form.error_key.clear();
  form.error_subject.clear();
  form.replace_target.clear();
  switch (check.verdict) {
    case TypedPathCheck::Verdict::Reject:
      form.error_key = check.error_key;
      form.error_subject = check.subject;
      form.focus = true;
      return;
    case TypedPathCheck::Verdict::AskReplace:
      form.replace_target = text;
      form.error_subject = check.path.filename().string();
      return;
    case TypedPathCheck::Verdict::Accept: break;
  }
  app.ui.dialog = WorkbenchDialog::None;
  const DialogKind kind = form.kind;
  PathDialogForm closed;
  closed.opening = form.opening;
  app.ui.path_dialog = std::move(closed);
  act_on_chosen_path(app, kind, check.path);
}

void reduce_complete_typed_path(WorkbenchApp& app, const std::string& text) {
  if (app.ui.dialog != WorkbenchDialog::FilePath) return;
  PathDialogForm& form = app.ui.path_dialog;
  PathCompletion completion = complete_typed_path(text, form.folder);
  form.path = std::move(completion.text);
  form.matches = std::move(completion.matches);
  form.error_key.clear();
  form.error_subject.clear();
  form.replace_target.clear();
}

}  // namespace quillon
