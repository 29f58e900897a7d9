#pragma once
// The kit's data table: a framed box with the header of columns.h, a
// separator and either the rows area or the empty state. The rows area is a
// scroll region that lays out only the rows in view (plus one) and asks the
// caller's row function for exactly those, follows the newest row while the
// user stays at the end (auto_follow), and moves the selection with the
// arrow keys while one of its rows has the keyboard focus. The caller owns
// the rows, the selection and the sort and applies what the returned
// TableOutput asks for. State per window and table: "col-widths",
// "auto-follow" and "rows-scroll" with the table's identifier. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/data_table/columns.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

// Built by the caller every frame.
struct DataTable {
  std::string id;  // e.g. "quillon-tx-datatable"; combined with the enclosing region's identifier
  std::vector<TableColumn> columns;
  std::optional<size_t> selected_row;
  std::optional<size_t> total_rows;  // rows that exist in all, when fewer are loaded
  std::optional<float> row_height;   // overrides the density's row height
  TableSort sort;
  std::string empty_title = "No records to display";
  std::string empty_description = "Adjust your active filters or add an item to populate this table.";
  uint32_t prefetch_rows = 120;
  std::function<std::string(size_t)> row_label;  // accessible label of a row; "Row {n}" when unset
  float max_height = 320.0f;
  bool striped = true;
  bool auto_follow = false;
  bool always_show_scrollbar = false;
  // Scroll the selected row into view, with a row of context on either side
  // where the viewport allows, whenever the selection changes other than by a
  // pointer click on one of the rows: another row is selected, or the same
  // thing (`selection_key`) moved to another row after a sort or a filter.
  bool reveal_selection = false;
  std::optional<uint64_t> selection_key;
};

// What a table remembers of its selection to tell a change from the last
// frame ("selection-view" with the table's identifier).
struct SelectionViewState {
  std::optional<size_t> row;
  std::optional<uint64_t> key;
  std::optional<size_t> pointer_clicked_row;  // the row a pointer click reported last frame
};

// The offset that shows `row` (and a row of context above and below when
// the viewport has room) from `offset`; `offset` itself when it already shows.
double reveal_row_offset(double offset, double viewport_height, double content_height, float row_height, size_t row);

// One cell's horizontal span in a row.
struct TableCell {
  float left = 0.0f;
  float right = 0.0f;
  TableAlign align = TableAlign::Left;
};

// What the row function fills, one cell per add call in column order.
struct TableRowCells {
  Ui* region = nullptr;  // the row's region
  std::span<const TableCell> cells;
  Rect row_rect;
  size_t next_cell = 0;
  const OrvikTheme* theme = nullptr;
};

using TableRowFn = std::function<void(size_t row, TableRowCells& cells)>;

// The follow state of a table's rows area, rewritten every frame.
struct AutoFollowState {
  uint64_t row_count = 0;
  Id scrollbar_id;
  double offset = 0.0;
  bool following = false;
  bool auto_follow = false;
};

inline constexpr uint32_t kTableScrollReserve = 13;  // the kit bar 8 and its margins 3 and 2

// The row height for the density, or `requested` when it is a usable height.
float table_row_height(std::optional<float> requested, bool comfortable);

Id table_id(const Ui& region, std::string_view name);
Id auto_follow_id(Id table);

// The rows laid out for a viewport [top, bottom) in content coordinates:
// those it touches plus one, moved back at the end so that as many show.
std::pair<size_t, size_t> visible_row_range(double top, double bottom, float stride, size_t row_count);

// The whole table; calls `row_fn` once for each row laid out.
TableOutput show_data_table(Ui& region, const DataTable& table, size_t row_count, const TableRowFn& row_fn);

// The rows area at the next place of `body` (w wide); used by show_data_table.
void show_table_scroll(Ui& body, const DataTable& table, Id id, const OrvikTheme& theme, float w, float row_height,
                       const std::vector<float>& widths, size_t row_count, size_t total, const TableRowFn& row_fn,
                       TableOutput& output);

// The empty state: icon, title and description, centred in `w`.
void show_table_empty_state(Ui& body, const OrvikTheme& theme, std::string_view title, std::string_view description,
                            float w);

// A row's background: selection, hover, stripe, divider and focus outline.
void paint_table_row_background(const Painter& painter, const OrvikTheme& theme, const Rect& rect, size_t row,
                                size_t row_count, bool selected, bool hovered, bool focused, bool striped);

// Cells. Each call fills the next cell; calls past the last column do nothing.
void add_table_cell(TableRowCells& cells, std::string_view text);        // proportional 12.5, text
void add_table_cell_mono(TableRowCells& cells, std::string_view text);   // monospace 12, text
void add_table_cell_muted(TableRowCells& cells, std::string_view text);  // proportional 12.5, text_muted
// Text in a font and colour of the caller's; like the others, cut with "…" when it does not fit.
void add_table_cell_styled(TableRowCells& cells, std::string_view text, Color32 color, const FontId& font);
void add_table_status_cell(TableRowCells& cells, std::string_view text, StatusTone tone);  // a badge

}  // namespace orvik
