/*
 * Turns a dialog kind and the session's state into a request for the desktop's file chooser, and
 * holds the one dialog that may be pending. A static table gives each kind its title, filter and
 * name ending; a proposal adds folder and file name, and the finished request goes to
 * start_native_dialog. The slot is taken from a successful open until poll returns an outcome, so
 * a caller has to keep polling before it can open another.
 */
#include "app/dialogs/file_dialogs.h"

#include <filesystem>

#include "platform-core/dialog/file_name_stem.h"
#include "platform-core/dialog/parent_window.h"
#include "ui/dialog_catalog.h"

namespace quillon {

namespace {

using K = DialogKind;

// Built on first use and kept until the program ends, so the references dialog_kind_spec returns
// stay valid. The first row doubles as the fallback for a kind that has none.
const std::vector<DialogKindSpec>& kind_specs() {
  static const std::vector<DialogKindSpec> specs = {
      {K::OpenCapture, "Open USB Capture", "USB Captures", {"cap", "pcap", "pcapng", "qtrace"}, nullptr},
      {K::SaveSession, "Save Quillon Session", "Quillon Session", {"qtrace"}, ".qtrace"},
      {K::ExportPcapng, "Export Wireshark PCAPNG Capture", "PCAPNG Capture", {"pcapng"}, ".pcapng"},
      {K::ExportCsv, "Export Transaction CSV", "CSV Spreadsheet", {"csv"}, ".csv"},
      {K::ExportJson, "Export JSON Report", "JSON", {"json"}, ".json"},
      {K::ExportText, "Export Plain-Text Report", "Text", {"txt"}, ".txt"},
      {K::ExportHtml, "Export HTML Lab Report", "HTML Report", {"html"}, ".html"},
      {K::ExportPdf, "Export PDF Lab Report", "PDF Document", {"pdf"}, ".pdf"},
      {K::ExportMarkdown, "Export Capture Summary (Markdown)", "Markdown", {"md"}, "-summary.md"},
  };
  return specs;
}

}  // namespace

const DialogKindSpec& dialog_kind_spec(DialogKind kind) {
  for (const DialogKindSpec& spec : kind_specs()) {
    if (spec.kind == kind) return spec;
  }
  // A value without a row, such as 1, is treated as OpenCapture, so the worst case is an open
  // dialog and not a save.
  return kind_specs().front();
}

std::string dialog_file_stem(std::string_view suggested_name) {
  return file_name_stem(suggested_name, "quillon-capture");
}

std::optional<std::string> dialog_start_directory(const std::optional<std::string>& session_file_path) {
  if (!session_file_path || session_file_path->empty()) return std::nullopt;
  const std::filesystem::path parent = std::filesystem::path(*session_file_path).parent_path();
  // "/bench.qtrace" has the parent "/", but a bare "bench.qtrace" has an empty one, which must
  // leave the folder unset.
  if (parent.empty()) return std::nullopt;
  return parent.string();
}

DialogRequest pick_file_dialog(DialogKind kind, const std::optional<std::string>& directory,
                               std::string_view suggested_name) {
  const DialogKindSpec& spec = dialog_kind_spec(kind);
  DialogRequest request;
  request.options = set_dialog_title({}, spec.title);
  if (directory) request.options = set_dialog_directory(request.options, *directory);
  // The fixed labels and extensions always pass the filter rules.
  auto with_filter = add_extension_filter(request.options, spec.filter_label, spec.extensions);
  if (auto* options = std::get_if<DialogOptions>(&with_filter)) request.options = std::move(*options);
  // The ending also decides the mode: without one the request stays an open dialog with no name.
  // "USB Live Capture" exported as Markdown becomes "USB-Live-Capture-summary.md".
  if (spec.name_suffix != nullptr) {
    request.mode = DialogRequest::Mode::SaveFile;
    request.default_name = dialog_file_stem(suggested_name) + spec.name_suffix;
  }
  return request;
}

std::optional<std::filesystem::path> own_session_file(const std::optional<std::string>& session_file_path) {
  if (!session_file_path || session_file_path->empty()) return std::nullopt;
  std::filesystem::path path(*session_file_path);
  std::string extension = path.extension().string();
  // Only this copy of the ending is lowercased, so "Old Run.QTRACE" matches while the returned
  // path keeps its spelling.
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A file called just ".qtrace" has no extension for std::filesystem and does not count as a
  // session file.
  if (extension != ".qtrace" || !path.has_filename()) return std::nullopt;
  return path;
}

DialogProposal propose_dialog_file(DialogKind kind, const std::optional<std::string>& session_file_path,
                                   const std::optional<std::string>& last_folder, std::string_view session_title) {
  const DialogKindSpec& spec = dialog_kind_spec(kind);
  DialogProposal proposal;
  if (kind == DialogKind::SaveSession) {
    if (const std::optional<std::filesystem::path> own = own_session_file(session_file_path)) {
      // For a bare file name the folder stays unset, even when a last folder is known.
      if (own->has_parent_path()) proposal.directory = own->parent_path().string();
      proposal.file_name = own->filename().string();
      return proposal;
    }
  }
  if (last_folder && !last_folder->empty()) proposal.directory = *last_folder;
  else proposal.directory = dialog_start_directory(session_file_path);
  if (spec.name_suffix == nullptr) return proposal;
  // A file's own name is kept as it is, without its ending ("cdc.pcapng"
  // gives "cdc"); a title is made into a name.
  std::string stem;
  // Only the last ending goes: "run.v2.pcapng" gives "run.v2".
  if (session_file_path && !session_file_path->empty()) stem = std::filesystem::path(*session_file_path).stem().string();
  // Reached without a session file, and for paths that yield no usable name: ".." would otherwise
  // be proposed as "...qtrace".
  if (stem.empty() || stem == "." || stem == "..") stem = dialog_file_stem(session_title);
  proposal.file_name = stem + spec.name_suffix;
  return proposal;
}

DialogRequest pick_file_dialog(DialogKind kind, const DialogProposal& proposal) {
  DialogRequest request = pick_file_dialog(kind, proposal.directory, "");
  // The proposed name is already complete with its ending, so it replaces the one built from the
  // empty title; passing it through the stem rules would alter names with spaces.
  if (request.mode == DialogRequest::Mode::SaveFile) request.default_name = proposal.file_name;
  return request;
}

FileDialogSlot::FileDialogSlot(std::string bus_address) { parent_.bus_address = std::move(bus_address); }

bool FileDialogSlot::open(DialogKind kind, const std::optional<std::string>& session_file_path,
                          std::string_view session_title, std::function<void()> waker) {
  // Checked before kind_ is written, so a refused call cannot relabel the dialog that is still
  // open.
  if (dialog_) return false;
  const DialogRequest request = pick_file_dialog(kind, dialog_start_directory(session_file_path), session_title);
  kind_ = kind;
  dialog_ = start_native_dialog(parent_, request, std::move(waker));
  return true;
}

void localize_file_dialog(DialogRequest& request, orvik::Language language) {
  const orvik::Catalog catalog = dialog_catalog_in(language);
  if (request.options.title) request.options.title = std::string(localize_file_dialog_text(catalog, *request.options.title));
  for (DialogFilter& filter : request.options.filters) filter.label = localize_file_dialog_text(catalog, filter.label);
}

bool FileDialogSlot::open(DialogKind kind, const DialogProposal& proposal, std::function<void()> waker,
                          orvik::Language language) {
  if (dialog_) return false;
  kind_ = kind;
  DialogRequest request = pick_file_dialog(kind, proposal);
  // Has to come before the start, because the slot keeps no request that could be translated
  // later.
  localize_file_dialog(request, language);
  dialog_ = start_native_dialog(parent_, request, std::move(waker));
  return true;
}

std::optional<DialogKind> FileDialogSlot::pending_kind() const {
  // kind_ keeps its last value after a dialog ends, so dialog_ alone tells whether it means
  // anything.
  if (!dialog_) return std::nullopt;
  return kind_;
}

std::optional<FileDialogResult> FileDialogSlot::poll() {
  if (!dialog_) return std::nullopt;
  std::optional<FileDialogOutcome> outcome = dialog_->poll();
  if (!outcome) return std::nullopt;
  // The outcome is already held in a local, so the dialog can be destroyed here; kind_ still names
  // the dialog that ended.
  dialog_.reset();
  return FileDialogResult{kind_, std::move(*outcome)};
}

void FileDialogSlot::set_parent_window(void* sdl_window) {
  // The flag is needed because the stored pointer starts as null: a first call with a null window
  // would otherwise look unchanged and skip the lookup. Later frames with the same window stop
  // here.
  if (parent_window_known_ && sdl_window == parent_window_source_) return;
  parent_window_known_ = true;
  parent_window_source_ = sdl_window;
  parent_.parent_window = portal_parent_window(sdl_window);
}

}  // namespace quillon
