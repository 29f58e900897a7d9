#pragma once
// The trace table: the filter bar above the session's paired transactions or
// raw URB records, in the order and with the filter the model has already
// applied, or one of the empty states when nothing is visible. Only the rows
// in view are built. Reads the model, pushes SortBy, SelectRow and
// JumpToPacket, edits the draft's filter fields. GUI thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/components/data_table/data_table.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

struct ViewTones;

// The active view's row count and visible count.
struct TraceCounts {
  std::size_t total = 0;
  std::size_t visible = 0;
};
TraceCounts trace_counts(const SessionModel& model);

void draw_trace_table(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions);

// The least width of each column of trace_columns for its widest text to
// show whole (row numbers up to `rows`, latencies, badges), measured with
// `width_of`; the summary's is a floor of its own. With `dropped` (the
// kernel dropped events, so a pair may span a drop) the paired Result column
// keeps room for "SPANS DROP", which has no shorter form.
std::vector<float> trace_column_floors(const std::function<float(std::string_view, const orvik::FontId&)>& width_of,
                                       bool raw, bool devices, std::size_t rows, bool dropped = false);

// The columns fitted to `room` when they are wider: rather than every column
// scaled alike (the row number and the latency cut), the summary gives way
// first, then the others in proportion to what they can give above their
// floors. A floor wider than its column widens it.
std::vector<orvik::TableColumn> fit_trace_columns(std::vector<orvik::TableColumn> columns,
                                                  const std::vector<float>& floors, float room);

// The data table over the active visible list; its output.
orvik::TableOutput draw_trace_datatable(orvik::Ui& ui, const SessionModel& model, const orvik::Catalog& catalog,
                                        float height);

// The eight cells of the row at display position `position`.
void draw_trace_row_cells(orvik::TableRowCells& cells, std::size_t position, const SessionModel& model,
                          const ViewTones& tones);

// The data table's selected position: the selected row (paired view) or the
// focused record (raw view) within the visible list; none when not visible.
std::optional<std::size_t> trace_selected_position(const SessionModel& model);

// The position of the record with this packet id; none when there is none.
std::optional<std::size_t> record_position(const SessionModel& model, std::string_view packet_id);

// The open session's frame numbers (domain/frame_numbers.h).
std::optional<std::uint64_t> capture_frame_number(const SessionModel& model, std::string_view packet_id);
std::string frame_label(const SessionModel& model, std::string_view packet_id, std::string_view pattern = "frame {}");

}  // namespace quillon
