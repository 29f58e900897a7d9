#pragma once
// The workbench's file dialogs: what each kind shows (title, file-type filter,
// proposed file name) and the one dialog that may be open at a time, started
// on the desktop's file chooser and polled once per frame. GUI thread only;
// the chooser itself runs in the desktop's process and its answer arrives on
// a thread of the dialog's own.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/dialog_kind.h"
#include "orvik-core/i18n/catalog.h"
#include "platform-core/dialog/dialog_options.h"
#include "platform-core/dialog/portal_file_chooser.h"

namespace quillon {

// What a kind of dialog shows.
struct DialogKindSpec {
  DialogKind kind;
  const char* title;
  const char* filter_label;
  std::vector<std::string_view> extensions;
  const char* name_suffix;  // appended to the stem in save dialogs; nullptr for open dialogs
};

const DialogKindSpec& dialog_kind_spec(DialogKind kind);

// The stem of proposed file names, from the session title.
std::string dialog_file_stem(std::string_view suggested_name);

// The folder a dialog starts in: the parent folder of the session file, if
// the session has one.
std::optional<std::string> dialog_start_directory(const std::optional<std::string>& session_file_path);

// The request for a dialog of this kind.
DialogRequest pick_file_dialog(DialogKind kind, const std::optional<std::string>& directory,
                               std::string_view suggested_name);

// The session's own .qtrace file, when it was opened from or saved to one.
std::optional<std::filesystem::path> own_session_file(const std::optional<std::string>& session_file_path);

// Where a dialog starts and the file name a save or export proposes. Saving
// a session that has its own .qtrace file proposes exactly that file. A
// session opened from another file proposes that file's name with the
// kind's ending (name.pcapng saves as name.qtrace), in the last folder used.
// Otherwise the name comes from the session title. Open dialogs propose no
// name.
struct DialogProposal {
  std::optional<std::string> directory;
  std::string file_name;

  bool operator==(const DialogProposal&) const = default;
};
DialogProposal propose_dialog_file(DialogKind kind, const std::optional<std::string>& session_file_path,
                                   const std::optional<std::string>& last_folder, std::string_view session_title);

// The request for a dialog of this kind at the proposed place.
DialogRequest pick_file_dialog(DialogKind kind, const DialogProposal& proposal);

// The request's title and file-type labels in `language`, as the window
// names them; the endings and the proposed file name stay as they are.
void localize_file_dialog(DialogRequest& request, orvik::Language language);

struct FileDialogResult {
  DialogKind kind = DialogKind::OpenCapture;
  FileDialogOutcome outcome;
};

// The one pending file dialog of the window.
class FileDialogSlot {
 public:
  // `bus_address` empty: the user's session bus.
  explicit FileDialogSlot(std::string bus_address = {});

  // Starts the dialog unless one is pending, then nothing happens. `waker` is
  // called once, from another thread, when the dialog has ended. Returns
  // whether a dialog was started.
  bool open(DialogKind kind, const std::optional<std::string>& session_file_path, std::string_view session_title,
            std::function<void()> waker);
  bool open(DialogKind kind, const DialogProposal& proposal, std::function<void()> waker,
            orvik::Language language = orvik::Language::English);
  bool pending() const { return dialog_ != nullptr; }
  std::optional<DialogKind> pending_kind() const;
  // Polls the pending dialog once without waiting; when it has ended the slot
  // is free again before the result is returned.
  std::optional<FileDialogResult> poll();
  // The window dialogs are parented to, renewed every frame.
  void set_parent_window(void* sdl_window);

 private:
  PortalDialog parent_;  // every dialog starts from a copy
  void* parent_window_source_ = nullptr;
  bool parent_window_known_ = false;
  DialogKind kind_ = DialogKind::OpenCapture;
  std::unique_ptr<PendingFileDialog> dialog_;
};

}  // namespace quillon
