/*
 * Draws a USB capture as a table of either raw URB records or paired transactions, with the view
 * mode in the model's settings deciding which at each step. The model holds lists of indices into
 * its records and rows; a display position is looked up in the active list and leads from there to
 * the entry whose cells are drawn. Columns, least widths and cells come from separate functions
 * that must agree on the order of the columns. The model is only read: sorts and clicks leave as
 * actions, resolved through the same lists the table was drawn from.
 */
#include "ui/trace_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "domain/frame_numbers.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/status_explanation.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "ui/trace_catalog.h"
#include "ui/trace_cells.h"
#include "ui/trace_filter_bar.h"
#include "ui/view_tones.h"
#include "usb-core/records/device_address.h"

namespace quillon {
namespace {

// Decides what a display position means: an index into visibleRecords when true, into visibleRows
// when false. Code that turns a position into an entry has to ask this first.
bool raw_view(const SessionModel& model) { return model.settings.traceViewMode == TraceViewMode::RawUrbs; }

// Paused counts as live, so the table's auto_follow stays set while a capture is paused.
bool capture_live(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

// Several devices in one session: each paired row names its device beside
// the endpoint (the raw view has its Bus:Dev column).
bool shows_devices(const SessionModel& model) { return model.snapshot.devices.size() > 1; }

// The order here is a contract: the draw functions add cells by position, trace_column_floors
// lists its widths in the same order, and header_sort_column gets the index of the clicked header.
// Moving a column means changing all of these together.
std::vector<orvik::TableColumn> trace_columns(const orvik::Catalog& catalog, bool raw, bool devices) {
  using orvik::TableAlign;
  using W = orvik::TableColumnWidth;
  auto t = [&](const char* key) { return std::string(orvik::translate(catalog, key)); };
  if (raw) {
    return {
        {"#", W::fixed(60.0f), true, TableAlign::Right},
        {t("col.raw_event"), W::fixed(102.0f), true, TableAlign::Left},
        {"EP", W::fixed(88.0f), true, TableAlign::Left},
        {t("col.raw_type"), W::fixed(82.0f), true, TableAlign::Left},
        {t("col.raw_summary"), W::flex(1.0f, 200.0f), false, TableAlign::Left},
        {t("col.len"), W::fixed(76.0f), true, TableAlign::Right},
        {t("col.raw_dev"), W::fixed(78.0f), false, TableAlign::Right},
        {t("col.result"), W::fixed(112.0f), true, TableAlign::Left},
    };
  }
  return {
      {"#", W::fixed(60.0f), true, TableAlign::Right},
      {"+ms", W::fixed(82.0f), true, TableAlign::Right},
      {devices ? t("col.dev_ep") : "EP", W::fixed(devices ? 128.0f : 88.0f), true, TableAlign::Left},
      {t("col.class"), W::fixed(74.0f), true, TableAlign::Left},
      {t("col.summary"), W::flex(1.0f, 200.0f), false, TableAlign::Left},
      {t("col.len"), W::fixed(76.0f), true, TableAlign::Right},
      {t("col.lat"), W::fixed(80.0f), true, TableAlign::Right},
      {t("col.result"), W::fixed(124.0f), true, TableAlign::Left},
  };
}

// What a column must keep for its widest text to show whole: the cells'
// padding of 8 on each side and the text, measured with `width_of`.
float cell_need(const std::function<float(std::string_view, const orvik::FontId&)>& width_of, std::string_view text,
                const orvik::FontId& font, float extra = 0.0f) {
  // Rounded up so that a fraction of a unit never cuts the text: a text 41.3 wide needs 41.3 + 16
  // = 57.3, so 58; with a badge's extra 14 it is 71.3, so 72.
  return std::ceil(width_of(text, font) + 16.0f + extra);
}

// A custom cell: a label in a child region spanning the cell less its
// padding, laid out with the column's alignment and clipped to the cell.
void add_label_cell(orvik::TableRowCells& cells, std::string_view text, orvik::Color32 color,
                    const orvik::FontId& font) {
  if (cells.region == nullptr || cells.next_cell >= cells.cells.size()) return;
  const orvik::TableCell cell = cells.cells[cells.next_cell];
  // The cell is used up before the width test below, so a cell too narrow to draw still counts and
  // the next text lands in its own column.
  const std::size_t index = cells.next_cell++;
  const float left = cell.left + 8.0f;
  const float right = cell.right - 8.0f;
  if (right - left <= 1.0f) return;
  orvik::Ui& row = *cells.region;
  const orvik::Rect span({left, cells.row_rect.min.y}, {right, cells.row_rect.max.y});
  orvik::UiBuilder b;
  // The cell index goes into the id so that two label cells in one row don't share one; adding 1
  // keeps it from being zero.
  b.id = row.id().with("trace-cell").with(static_cast<std::uint64_t>(index + 1));
  b.max_rect = span;
  // Cut to the row's own clip as well, or a row scrolled partly out of view would paint its label
  // outside the table.
  b.clip_rect = span.intersect(row.clip_rect());
  b.layout = cell.align == orvik::TableAlign::Right ? orvik::Layout::right_to_left(orvik::Align::Center)
                                                    : orvik::Layout::left_to_right(orvik::Align::Center);
  row.scope(b, [&](orvik::Ui& inner) { inner.label_colored(text, color, font); });
}

// A mono text cell that never shows a cut number: the first of `texts`
// (longest first) that fits the cell, else "…"; whenever it is not the first
// the cell's tooltip holds `full`.
void add_fitting_mono_cell(orvik::TableRowCells& cells, const std::vector<std::string>& texts, std::string_view full) {
  // An empty `texts` is refused along with a missing region or cell, since texts.front() is read
  // further down.
  if (cells.region == nullptr || cells.next_cell >= cells.cells.size() || texts.empty()) return;
  const orvik::TableCell& cell = cells.cells[cells.next_cell];
  orvik::Ui& row = *cells.region;
  // The kit's cell text: 12-point monospace between paddings of 8.
  const float room = (cell.right - cell.left) - 16.0f;
  const orvik::FontId font{12.0f, "monospace"};
  // Stays in place when no candidate fits, so a column squeezed very narrow shows an ellipsis and
  // the tooltip carries the value.
  std::string_view shown = "\u2026";
  for (const std::string& text : texts) {
    if (row.ctx().fonts().layout(text, font, orvik::Color32::white())->size.x <= room) {
      // Only a view into `texts`, which outlives its use here. The first fit wins, so the caller's
      // order from longest to shortest is what makes this the fullest form.
      shown = text;
      break;
    }
  }
  const orvik::Rect span({cell.left, cells.row_rect.min.y}, {cell.right, cells.row_rect.max.y});
  // Taken before the cell is added, because that call receives `cells` by reference and may move
  // next_cell on.
  const std::size_t index = cells.next_cell;
  orvik::add_table_cell_mono(cells, shown);
  // Compares contents, not the place in the list: when the first form is the one shown, nothing is
  // lost and no tooltip is set up.
  if (shown != texts.front()) {
    row.interact(span, row.id().with("fit-tip").with(static_cast<std::uint64_t>(index + 1)), orvik::Sense::hover())
        .on_hover_text(std::string(full));
  }
}

// A status badge that fits its cell: the whole text when it does, else the
// name alone ("CANCEL", not "CANCEL…", which reads as a cut name) with the
// whole text in a tooltip over the cell.
void add_result_cell(orvik::TableRowCells& cells, const CellText& result) {
  if (cells.region == nullptr || cells.next_cell >= cells.cells.size()) return;
  const orvik::TableCell& cell = cells.cells[cells.next_cell];
  // Text and badge padding both come off the cell: one 124 wide leaves 124 - 16 - 14 = 94 for the
  // text.
  orvik::Ui& row = *cells.region;
  // The badge's 11-point text and its padding of 7 on each side.
  const float room = (cell.right - cell.left) - 16.0f - 14.0f;
  auto fits = [&](const std::string& text) {
    return row.ctx().fonts().layout(text, orvik::FontId{11.0f, "proportional"}, orvik::Color32::white())->size.x <=
           room;
  };
  if (fits(result.text)) {
    orvik::add_table_status_cell(cells, result.text, result.tone);
    return;
  }
  const orvik::Rect span({cell.left, cells.row_rect.min.y}, {cell.right, cells.row_rect.max.y});
  // The name is drawn without being measured again; the Result floor in trace_column_floors is
  // what reserves room for it.
  orvik::add_table_status_cell(cells, result_name(result.text), result.tone);
  // This id has no cell index, so it is unique only while a row has a single result cell.
  row.interact(span, row.id().with("result-tip"), orvik::Sense::hover()).on_hover_text(result.text);
}

// Adds its eight cells in the order of the raw branch of trace_columns. The first is the display
// position plus one, so it numbers the list as sorted and filtered, whereas a paired row shows its
// own seq, which stays with it.
void draw_raw_cells(orvik::TableRowCells& cells, std::size_t position, const PreviewedTransfer& record) {
  const UsbTransfer& t = record.transfer;
  orvik::add_table_cell_mono(cells, fmt::format("{}", position + 1));
  orvik::add_table_cell_mono(cells, t.eventType);
  orvik::add_table_cell_mono(cells, t.endpointLabel.view());
  orvik::add_table_status_cell(cells, transfer_type_name(t.transferType), orvik::StatusTone::Accent);
  // With no payload preview the separator is dropped too, leaving just the URB id.
  orvik::add_table_cell_mono(cells, record.payloadPreview.hex_size() == 0
                                        ? fmt::format("URB {}", TextOf(t.urbId).view())
                                        : fmt::format("URB {} \u00b7 {}", TextOf(t.urbId).view(), record.payloadPreview.hex()));
  add_fitting_mono_cell(cells, length_texts(t.actualLength), fmt::format("{} B", t.actualLength));
  // A missing bus or address is shown as 0: bus 1 with no address reads "1:0".
  orvik::add_table_cell_mono(cells, fmt::format("{}:{}", t.bus.value_or(0), t.address.value_or(0)));
  add_result_cell(cells, raw_result_cell(t.eventType, t.status, record.failureExcused, record.failureAccused));
}

// Adds its eight cells in the order of the paired branch of trace_columns; each branch below must
// add exactly one cell, or the ones after it shift into the wrong column.
void draw_paired_cells(orvik::TableRowCells& cells, const TransactionRow& row, const SessionModel& model,
                       const ViewTones& tones) {
  const bool starred = row_is_bookmarked(row, model.snapshot.annotations);
  orvik::add_table_cell_mono(cells, starred ? fmt::format("\u2605{}", row.seq) : fmt::format("{}", row.seq));
  add_fitting_mono_cell(cells, elapsed_ms_texts(row.relMs), fmt::format("{:.2f} ms", row.relMs));
  // Used for an endpoint whose direction is neither In nor Out; white stands in when the cells
  // carry no theme.
  const orvik::Color32 muted = cells.theme != nullptr ? cells.theme->text_muted : orvik::Color32::white();
  const orvik::Color32 ep_color = row.direction == UsbDirection::In    ? tones[ViewTone::In]
                                  : row.direction == UsbDirection::Out ? tones[ViewTone::Out]
                                                                       : muted;
  if (shows_devices(model)) {
    const std::string device = device_address_text(row.deviceKey);
    // Without an address text the endpoint stands alone, which avoids a leading space.
    add_label_cell(cells, device.empty() ? row.endpointLabel.str() : device + " " + row.endpointLabel.str(), ep_color,
                   orvik::FontId{11.5f, "monospace"});
  } else {
    add_label_cell(cells, row.endpointLabel.view(), ep_color, orvik::FontId{11.5f, "monospace"});
  }
  orvik::add_table_status_cell(cells, row.badge, badge_tone(row.badge));
  if (row.isError) {
    orvik::add_table_cell_styled(cells, row.summary, tones[ViewTone::Error], orvik::FontId{12.0f, "proportional"});
  } else {
    orvik::add_table_cell(cells, row.summary);
  }
  // An IN submission still waiting has received nothing, and a pair across a
  // kernel drop nothing known to be its own: no length.
  if (!shows_actual_length(row)) {
    orvik::add_table_cell_mono(cells, "\u2014");
  } else {
    add_fitting_mono_cell(cells, length_texts(row.actualLength), fmt::format("{} B", row.actualLength));
  }
  {
    // Narrow: the unit closes up to its figure rather than the figure being cut.
    const std::string lat = duration_cell(measured_latency(row));
    std::string tight = lat;
    if (const std::size_t gap = tight.find(' '); gap != std::string::npos) tight.erase(gap, 1);
    // "12.5 ms" gives the candidates "12.5 ms" and "12.5ms". A text with no space yields the same
    // string twice, so it is passed once.
    add_fitting_mono_cell(cells, tight == lat ? std::vector<std::string>{lat} : std::vector<std::string>{lat, tight}, lat);
  }
  add_result_cell(cells,
                  result_cell(row.status, row.isError, row.completionLost, row_timed_out(row), row.spansKernelDrop));
}

}  // namespace

TraceCounts trace_counts(const SessionModel& model) {
  // The total is the whole list before filtering, the visible count the length of the filtered
  // one. The empty state is given both.
  if (raw_view(model)) return {model.records.size(), model.trace.visibleRecords.size()};
  return {model.rows.size(), model.trace.visibleRows.size()};
}

std::optional<std::size_t> trace_selected_position(const SessionModel& model) {
  // Found through the lists' sort keys: nothing here walks the session.
  const TraceSource source = trace_source(model);
  if (raw_view(model)) {
    if (!model.focused_packet) return std::nullopt;
    // Two steps: packet id to index in the records, then that index to its place in the visible
    // list. Either can fail, and then nothing is selected.
    const std::optional<std::size_t> record = record_position(model, *model.focused_packet);
    if (!record) return std::nullopt;
    return visible_record_index(model.trace, source, *record);
  }
  // Zero can't be a row's seq, because seq is position plus one; without this test the subtraction
  // below would step under the first row. Seq 5 becomes row index 4, which is then looked up in
  // the visible list.
  if (!model.selected_transaction || *model.selected_transaction == 0) return std::nullopt;
  // A row's seq is its position plus one.
  return visible_row_index(model.trace, source, *model.selected_transaction - 1);
}

std::optional<std::size_t> record_position(const SessionModel& model, std::string_view packet_id) {
  return record_of_packet(model, packet_id);
}

// Hands the session's metadata and records to the overload that takes a lookup function, so the
// packet is found by record_of_packet. The lambda holds the model by reference and is meant only
// for the length of this call.
std::string frame_label(const SessionModel& model, std::string_view packet_id, std::string_view pattern) {
  return frame_label(model.snapshot.metadata, model.records, packet_id, pattern,
                     [&model](std::string_view id) { return record_of_packet(model, id); });
}

std::optional<std::uint64_t> capture_frame_number(const SessionModel& model, std::string_view packet_id) {
  return capture_frame_number(model.snapshot.metadata, model.records, packet_id,
                              [&model](std::string_view id) { return record_of_packet(model, id); });
}

// A position past the end of the active list draws nothing. The index found there is used
// directly, so the visible lists must always match the records and rows they point into.
void draw_trace_row_cells(orvik::TableRowCells& cells, std::size_t position, const SessionModel& model,
                          const ViewTones& tones) {
  if (raw_view(model)) {
    if (position < model.trace.visibleRecords.size())
      draw_raw_cells(cells, position, model.records[model.trace.visibleRecords[position]]);
    return;
  }
  if (position < model.trace.visibleRows.size())
    draw_paired_cells(cells, model.rows[model.trace.visibleRows[position]], model, tones);
}

// Returns one width per column in the order of trace_columns for the same `raw` and `devices`. The
// samples are fixed texts, not the session's own, so the floors don't change as rows scroll by;
// only the row count, the flags and the fonts move them.
std::vector<float> trace_column_floors(const std::function<float(std::string_view, const orvik::FontId&)>& width_of,
                                       bool raw, bool devices, std::size_t rows, bool dropped) {
  const orvik::FontId mono{12.0f, "monospace"};
  const orvik::FontId label_mono{11.5f, "monospace"};
  const orvik::FontId badge{11.0f, "proportional"};
  // The widest row number of the list, with a bookmark's star before it.
  std::string number(std::to_string(std::max<std::size_t>(rows, 1)).size(), '8');
  // Sized by digit count: 1234 rows give "8888", plus the star in the paired view. The star's room
  // is kept even with no bookmarks, so adding one doesn't cut a number. An empty list still counts
  // as one digit.
  if (!raw) number = "\u2605" + number;
  const float hash = cell_need(width_of, number, mono);
  // A status badge: its text between paddings of 7.
  const auto badge_need = [&](std::string_view text) { return cell_need(width_of, text, badge, 14.0f); };
  // Summaries have no widest text to measure, so this floor is a fixed figure.
  constexpr float kSummaryFloor = 80.0f;
  if (raw) {
    return {hash,
            cell_need(width_of, "callback", mono),
            cell_need(width_of, "0x80 OUT", mono),
            badge_need("Interrupt"),
            kSummaryFloor,
            cell_need(width_of, "999 B", mono),
            cell_need(width_of, "99:99", mono),
            badge_need("TIMEOUT")};
  }
  return {hash,
          cell_need(width_of, "8888.8", mono),
          cell_need(width_of, devices ? "9:99 0x80 OUT" : "0x80 OUT", label_mono),
          badge_need("ENUM"),
          kSummaryFloor,
          cell_need(width_of, "999 B", mono),
          // The widest latency, its unit closed up: "99.99ms".
          cell_need(width_of, "99.99ms", mono),
          // Other names lose their code where room is short; "SPANS DROP" has none.
          dropped ? std::max(badge_need("TIMEOUT"), badge_need(kDropSpanName)) : badge_need("TIMEOUT")};
}

// Works on its own copy of the columns in three steps: raise each to its floor, let the flexible
// ones shrink, then share what is still missing among the fixed ones. Floors that don't match the
// columns in number leave them untouched.
std::vector<orvik::TableColumn> fit_trace_columns(std::vector<orvik::TableColumn> columns,
                                                  const std::vector<float>& floors, float room) {
  // A flexible column counts by its minimum, since that is the room it insists on; its real width
  // is settled later by the table.
  const auto width_of = [](const orvik::TableColumn& c) { return c.width.is_flex() ? c.width.min_width : c.width.width; };
  if (floors.size() != columns.size()) return columns;
  float total = 0.0f;
  float slack = 0.0f;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A column whose text needs more than its usual width gets it.
    const float w = std::max(width_of(columns[i]), floors[i]);
    if (columns[i].width.is_flex()) columns[i].width.min_width = w;
    else columns[i].width.width = w;
    total += w;
    // The sum of what all columns could give up before reaching their floors; never negative, as
    // each width was just raised to at least its floor.
    slack += w - floors[i];
  }
  // Even on this early return the columns carry any widening from the loop above.
  if (total <= room || slack <= 0.0f) return columns;
  // The summary gives way first, then every column in proportion to what it
  // can give; none below its floor (narrower still, the table scales them all).
  float deficit = total - room;
  // The usual paired widths without devices add up to 784. In a room of 700 the summary covers the
  // missing 84 alone, going from 200 to 116. In a room of 600 it gives its full 120 down to 80,
  // and 64 is left for the others.
  for (orvik::TableColumn& c : columns) {
    if (!c.width.is_flex()) continue;
    // The index comes from the element's address, so the loop variable has to stay a reference
    // into `columns`.
    const std::size_t i = static_cast<std::size_t>(&c - columns.data());
    const float give = std::min(deficit, c.width.min_width - floors[i]);
    c.width.min_width -= give;
    // Taking the gift off the slack too leaves, once the flexible columns are used up, only what
    // the fixed columns can give.
    slack -= give;
    deficit -= give;
  }
  if (deficit <= 0.0f || slack <= 0.0f) return columns;
  // With 64 still missing and 128 to give, each fixed column loses half its distance to its floor.
  // The cap at 1 puts them all on their floors when the room is smaller still.
  const float share = std::min(1.0f, deficit / slack);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].width.is_flex()) continue;
    float& w = columns[i].width.width;
    // Rounding down keeps fractions from adding up past the room.
    w = std::floor(w - (w - floors[i]) * share);
    // Rounding can undershoot a fractional floor: 50.5 would become 50, and this restores it.
    w = std::max(w, floors[i]);
  }
  return columns;
}

orvik::TableOutput draw_trace_datatable(orvik::Ui& ui, const SessionModel& model, const orvik::Catalog& catalog,
                                        float height) {
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const ViewTones tones = make_view_tones(theme.dark);
  const bool raw = raw_view(model);
  orvik::DataTable table;
  table.id = "quillon-tx-datatable";
  // A narrow window: the row numbers and latencies stay whole, the summary
  // and the other columns give way (the table's frame takes 1 on each side).
  const TraceCounts counts = trace_counts(model);
  const auto width_of = [&](std::string_view text, const orvik::FontId& font) {
    return ui.ctx().fonts().text_width(text, font);
  };
  const float room = ui.available_width() - 2.0f - static_cast<float>(orvik::kTableScrollReserve);
  // Columns and floors must get the same `raw` and device flag; the cells work both out from the
  // same model, so all three describe one layout.
  table.columns = fit_trace_columns(trace_columns(catalog, raw, shows_devices(model)),
                                    trace_column_floors(width_of, raw, shows_devices(model), counts.total,
                                                        model.snapshot.statistics.droppedEvents > 0),
                                    room);
  table.selected_row = trace_selected_position(model);
  table.row_height = 28.0f;
  table.sort = {sort_indicator_header(static_cast<std::uint8_t>(model.sort_column)),
                model.descending ? orvik::SortDirection::Descending : orvik::SortDirection::Ascending};
  table.prefetch_rows = 120;
  table.max_height = height;
  table.striped = true;
  table.auto_follow = capture_live(model.snapshot.state.status);
  table.always_show_scrollbar = true;
  table.reveal_selection = true;
  if (raw) {
    // Keyed by the packet itself rather than its place, so the key stays the same when sorting or
    // filtering moves the record. With no focused packet the key is left as it was constructed.
    if (model.focused_packet) table.selection_key = std::hash<std::string>{}(*model.focused_packet);
  } else {
    table.selection_key = model.selected_transaction;
  }
  // The callback receives display positions below counts.visible, not record or row indices;
  // draw_trace_row_cells translates them.
  return orvik::show_data_table(ui, table, counts.visible, [&](std::size_t position, orvik::TableRowCells& cells) {
    draw_trace_row_cells(cells, position, model, tones);
  });
}

void draw_trace_table(orvik::Ui& ui, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const SessionModel& model = view.model;
  const orvik::OrvikTheme theme = orvik::resolve_theme(ui);
  const orvik::Catalog catalog = make_trace_catalog(ui.ctx());
  const TraceCounts counts = trace_counts(model);

  orvik::Frame bar;
  bar.fill = theme.bg;
  bar.inner_margin = orvik::Margin{10.0f, 10.0f, 6.0f, 6.0f};
  // Drawn before the test for an empty list, so the filter that hid everything can still be
  // changed.
  bar.show(ui, [&](orvik::Ui& inner) {
    inner.horizontal([&](orvik::Ui& row) {
      draw_filter_bar(row, draft, catalog, model, actions, counts.total, counts.visible);
    });
  });

  if (counts.visible == 0) {
    ui.vertical_centered([&](orvik::Ui& centre) {
      draw_trace_empty_state(centre, counts.total, counts.visible, model, catalog,
                             EmptyStateColors{theme.text, theme.text_muted, theme.warning}, actions, draft);
    });
    return;
  }

  const float available = ui.available_height();
  // With 500 available the table gets 460; with 180 it gets the minimum of 160 rather than 140. An
  // unbounded parent reports no finite height, so a fixed 320 is used there.
  const float height = std::isfinite(available) ? std::max(available - 40.0f, 160.0f) : 320.0f;
  // Declared outside the frame because the table is drawn inside its callback, while the clicks
  // are handled after it.
  orvik::TableOutput output;
  orvik::Frame frame;
  frame.inner_margin = orvik::Margin{10.0f, 10.0f, 0.0f, 8.0f};
  frame.show(ui, [&](orvik::Ui& inner) { output = draw_trace_datatable(inner, model, catalog, height); });

  const bool raw = raw_view(model);
  if (output.sort_request) {
    // A header that maps to no sort column pushes nothing. The view is passed because the same
    // column index means different things in the two layouts.
    if (auto column = header_sort_column(output.sort_request->column, raw))
      actions.push_back(UiAction::SortBy{*column});
  }
  // The clicked position is checked before it indexes the visible list. The actions carry the
  // packet id or the seq instead of the position, which would point elsewhere after a new sort or
  // filter.
  if (output.clicked_row && *output.clicked_row < counts.visible) {
    if (raw) {
      actions.push_back(
          UiAction::JumpToPacket{model.records[model.trace.visibleRecords[*output.clicked_row]].transfer.id});
    } else {
      actions.push_back(UiAction::SelectRow{model.rows[model.trace.visibleRows[*output.clicked_row]].seq});
    }
  }
}

}  // namespace quillon
