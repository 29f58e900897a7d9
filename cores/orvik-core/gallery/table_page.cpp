// The data table page: a 1,000,000-row table scrolled to the middle in each
// style (sorted column, a selected row, striped rows, monospace, muted and
// badge cells, the kit's scroll bar), and below it an empty table. The pixel
// checks read the header, the selection, the stripes and the scroll bar.
#include <cstdio>
#include <string>
#include <vector>

#include "orvik-core/components/data_table/data_table.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

constexpr size_t kRows = 1000000;
constexpr float kRowHeight = 28.0f;
// Row index 500,000, which the first frame scrolls to the top of the visible rows.
constexpr size_t kMiddle = kRows / 2;
// Three rows below the top one, so it is in view in the shot, and different from the two rows used
// for the stripe checks.
constexpr size_t kSelected = kMiddle + 3;

// Where things landed in the last frame, per panel (0 dark, 1 light).
struct Placed {
  // These rectangles are stored when the table asks for the row in question; for a row out of view
  // the old value stays.
  Rect selected_row;
  Rect odd_row;
  Rect even_row;
  Rect table;
  size_t first_visible = 0;
};
Placed g_placed[2];

// Describes the table and holds no rows. It is built anew in each frame, while the scroll position
// lives in the context's memory under the table's id.
DataTable big_table() {
  DataTable t;
  t.id = "gallery-million-rows";
  t.row_height = kRowHeight;
  // Exactly 14 rows of 28. The scroll bar checks repeat this 392, so both places have to change
  // together.
  t.max_height = 392.0f;
  // The checks sample the bar's handle and track, so it must be visible without the pointer being
  // near.
  t.always_show_scrollbar = true;
  t.selected_row = kSelected;
  // Marks column 0 as sorted. The rows do come in that order, since the first cell is the row
  // index plus one.
  t.sort = {0, SortDirection::Ascending};
  t.columns = {
      {"#", TableColumnWidth::fixed(74.0f), true, TableAlign::Right},
      {"Endpoint", TableColumnWidth::fixed(78.0f), true, TableAlign::Left},
      {"Dir", TableColumnWidth::fixed(44.0f), false, TableAlign::Center},
      {"Status", TableColumnWidth::fixed(84.0f), true, TableAlign::Center},
      {"Summary", TableColumnWidth::flex(1.0f, 160.0f), true, TableAlign::Left},
  };
  return t;
}

// Derives all cells from the index, so a million rows need no storage. One cell is added for each
// column, in column order. The selected index 500,003 gives "500004", "0x02", "OUT" and, being a
// multiple of 7, a red "STALL".
void fill_row(size_t i, TableRowCells& cells) {
  // Room enough for a 64-bit number, which has at most 20 digits.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zu", i + 1);
  add_table_cell_mono(cells, buf);
  add_table_cell(cells, i % 3 == 0 ? "0x81" : "0x02");
  add_table_cell_muted(cells, i % 2 == 0 ? "IN" : "OUT");
  const bool stall = i % 7 == 0;
  add_table_status_cell(cells, stall ? "STALL" : "OK", stall ? StatusTone::Danger : StatusTone::Success);
  add_table_cell(cells, stall ? "Bulk transfer halted by the device" : "GET_DESCRIPTOR Configuration (9 bytes)");
}

void draw_tables(Ui& root, float x0, bool dark) {
  Context& ctx = root.ctx();
  const OrvikTheme theme = resolve_theme(root);
  Placed& placed = g_placed[dark ? 0 : 1];
  UiBuilder b;
  b.max_rect = Rect::from_min_size({x0 + 16.0f, 12.0f}, {kPanelWidth - 32.0f, kHeight - 24.0f});
  // Separate salts keep the two panels' tables, which have the same id text, apart in memory.
  b.id_salt = dark ? "tables-dark" : "tables-light";
  root.scope(b, [&](Ui& ui) {
    ui.label_colored(dark ? "Dark" : "Light", theme.text, FontId{18.0f, "proportional"});
    ui.add_space(8.0f);

    const DataTable table = big_table();
    // Scrolled to the middle once; from then on the rows are the user's.
    const Id tid = table_id(ui, table.id);
    const Id once = tid.with("scrolled-for-the-shot");
    if (!ctx.memory().get_temp<bool>(once)) {
      ScrollAreaState s;
      // 500,000 rows of 28 are 14,000,000 points. The product is taken in double because the whole
      // table is 28,000,000 high, beyond the 16,777,216 up to which a float holds every whole
      // number.
      s.offset = static_cast<double>(kMiddle) * kRowHeight;
      // Placed in memory before the table is shown, so that the first frame already starts in the
      // middle. The key has to be the one the table uses for its rows' scroll area.
      ctx.memory().insert_temp(tid.with("rows-scroll"), s);
      // Without this mark the offset would be reset in each frame and the table could not be
      // scrolled.
      ctx.memory().insert_temp(once, true);
    }
    // Position and width are noted before the table moves the cursor; the height is filled in
    // afterwards.
    const Rect before = Rect::from_min_size(ui.cursor(), {ui.available_width(), 0.0f});
    // The callback both fills the requested row and notes where three of them landed: 500,003 is
    // selected, 500,001 is odd and 500,002 is even. None of the stripe rows may be the selected
    // one, whose fill would hide the stripe.
    const TableOutput out = show_data_table(ui, table, kRows, [&](size_t i, TableRowCells& cells) {
      if (i == kSelected) placed.selected_row = cells.row_rect;
      if (i == kMiddle + 1) placed.odd_row = cells.row_rect;
      if (i == kMiddle + 2) placed.even_row = cells.row_rect;
      fill_row(i, cells);
    });
    placed.first_visible = out.first_visible_row;
    // The cursor now stands at the table's lower end. This must come before the space below is
    // added, or the rectangle would include it.
    placed.table = Rect(before.min, {before.max.x, ui.cursor().y});

    ui.add_space(16.0f);
    DataTable empty;
    empty.id = "gallery-empty-table";
    empty.columns = {{"Field", TableColumnWidth::fixed(180.0f)}, {"Value", TableColumnWidth::flex(1.0f, 160.0f)}};
    // With zero rows there is nothing to fill, so no callback is given.
    show_data_table(ui, empty, 0, nullptr);
  });
}

void table_samples(std::vector<Sample>& samples, const uint8_t*, int, int) {
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const Placed& pl = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    auto color_near = [](Color32 c, int tol) { return [=](const uint8_t* q) { return near(q, c.r, c.g, c.b, tol); }; };
    auto px = [](float v) { return static_cast<int>(v); };

    // Tests the recorded row instead of a pixel and allows one row either way around the middle.
    samples.push_back({name + "scrolled to the middle", 0, 0, [first = pl.first_visible](const uint8_t*) {
                         return first >= kMiddle - 1 && first <= kMiddle + 1;
                       }});
    // Blank spots at the right end of the rows (text stops 8 points before it).
    const Color32 selected = composite_over(t.surface_raised, t.accent_soft.gamma_multiply(dark ? 0.85f : 0.92f));
    samples.push_back({name + "selected row fill", px(pl.selected_row.max.x - 4.0f), px(pl.selected_row.center().y),
                       color_near(selected, 6)});
    // The bar is at the very left of the row, so 1 point in is enough to hit it; the tolerance is
    // wider than for the fills.
    samples.push_back({name + "selection bar", px(pl.selected_row.min.x + 1.0f), px(pl.selected_row.center().y),
                       color_near(t.accent, 24)});
    // The stripe is a mix of background and surface laid over the raised surface, the plain colour
    // that the even rows are expected to show.
    const Color32 stripe = composite_over(t.surface_raised, mix_colors(t.bg, t.surface, 0.45f));
    samples.push_back({name + "odd row stripe", px(pl.odd_row.max.x - 4.0f), px(pl.odd_row.center().y), color_near(stripe, 4)});
    samples.push_back({name + "even row plain", px(pl.even_row.max.x - 4.0f), px(pl.even_row.center().y),
                       color_near(t.surface_raised, 4)});
    // 3 below the top edge stays above the header's text.
    samples.push_back({name + "header strip", px(pl.table.min.x + 30.0f), px(pl.table.min.y + 3.0f), color_near(t.surface, 4)});
    // The kit's bar: 8 wide, 2 in from the right edge of the body; its handle
    // sits halfway down the track.
    const float bar_x = pl.table.max.x - 1.0f - 2.0f - 4.0f;
    // Works back from the selected row to the top of the body: with 500,000 as the first visible
    // row it is 3 × 28 = 84 higher. The subtraction is unsigned, so the first visible row must not
    // lie beyond the selected one.
    const float rows_top = pl.selected_row.min.y - static_cast<float>(kSelected - pl.first_visible) * kRowHeight;
    const Color32 handle = mix_colors(t.surface, t.text_muted, dark ? 0.45f : 0.5f);
    // An offset of 14,000,000 in 28,000,000 puts the handle about halfway, so it is looked for at
    // 196, half of the 392 points of body height.
    samples.push_back({name + "scroll bar handle in the middle", px(bar_x), px(rows_top + 392.0f / 2.0f), color_near(handle, 6)});
    // 8 below the top of the body, far from a handle in the middle, the bare track shows.
    samples.push_back({name + "scroll bar track", px(bar_x), px(rows_top + 8.0f),
                       color_near(mix_colors(t.bg, t.surface, 0.35f), 6)});
  }
}

// Names the page and ties drawing to checks; the lambda drops the style argument, which the tables
// do not need.
const GalleryPageRegistration kTable{GalleryPage{
    "table", [](Ui& root, float x0, StylePtr, bool dark) { draw_tables(root, x0, dark); }, table_samples, 6}};

}  // namespace
}  // namespace orvik::gallery
