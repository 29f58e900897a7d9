#pragma once
// The packet inspector: the trace workspace's panel that explains the
// selected transaction or the focused URB record. A header strip (tabs, a
// badge naming the selection, Copy Snippet, Filter EP and Bookmark) over a
// scrolling body with the active tab: Decoded Fields (status banner and two
// cards) here, Hex / ASCII, Codegen and Notes in inspector_tabs. Reads the
// session model; every change is a UiAction or an edit of the draft. Keeps
// no state of its own between frames. GUI thread only.
#include <cstdint>
#include <optional>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"

namespace orvik {
class Memory;
class Ui;
}  // namespace orvik

namespace quillon {

// What the inspector explains this frame, worked out from the model.
struct InspectorSelection {
  const TransactionRow* row = nullptr;        // the selected transaction
  const PreviewedTransfer* record = nullptr;  // the URB record of the focused packet
  bool raw_view = false;                      // the trace shows raw URB records

  bool empty() const { return row == nullptr && record == nullptr; }
};

InspectorSelection inspector_selection(const SessionModel& model);
// The same, with the focused record's position kept in the window's memory
// and only checked again while it still holds: no frame walks a large capture.
InspectorSelection inspector_selection(const SessionModel& model, orvik::Memory& memory);

// The row's annotation: the first whose target is the row's primary, submit
// or complete packet id; null when the row is not bookmarked.
const SessionAnnotation* find_row_annotation(const SessionModel& model, const TransactionRow& row);

// A failed completion: any negative status except in-flight (-115).
bool status_banner_applies(std::optional<std::int32_t> status);

// The whole panel, drawn into `ui` (the trace workspace's bottom panel).
void inspector_panel(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

}  // namespace quillon
