#pragma once
// Paths typed into the workbench's own path dialog, used where the desktop
// has no file chooser: what the field starts with, how a typed path is read
// (a leading "~" is the home folder, a relative path is taken from the
// dialog's folder), whether it will do for opening or for writing, and Tab
// completion from the folder's entries. Looks at the file system, never
// changes it. Any thread; the window calls it on the GUI thread, where each
// call costs a few file-status calls or one folder listing of bounded time.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/dialog_kind.h"

namespace quillon {

// $HOME, else the password database's home folder, else "/".
std::string home_folder();

// What the field starts with: the folder with a trailing "/", then for save
// and export kinds the proposed file name.
std::string typed_path_prefill(DialogKind kind, const std::string& folder, std::string_view session_title);

// The typed text as a path: surrounding white space dropped, "~" and "~/..."
// in the home folder, anything else relative taken from `folder`.
std::filesystem::path resolve_typed_path(std::string_view typed, const std::string& folder);

struct TypedPathCheck {
  enum class Verdict : std::uint8_t { Accept, AskReplace, Reject };
  Verdict verdict = Verdict::Reject;
  std::filesystem::path path;  // the resolved path
  std::string error_key;       // Reject: the dialog catalogue key of the complaint
  std::string subject;         // Reject: the path or folder the complaint names
};

// Open kinds need an existing, readable regular file. Save and export kinds
// need a file name whose nearest existing folder can be written to (missing
// folders are created when the file is written); an existing file is
// replaced only once `replace_agreed` says the user agreed.
TypedPathCheck check_typed_path(DialogKind kind, std::string_view typed, const std::string& folder,
                                bool replace_agreed);

struct PathCompletion {
  std::string text;                  // the field's new text
  std::vector<std::string> matches;  // the candidates, sorted, when more than one is left
};

// Completes the last component of `typed` from the entries of its folder:
// one match completes it (a folder gains a "/"), several complete their
// common beginning and are listed. Hidden entries only when the typed part
// starts with ".". The typed folder part is kept as the user wrote it.
PathCompletion complete_typed_path(std::string_view typed, const std::string& folder);

}  // namespace quillon
