#pragma once
// The small UI-facing state of the workbench window: text buffers, panel
// sizes, the start screen and the open in-window dialog. The application keeps
// one committed copy; every frame the widgets edit a deep copy of it (the
// draft), which becomes the committed state when the frame is kept. Plain
// value record, no reference to the session model. GUI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/dialog_kind.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

// The open in-window dialog, one byte (1 is not used).
enum class WorkbenchDialog : std::uint8_t {
  Settings = 0,
  LinuxAccess = 2,
  Trigger = 3,
  Shortcuts = 4,
  About = 5,
  Notices = 6,
  None = 7,
  FilePath = 8,  // a typed path where the desktop has no file chooser
  UnsavedChanges = 9,  // "Save changes to … before closing?" before work is thrown away
  RemoveBookmark = 10,  // "Remove the bookmark and its note?" before a note is thrown away
};

// What the unsaved-changes question is asked before: its title names it.
enum class UnsavedPurpose : std::uint8_t { Closing, OpeningCapture, ClearingTrace, StartingLive };

// The typed-path dialog: the file request it stands in for and what the
// user has typed. The reducer checks a typed path and writes back here what
// the dialog shows (a complaint, a question, the completion's candidates).
struct PathDialogForm {
  DialogKind kind = DialogKind::OpenCapture;
  std::string title;              // as the desktop's chooser would show it
  std::string filter;             // the file types it would offer, e.g. "Quillon Session (*.qtrace)"
  std::string path;               // as typed
  std::string folder;             // a relative path is taken from here
  std::string chooser_failure;    // empty: there is no file chooser; else why the chooser failed
  std::string error_key;          // the last check's complaint (dialog catalogue key), empty for none
  std::string error_subject;      // the path or folder the complaint is about
  std::string replace_target;     // an existing file the user is asked to replace, as typed
  std::vector<std::string> matches;  // the completion's candidates when it found several
  bool focus = false;             // one-shot: give the field the keyboard on its next drawing
  std::uint32_t opening = 0;      // counts the dialog's openings: each starts a fresh editor

  bool operator==(const PathDialogForm&) const = default;
};

// The noted bookmark the remove question is about, and its note as it was
// when asked.
struct BookmarkRemoval {
  std::string packet_id;
  std::string note;

  bool operator==(const BookmarkRemoval&) const = default;
};

// The notice being timed for auto-dismiss: its title and body, and the
// deadline on the toolkit's input clock (seconds).
struct NoticeTimer {
  std::optional<std::pair<std::string, std::string>> key;
  double deadline = 0.0;

  bool operator==(const NoticeTimer&) const = default;
};

struct UiState {
  std::string filter_text;      // trace filter bar, text mode
  std::string filter_hex;       // trace filter bar, hex mode
  std::string filter_endpoint;
  std::string note_text;        // the inspector's note editor
  std::string note_target;      // a packet id of the transaction the note text belongs to
  std::uint64_t note_generation = 0;  // the session's load generation when the note text was loaded
  bool note_editing = false;    // the note field had the keyboard when last drawn
  std::string trigger_endpoint; // stop-trigger form
  std::string trigger_text;
  std::string trigger_hex;
  std::string trigger_limit;    // as typed
  std::optional<std::string> selected_descriptor;
  NoticeTimer notice_timer;
  float inspector_height = 244.0f;
  float sidebar_width = 236.0f;
  float descriptor_tree_width = 340.0f;
  bool show_start_screen = true;
  bool hex_search = false;      // the search field edits filter_hex
  bool focus_filter = false;    // one-shot: focus the search field on its next drawing
  bool trigger_enabled = false;
  bool trigger_status_error = true;
  bool live_start_pending = false;  // a live start waits for a usable capture setup
  std::optional<UsbDirection> filter_direction;
  std::uint8_t snippet_language = 0;
  std::optional<UsbTransferType> filter_transfer_type;
  WorkbenchDialog dialog = WorkbenchDialog::None;
  PathDialogForm path_dialog;
  UnsavedPurpose unsaved_purpose = UnsavedPurpose::Closing;
  BookmarkRemoval bookmark_removal;

  bool operator==(const UiState&) const = default;
};

}  // namespace quillon
