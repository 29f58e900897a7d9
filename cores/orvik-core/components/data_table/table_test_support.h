#pragma once
// Helpers shared by the data table tests: a table drawn in the dark theme at
// the window's top-left, and readers for its rows and header cells.
#include <string>
#include <vector>

#include "orvik-core/components/data_table/data_table.h"
#include "orvik-core/components/testing/control_test_support.h"

namespace orvik::testing {

// A window where one table is drawn each frame; `rows` is the row count.
struct TableBench {
  Harness h;
  DataTable table;
  size_t rows = 0;
  OrvikTheme theme = make_dark_theme();
  TableOutput out;
  std::vector<size_t> asked;  // rows the row function was called for, last frame
  Rect region_rect;
  Id id;  // the table's identifier

  TableBench() {
    table.id = "test-table";
    table.columns = {TableColumn{"Name", TableColumnWidth::fixed(100.0f), true, TableAlign::Left},
                     TableColumn{"Value", TableColumnWidth::flex(1.0f, 200.0f), true, TableAlign::Left}};
  }

  const FrameCapture& frame() {
    return h.frame([&](Ui& ui) {
      with_theme(ui, theme, [&](Ui& u) {
        region_rect = u.max_rect();
        id = table_id(u, table.id);
        asked.clear();
        out = show_data_table(u, table, rows, [&](size_t i, TableRowCells& cells) {
          asked.push_back(i);
          add_table_cell(cells, "row " + std::to_string(i));
        });
      });
    });
  }

  // The screen rectangle of row `i` in the last frame (from its widget information).
  std::optional<Rect> row_rect(size_t i) const {
    const std::string label = "Row " + std::to_string(i + 1);
    for (const WidgetInfo& w : h.last().widgets) {
      if (w.label == label) return w.rect;
    }
    return std::nullopt;
  }
  std::optional<Rect> header_rect(const std::string& title) const {
    for (const WidgetInfo& w : h.last().widgets) {
      if (w.label == title) return w.rect;
    }
    return std::nullopt;
  }
  void wheel(float steps) { h.push_event(quillon::InputEvent::wheel(0.0f, steps)); }
};

}  // namespace orvik::testing
