#pragma once
// The frame step: the work of one rendering pass. The toolkit may run a frame
// as several passes, a pass asking to be discarded and run again. The first
// pass of a frame does the frame's input work (the native dialog's result,
// a finished trace pass, the worker's and the live capture's events, a
// dropped file) and opens a working copy of the UI state; every pass renders
// against that draft; only the pass that is kept commits the draft and runs
// the reducer over the frame's actions. GUI thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/dialog_kind.h"
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"

namespace quillon {

struct WorkbenchApp;

// Files dragged over or dropped on the window in this pass.
struct DroppedFiles {
  std::optional<std::string> hovered_name;  // file name of the first hovered file
  std::optional<std::string> dropped_path;  // full path of the first dropped file
};

// One rendering pass as the frame step sees it. The window's real passes come
// from the UI layer's context; tests script their own.
class FramePass {
 public:
  virtual ~FramePass() = default;
  // 0 for the first pass of a frame.
  virtual int pass_index() const = 0;
  // Asked after rendering: this pass asked to be discarded and the frame has
  // passes left.
  virtual bool will_discard() const = 0;
  virtual DroppedFiles read_dropped_files() const = 0;
  // Draws the workbench and returns the actions pushed, in push order.
  virtual UiActions render(const WorkbenchView& view, UiState& draft) = 0;
};

void controller_frame(WorkbenchApp& app, FramePass& pass);

// What a file dialog's chosen path is used for: open it, save the session
// to it, or export to it; the path's folder becomes the last folder used.
void act_on_chosen_path(WorkbenchApp& app, DialogKind kind, const std::filesystem::path& path);

// The first hovered file's name (its last path component) and the first
// dropped file's path; further files are ignored.
DroppedFiles read_dropped_files(const std::vector<std::string>& hovered, const std::vector<std::string>& dropped);

// Until the workbench's frame and chrome are drawn: the keyboard shortcuts,
// the descriptor workspace while its tab is active, and otherwise the packet
// inspector at the bottom while something is selected.
UiActions draw_placeholder_workbench(orvik::Ui& root, const WorkbenchView& view, UiState& draft);

}  // namespace quillon
