#include "app/typed_path_dialog.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/controller.h"
#include "app/dialogs/file_dialogs.h"
#include "app/dialogs/typed_path.h"
#include "app/workbench_app.h"

namespace quillon {
namespace {

// The file starts as a capture or session the program reads: pcap (either
// byte order, micro- or nanosecond times), pcapng or a session database. A
// file that cannot be read here is left to the open, which says why.
bool looks_like_capture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  std::array<unsigned char, 16> head{};
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got < 4) return false;
  const std::uint32_t magic = static_cast<std::uint32_t>(head[0]) << 24 | static_cast<std::uint32_t>(head[1]) << 16 |
                              static_cast<std::uint32_t>(head[2]) << 8 | head[3];
  for (const std::uint32_t known : {0xA1B2C3D4u, 0xD4C3B2A1u, 0xA1B23C4Du, 0x4D3CB2A1u, 0x0A0D0D0Au}) {
    if (magic == known) return true;
  }
  static constexpr std::string_view kSqlite("SQLite format 3\0", 16);
  return got == head.size() && std::equal(kSqlite.begin(), kSqlite.end(), head.begin(),
                                          [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

}  // namespace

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
  const DialogProposal proposal =
      propose_dialog_file(kind, app.model.session_file_path, app.last_file_folder, app.model.title);
  form.folder = proposal.directory ? *proposal.directory : typed_path_folder(app);
  form.path = form.folder;
  if (form.path.empty() || form.path.back() != '/') form.path.push_back('/');
  form.path += proposal.file_name;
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
      form.focus = true;  // Enter, once more, confirms
      return;
    case TypedPathCheck::Verdict::Accept: break;
  }
  // A file that is no capture at all is refused here, with the dialog still
  // open, rather than by a failed load after it has closed.
  if (form.kind == DialogKind::OpenCapture && !looks_like_capture(check.path)) {
    form.error_key = "path.err_not_capture";
    form.error_subject = check.path.string();
    form.focus = true;
    return;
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
