#pragma once
// The data table's columns and header: the column records, the sort the
// caller passes in and the output the table hands back, the rule widths
// (fixed or flexible with a minimum), the widths remembered per table after
// a border drag (under "col-widths" with the table's identifier), and the
// header strip with its titles, sort indicators, hover fills, dividers and
// resize handles. The table owns neither rows nor sort: a header click only
// asks for a sort. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvik-core/host/id.h"

namespace orvik {

class Memory;
class Ui;
struct OrvikTheme;

enum class TableAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

enum class SortDirection : uint8_t { Ascending = 0, Descending = 1, None = 2 };

// A column's width rule: a fixed width, or a share of the room left over
// with a minimum width.
struct TableColumnWidth {
  enum class Kind : uint8_t { Fixed = 0, Flex = 1 };
  Kind kind = Kind::Fixed;
  float width = 0.0f;      // Fixed
  float weight = 0.0f;     // Flex
  float min_width = 0.0f;  // Flex

  static TableColumnWidth fixed(float width) { return {Kind::Fixed, width, 0.0f, 0.0f}; }
  static TableColumnWidth flex(float weight, float min_width) { return {Kind::Flex, 0.0f, weight, min_width}; }
  bool is_flex() const { return kind == Kind::Flex; }
};

struct TableColumn {
  std::string title;
  TableColumnWidth width;
  bool sortable = false;
  TableAlign align = TableAlign::Left;
};

struct TableSort {
  size_t column = 0;
  SortDirection direction = SortDirection::None;
};

struct SortRequest {
  size_t column = 0;
  SortDirection direction = SortDirection::Ascending;
  bool operator==(const SortRequest&) const = default;
};

// What the table reports for one frame; everything starts empty.
struct TableOutput {
  std::optional<size_t> clicked_row;  // clicked, or where the arrow keys moved the selection
  std::optional<size_t> double_clicked_row;
  std::optional<SortRequest> sort_request;
  size_t first_visible_row = 0;  // the rows laid out: [first, end)
  size_t end_visible_row = 0;
  bool wants_more_rows = false;
};

// The widths remembered after a border drag, and the width they fit.
struct ColumnWidthState {
  std::vector<float> widths;
  float available_width = 0.0f;
};

inline constexpr float kMinDraggedColumnWidth = 44.0f;
inline constexpr float kMaxDraggedColumnWidth = 960.0f;

// The header's height for the density.
float table_header_height(bool comfortable);

// Where a table's widths are remembered.
Id column_widths_id(Id table);

// The rule widths for `available` points.
std::vector<float> default_column_widths(const std::vector<TableColumn>& columns, float available);

// The widths to use this frame: the remembered ones (refitted through the
// last flexible column when the room changed by more than half a point),
// else the rule widths.
std::vector<float> sync_column_widths(Memory& memory, Id table, const std::vector<TableColumn>& columns,
                                      float available);

// Draws the header strip `w` wide and `header_height` high at the next place
// of `region`, handles border drags, double-click resets and sort clicks
// (into `output.sort_request`), and updates `widths` and the remembered state.
void show_table_header(Ui& region, Id table, const OrvikTheme& theme, const std::vector<TableColumn>& columns,
                       std::vector<float>& widths, float w, float columns_width, float header_height,
                       const TableSort& sort, TableOutput& output);

}  // namespace orvik
