// Cost of one frame of the kit's data table in a headless window: eight
// columns of text, monospace and badge cells, 28-point rows in a 600-point
// rows area, scrolled to a different place every frame. The same run
// measures 1,000 and 1,000,000 rows: the cost must not grow with the rows.
// The frame is the whole frame (input, layout, painting into draw lists).

#if __has_include("orvik-core/components/data_table/data_table.h")

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "orvik-core/components/data_table/data_table.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/host/testing/harness.h"
#include "orvik-core/theme/theme.h"

namespace {

using namespace orvik;

DataTable trace_like_table() {
  DataTable t;
  t.id = "bench-trace-table";
  t.row_height = 28.0f;
  t.max_height = 600.0f;
  t.always_show_scrollbar = true;
  t.sort = {0, SortDirection::Ascending};
  t.columns = {
      {"#", TableColumnWidth::fixed(70.0f), true, TableAlign::Right},
      {"Time", TableColumnWidth::fixed(110.0f), true, TableAlign::Right},
      {"Endpoint", TableColumnWidth::fixed(80.0f), true, TableAlign::Left},
      {"Dir", TableColumnWidth::fixed(50.0f), false, TableAlign::Center},
      {"Type", TableColumnWidth::fixed(90.0f), true, TableAlign::Left},
      {"Status", TableColumnWidth::fixed(100.0f), true, TableAlign::Left},
      {"Length", TableColumnWidth::fixed(70.0f), true, TableAlign::Right},
      {"Summary", TableColumnWidth::flex(1.0f, 200.0f), false, TableAlign::Left},
  };
  return t;
}

void fill_row(size_t i, TableRowCells& cells) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu", i + 1);
  add_table_cell_mono(cells, buf);
  std::snprintf(buf, sizeof buf, "%.3f ms", static_cast<double>(i) * 0.125);
  add_table_cell_mono(cells, buf);
  add_table_cell(cells, i % 3 == 0 ? "0x81" : "0x02");
  add_table_cell_muted(cells, i % 2 == 0 ? "IN" : "OUT");
  add_table_cell(cells, "bulk");
  add_table_status_cell(cells, i % 17 == 0 ? "STALL" : "OK", i % 17 == 0 ? StatusTone::Danger : StatusTone::Success);
  std::snprintf(buf, sizeof buf, "%zu", (i * 37) % 4096);
  add_table_cell_mono(cells, buf);
  add_table_cell(cells, "GET_DESCRIPTOR Configuration index 0 length 255");
}

void BM_DataTableFrame(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  testing::HarnessOptions options;
  options.size = {1200.0f, 800.0f};
  testing::Harness h(options);
  install_theme(make_dark_theme(), h.ctx());
  const DataTable table = trace_like_table();
  Id scroll_id;
  TableOutput out;
  auto draw = [&](Ui& root) {
    scroll_id = table_id(root, table.id).with("rows-scroll");
    out = show_data_table(root, table, rows, fill_row);
  };
  h.frame(draw);
  h.frame(draw);

  const double span = static_cast<double>(rows) * 28.0;
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (auto _ : state) {
    // A different place every frame, anywhere in the rows.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double at = static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53) * span;
    ScrollAreaState s;
    s.offset = at;
    h.ctx().memory().insert_temp(scroll_id, s);
    h.frame(draw);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows_laid_out"] = static_cast<double>(out.end_visible_row - out.first_visible_row);
}
BENCHMARK(BM_DataTableFrame)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#else
int main() { return 0; }
#endif
