#pragma once
// The descriptor workspace: the central area while the Descriptors tab is
// active. The session's devices and descriptor nodes as a tree on the left of
// a resizable split, the selected row's detail on the right. Reads the model,
// keeps the selection and the split width in the draft, pushes actions.
// GUI thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/host/ui.h"
#include "ui/descriptor_rows.h"

namespace quillon {

inline constexpr float kDescriptorSplitHandle = 8.0f;
inline constexpr float kDescriptorTreeDefaultWidth = 336.0f;

struct DescriptorSplitConfig {
  std::string id = "quillon-desc-split";
  float default_size = kDescriptorTreeDefaultWidth;
  float min_left = 260.0f;
  float min_right = 460.0f;
  bool left_right = true;
};

struct SplitBounds {
  float lower = 0.0f;
  float upper = 0.0f;
};

// The range the tree width is clamped to in an area `available_width` wide.
SplitBounds descriptor_split_bounds(const DescriptorSplitConfig& config, float available_width);

using DescriptorPaneBody = std::function<std::optional<std::string>(orvik::Ui&)>;

// The two panes and the handle between them; `size` (the draft's width) is
// clamped and written back. The row ids asked for by the left and right panes.
std::pair<std::optional<std::string>, std::optional<std::string>> draw_descriptor_split(
    orvik::Ui& ui, const DescriptorSplitConfig& config, float& size, const DescriptorPaneBody& left,
    const DescriptorPaneBody& right);

std::optional<std::string> draw_descriptor_tree_panel(orvik::Ui& ui, const DescriptorRows& rows,
                                                      std::size_t selected);
std::optional<std::string> draw_descriptor_tree_list(orvik::Ui& ui, const DescriptorRows& rows,
                                                     std::size_t selected);
// One row; whether it was clicked.
bool draw_descriptor_tree_row(orvik::Ui& ui, const DescriptorRow& row, bool selected);
void draw_descriptor_empty(orvik::Ui& ui);

// The index of the row to show as selected; rewrites `selected_id` when it
// names no row (the first row then). Nothing when there are no rows.
std::optional<std::size_t> resolve_descriptor_selection(const DescriptorRows& rows,
                                                        std::optional<std::string>& selected_id);

// The rows of the model's session, built once per change of the session and
// kept in the window's memory.
const DescriptorRows& descriptor_rows_for(orvik::Ui& ui, const SessionModel& model);

void draw_descriptor_workspace(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

}  // namespace quillon
