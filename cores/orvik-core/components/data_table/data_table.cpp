/*
 * Draws a framed table: the header, a separator, then scrolling rows or an empty state. The scroll
 * position is settled before the scroll area runs, from following the end, the wheel, the bar and
 * the selection, and the follow state is worked out afterwards from the offset that resulted. Only
 * rows in or next to the view are laid out, and the caller's row_fn fills each through cell
 * functions that take the columns in order. What must last between frames lives in Memory under
 * keys made from the table's identifier, while clicks, sort requests and the wish for more rows go
 * out through TableOutput.
 */
#include "orvik-core/components/data_table/data_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"

namespace orvik {

namespace {

constexpr float kOuterRadius = 10.0f;

// An empty table starts over: following again when it follows at all.
void store_auto_follow(Memory& memory, Id table, bool auto_follow) {
  // Row count, scrollbar and offset are cleared as well, so the first frame with rows isn't
  // compared with positions from before the table was emptied.
  memory.insert_temp(auto_follow_id(table), AutoFollowState{0, Id(), 0.0, auto_follow, auto_follow});
}

// --- the frame and the body ----------------------------------------------

void show_table_body(Ui& region, const DataTable& table, Id id, const OrvikTheme& theme, float row_height,
                     size_t row_count, const TableRowFn& row_fn, TableOutput& output) {
  // NaN needs its own test because std::max(NaN, 160) gives NaN back. In a horizontal layout the
  // width is also capped at 640, so the table doesn't take a whole wide row.
  float w = region.available_width();
  if (region.layout().is_horizontal()) {
    w = std::isnan(w) ? 640.0f : std::clamp(w, 160.0f, 640.0f);
  } else {
    w = std::isnan(w) ? 160.0f : std::max(w, 160.0f);
  }
  UiBuilder b;
  b.max_rect = Rect::from_min_size(region.next_widget_rect({w, 0.0f}).min,
                                   {w, std::numeric_limits<float>::infinity()});
  b.layout = Layout::top_down(Align::Min);
  region.scope(b, [&](Ui& body) {
    body.set_width(w);
    if (body.spacing().item_spacing.y != 0.0f) body.spacing_mut().item_spacing.y = 0.0f;

    // Only the columns give up the scrollbar's room; the header strip and the separator still span
    // the full width.
    const float columns_width =
        table.always_show_scrollbar ? std::max(w - static_cast<float>(kTableScrollReserve), 120.0f) : std::max(w, 120.0f);
    // Must come before the header, which may change these widths in place, and the header before
    // the rows, which are laid out with the result.
    std::vector<float> widths = sync_column_widths(body.ctx().memory(), id, table.columns, columns_width);
    show_table_header(body, id, theme, table.columns, widths, w, columns_width, table_header_height(theme.comfortable),
                      table.sort, output);

    const Rect sep = body.allocate_space({w, 1.0f});
    if (body.is_rect_visible(sep)) {
      const float y = sep.center().y;
      body.painter().line_segment({sep.min.x, y}, {sep.max.x, y}, Stroke(1.0f, theme.border));
    }

    if (row_count > 0) {
      // A stated total below the rows at hand is raised to them: 50 rows with a total of 20 count
      // as 50, and no more rows are asked for.
      const size_t total = table.total_rows ? std::max(row_count, *table.total_rows) : row_count;
      show_table_scroll(body, table, id, theme, w, row_height, widths, row_count, total, row_fn, output);
    } else {
      store_auto_follow(body.ctx().memory(), id, table.auto_follow);
      show_table_empty_state(body, theme, table.empty_title, table.empty_description, w);
    }
  });
}

// --- rows ------------------------------------------------------------------

struct RowsPass {
  const DataTable& table;
  Id id;
  const OrvikTheme& theme;
  float w;
  float rh;
  const std::vector<float>& widths;
  size_t row_count;
  size_t total;
  const TableRowFn& row_fn;
  TableOutput& output;
  // From here on the fields are filled by paint_table_rows. The focus flag and the clicked row are
  // read by show_table_scroll once the scroll area has returned.
  bool any_row_focused = false;
  std::optional<size_t> focused_row;
  std::optional<size_t> pointer_clicked_row;
  // Stays empty when the selected row is not among the rows laid out, and then the focus is left
  // where it is.
  Id selected_row_id;
};

void paint_table_rows(Ui& range, RowsPass& p, size_t first, size_t end) {
  p.output.first_visible_row = first;
  p.output.end_visible_row = end;
  const size_t prefetch = p.table.prefetch_rows;
  // Stops at the largest size_t instead of wrapping to a small number when the prefetch is huge.
  // With 100 of 500 rows loaded and a prefetch of 20, more rows are wanted once end reaches 80.
  const size_t reach = end > std::numeric_limits<size_t>::max() - prefetch ? std::numeric_limits<size_t>::max() : end + prefetch;
  if (p.row_count < p.total && reach >= p.row_count) p.output.wants_more_rows = true;

  // Rows must touch: a gap would break the fixed stride of one row height on which
  // visible_row_range and the content height are based.
  if (range.spacing().item_spacing.y != 0.0f) range.spacing_mut().item_spacing.y = 0.0f;
  // Skips the identifiers of the rows above, so a row keeps its own while scrolling changes which
  // row is laid out first.
  range.skip_ahead_auto_ids(first);

  float sum = 0.0f;
  for (float v : p.widths) sum += v;
  const float reserve = p.table.always_show_scrollbar ? static_cast<float>(kTableScrollReserve) : 0.0f;
  float avail = range.available_width();
  if (!std::isfinite(avail)) avail = 0.0f;
  // The widest candidate wins, so the background and click area of a row reach across the table
  // even when its columns are narrower. An available width that isn't finite was set to 0 above
  // and can't win.
  const float rw = std::max({sum, avail, p.w - reserve - 2.0f, 120.0f});

  Context& ctx = range.ctx();
  const bool enabled = range.is_enabled();
  std::vector<TableCell> cells;
  const size_t ncells = std::min(p.table.columns.size(), p.widths.size());
  cells.reserve(ncells);

  for (size_t i = first; i < end; ++i) {
    auto [rect, response] = range.allocate_exact_size({rw, p.rh}, Sense::click_and_focus());
    const bool selected = p.table.selected_row == i;
    WidgetInfo info;
    info.role = WidgetRole::SelectableLabel;
    // The spoken fallback counts from 1, so row 0 is "Row 1".
    info.label = p.table.row_label ? p.table.row_label(i) : "Row " + std::to_string(i + 1);
    info.enabled = enabled;
    info.selected = selected;
    response.widget_info(std::move(info));

    if (selected) p.selected_row_id = response.id;
    if (response.has_focus) {
      p.any_row_focused = true;
      p.focused_row = i;
      // The arrows move the selection here instead of the keyboard focus.
      if (p.table.selected_row) ctx.set_focus_lock_filter(response.id, EventFilter{false, false, true});
    }
    if (enabled) {
      if (response.clicked) p.output.clicked_row = i;
      // Noted apart from clicked_row, because a selection made with the pointer must not be
      // scrolled into view on the next frame.
      if (response.pointer_clicked()) p.pointer_clicked_row = i;
      if (response.double_clicked) p.output.double_clicked_row = i;
    }
    if (range.is_rect_visible(rect)) {
      // One highlight: with a selection, only the selected row may show the
      // focus outline (the focus follows it below).
      const bool outlined = response.has_focus && (!p.table.selected_row || selected);
      paint_table_row_background(range.painter(), p.theme, rect, i, p.row_count, selected,
                                 response.hovered && enabled, outlined, p.table.striped);
    }

    // The cell edges are worked out at the first row and reused, since the rows share their left
    // edge and widths.
    if (cells.empty() && ncells > 0) {
      float left = rect.min.x;
      for (size_t j = 0; j < ncells; ++j) {
        cells.push_back(TableCell{left, left + p.widths[j], p.table.columns[j].align});
        left += p.widths[j];
      }
    }
    if (p.row_fn) {
      UiBuilder rb;
      // The row's index is part of the identifier, so widgets inside a row keep theirs when other
      // rows scroll in or out.
      rb.id = p.id.with("row").with(static_cast<uint64_t>(i));
      rb.max_rect = rect;
      rb.clip_rect = rect;
      Ui row = range.new_child(rb);
      // Holds a pointer to the local `row`, so the cells are usable only during the callback. The
      // 0 makes row_fn start at the first column.
      TableRowCells rc{&row, cells, rect, 0, &p.theme};
      p.row_fn(i, rc);
    }
  }
  // A row clicked earlier keeps the keyboard focus while the selection moves
  // on (keys, other views): the focus goes along to the selected row.
  if (p.focused_row && p.selected_row_id && p.table.selected_row && *p.focused_row != *p.table.selected_row)
    ctx.request_focus(p.selected_row_id);
}

// A selection moved by the arrow keys, clamped to the rows that exist.
std::optional<size_t> arrow_key_selection(Context& ctx, size_t selected, size_t row_count) {
  // Needs at least one row, or the subtraction wraps; show_table_body shows the empty state
  // instead when there are none.
  const size_t last = row_count - 1;
  if (ctx.input().consume_key_exact(Modifiers::none(), Key::ArrowDown) > 0) {
    // A selection beyond the rows comes back to the last one: with 5 rows, Down or Up from row 12
    // gives 4.
    return std::min(selected < last ? selected + 1 : last, last);
  }
  if (ctx.input().consume_key_exact(Modifiers::none(), Key::ArrowUp) > 0) {
    return std::min(selected > 0 ? selected - 1 : 0, last);
  }
  return std::nullopt;
}

// --- cells -----------------------------------------------------------------

const TableCell* take_cell(TableRowCells& cells, size_t& index) {
  // Extra cells past the last column are dropped. The counter moves on even if nothing is drawn
  // afterwards, so an empty text still uses up its column.
  if (cells.next_cell >= cells.cells.size()) return nullptr;
  index = cells.next_cell++;
  return &cells.cells[index];
}

const FontId kCellFont{12.5f, "proportional"};
const FontId kCellMonoFont{12.0f, "monospace"};

void add_cell_text(TableRowCells& cells, std::string_view text, const FontId& font, Color32 color) {
  size_t index = 0;
  const TableCell* cell = take_cell(cells, index);
  if (cell == nullptr || cells.region == nullptr) return;
  // Padding of 8 on both sides: a cell from 100 to 200 gives a span from 108 to 192. In a cell
  // only 10 wide both ends meet, and the width test below gives up.
  const float xl = std::min(cell->left + 8.0f, cell->right);
  const float xr = std::max(xl, cell->right - 8.0f);
  if (xr - xl <= 2.0f) return;
  Ui& ui = *cells.region;
  const Rect& row = cells.row_rect;
  if (!ui.is_rect_visible(row) || text.empty()) return;
  auto galley = ui.ctx().fonts().layout(text, font, color, TextWrap::elide(xr - xl));
  if (galley->rows.empty() || galley->rows.front().text.empty()) return;
  const float tw = galley->size.x;
  float x = xl;
  if (cell->align == TableAlign::Center) x = xl + std::max((xr - xl - tw) / 2.0f, 0.0f);
  if (cell->align == TableAlign::Right) x = std::max(xl, xr - tw);
  const float y = row.center().y - galley->size.y / 2.0f;
  // Clips to the padded span, so text can't run into the neighbouring column.
  ui.painter_at(Rect({xl, row.min.y}, {xr, row.max.y})).galley({x, y}, galley, color);
}

}  // namespace

float table_row_height(std::optional<float> requested, bool comfortable) {
  // Zero, negative, infinite and NaN heights are passed over in favour of the density's height, so
  // a row's height is above zero and finite.
  if (requested && std::isfinite(*requested) && *requested > 0.0f) return *requested;
  return comfortable ? 34.0f : 28.0f;
}

// The region is part of the identifier: tables of one name in different regions remember
// separately, while two of one name in the same region would share widths and scroll state.
Id table_id(const Ui& region, std::string_view name) { return region.id().with(Id::from_text(name)); }

Id auto_follow_id(Id table) { return table.with("auto-follow"); }

// Moves as little as needed to show the row with one neighbour on each side. With rows of 28 and a
// viewport of 280 at offset 0, row 20 needs 532 to 616 and gives 616 - 280 = 336; row 5 needs 112
// to 196 and moves nothing.
double reveal_row_offset(double offset, double viewport_height, double content_height, float row_height, size_t row) {
  const double rh = row_height;
  double top = std::max(static_cast<double>(row) - 1.0, 0.0) * rh;
  double bottom = std::min((static_cast<double>(row) + 2.0) * rh, content_height);
  if (bottom - top > viewport_height) {
    // No room for context: the row alone.
    top = static_cast<double>(row) * rh;
    bottom = top + rh;
  }
  double target = offset;
  if (top < offset) {
    target = top;
  } else if (bottom > offset + viewport_height) {
    target = bottom - viewport_height;
  }
  return std::clamp(target, 0.0, std::max(content_height - viewport_height, 0.0));
}

// Gives a half-open range with one spare row at the end. With a stride of 28, the view from 100 to
// 380 gives 3 to 15.
std::pair<size_t, size_t> visible_row_range(double top, double bottom, float stride, size_t row_count) {
  // Written as a negated test so that a NaN stride is turned down too.
  if (row_count == 0 || !(stride > 0.0f) || !std::isfinite(stride)) return {0, 0};
  if (!std::isfinite(top)) top = 0.0;
  if (!std::isfinite(bottom) || bottom < top) bottom = top;
  top = std::max(top, 0.0);
  bottom = std::max(bottom, 0.0);
  const double n = static_cast<double>(row_count);
  const double first = std::min(std::floor(top / stride), n);
  const double end = std::ceil(bottom / stride) + 1.0;
  // Near the end the range slides back instead of shrinking, so the number of rows laid out stays
  // the same: 3 to 15 with only 14 rows becomes 2 to 14.
  if (end > n) {
    const double span = end - first;
    return {static_cast<size_t>(std::max(n - span, 0.0)), row_count};
  }
  return {static_cast<size_t>(first), static_cast<size_t>(end)};
}

TableOutput show_data_table(Ui& region, const DataTable& table, size_t row_count, const TableRowFn& row_fn) {
  TableOutput output;
  const OrvikTheme theme = resolve_theme(region);
  const Id id = table_id(region, table.id);
  const float rh = table_row_height(table.row_height, theme.comfortable);

  Frame frame;
  frame.fill = theme.surface_raised;
  frame.corner_radius = CornerRadius::same(static_cast<uint8_t>(kOuterRadius));
  frame.inner_margin = Margin::same(1.0f);
  frame.shadow = theme.dark ? Shadow{Vec2(0.0f, 4.0f), 14.0f, 0.0f, Color32::from_black_alpha(72)}
                            : Shadow{Vec2(0.0f, 2.0f), 10.0f, 0.0f, Color32::from_black_alpha(12)};
  const Response framed = frame.show(region, [&](Ui& inner) {
    show_table_body(inner, table, id, theme, rh, row_count, row_fn, output);
  }).response;
  // Drawn after the contents, so that the header and row fills don't cover the outline.
  if (region.is_rect_visible(framed.rect)) {
    const Color32 outline = mix_colors(theme.surface_raised, theme.border, theme.dark ? 0.44f : 0.36f);
    region.painter().rect_stroke(framed.rect, CornerRadius::same(static_cast<uint8_t>(kOuterRadius)),
                                 Stroke(1.0f, outline), StrokeKind::Inside);
  }
  return output;
}

void show_table_scroll(Ui& body, const DataTable& table, Id id, const OrvikTheme& theme, float w, float rh,
                       const std::vector<float>& widths, size_t row_count, size_t total, const TableRowFn& row_fn,
                       TableOutput& output) {
  Context& ctx = body.ctx();
  // Kept in double because a float stops holding every whole number past 16,777,216, which rows of
  // 28 points reach at about 600,000 rows.
  const double content_height = static_cast<double>(row_count) * rh;
  double visible_height = std::min(static_cast<double>(table.max_height), content_height);
  if (std::isnan(visible_height)) visible_height = table.max_height;

  // The kit's own bar look, for the rows area only.
  const StylePtr previous_style = body.style();
  if (table.always_show_scrollbar) {
    // Works on a copy, as the style is held through a shared pointer. The previous one is put back
    // after the scroll area, so what the body draws later looks as before.
    auto style = std::make_shared<Style>(*previous_style);
    ScrollStyle& s = style->spacing.scroll;
    s.bar_width = 8.0f;
    s.handle_min_length = 12.0f;
    s.bar_inner_margin = 3.0f;
    s.bar_outer_margin = 2.0f;
    s.floating = false;
    s.foreground_color = false;
    style->visuals.extreme_bg_color = mix_colors(theme.bg, theme.surface, 0.35f);
    style->visuals.widgets.inactive.bg_fill = mix_colors(theme.surface, theme.text_muted, theme.dark ? 0.45f : 0.5f);
    style->visuals.widgets.hovered.bg_fill = mix_colors(theme.surface, theme.text, 0.58f);
    style->visuals.widgets.active.bg_fill = theme.accent;
    body.set_style(style);
  }

  const float vh = static_cast<float>(visible_height);
  const Rect area = Rect::from_min_size(body.cursor(), {w, vh});
  const Rect bar_strip({std::max(area.min.x, area.max.x - 24.0f), area.min.y}, area.max);

  const Id follow_key = auto_follow_id(id);
  const std::optional<AutoFollowState> stored = ctx.memory().get_temp<AutoFollowState>(follow_key);
  // Following starts when nothing is stored yet or when it was off on the last frame; otherwise
  // the stored answer carries on.
  bool following = table.auto_follow && (!stored || !stored->auto_follow || stored->following);

  const std::optional<Vec2> pointer = ctx.input().pointer_pos();
  const bool over = pointer && area.contains(*pointer);
  bool wheel_up = false;
  bool wheel_down = false;
  if (over) {
    for (const InputEvent& e : ctx.input().events()) {
      if (e.kind != InputEvent::Kind::Wheel) continue;
      wheel_up = wheel_up || e.dy > 0.5f;
      wheel_down = wheel_down || e.dy < -0.5f;
    }
  }
  bool any_button_down = false;
  for (int bi = 0; bi < quillon::kPointerButtonCount; ++bi) {
    any_button_down = any_button_down || ctx.input().button_down(static_cast<PointerButton>(bi));
  }
  // The second test counts a press in the right-hand 24 points as holding the bar, even before the
  // scroll area has reported a drag.
  const bool bar_held = (stored && stored->scrollbar_id && ctx.dragged_id() == stored->scrollbar_id) ||
                        (any_button_down && pointer && bar_strip.contains(*pointer));

  // Must be settled before the options below are filled in. A clear upward turn ends following,
  // while turns of at most 0.5 are removed before the scroll area can read them.
  if (wheel_up) {
    following = false;
  } else if (table.auto_follow && (bar_held || following) && over) {
    // Small upward turns of the wheel must not move a following table.
    ctx.input().remove_events([](const InputEvent& e) { return e.kind == InputEvent::Kind::Wheel && e.dy > 0.0f; });
  }

  ScrollAreaOptions so;
  so.id = id.with("rows-scroll");
  so.max_height = vh;
  so.shrink_height = !table.always_show_scrollbar;
  so.stick_to_end = table.auto_follow && following;
  so.bar = table.always_show_scrollbar ? ScrollBarVisibility::Always : ScrollBarVisibility::WhenNeeded;
  // Sets the end outright on this frame. Left out while the bar is held, or the table would pull
  // against the hand dragging it.
  if (table.auto_follow && following && !bar_held) {
    float avail_h = body.available_height();
    if (std::isnan(avail_h)) avail_h = vh;
    so.offset = std::max(content_height - std::max(std::min(static_cast<double>(vh), static_cast<double>(avail_h)), 64.0), 0.0);
  }

  // A selection that changed other than by a click on a row is brought into view.
  const Id selection_view_key = id.with("selection-view");
  if (table.reveal_selection) {
    const std::optional<SelectionViewState> seen = ctx.memory().get_temp<SelectionViewState>(selection_view_key);
    // Compared with what the last frame stored, so a lasting selection is revealed once and the
    // user can scroll away from it. The key makes a change visible even when the row number stays
    // the same.
    const bool changed = !seen || seen->row != table.selected_row || seen->key != table.selection_key;
    const bool by_click = seen && seen->pointer_clicked_row && table.selected_row == seen->pointer_clicked_row;
    if (changed && !by_click && table.selected_row && *table.selected_row < row_count) {
      const std::optional<ScrollAreaState> scroll = ctx.memory().get_temp<ScrollAreaState>(so.id);
      // Starts from the offset about to be used, so a jump to the end set above counts before the
      // one remembered by the scroll area.
      const double current = so.offset ? *so.offset : (scroll ? scroll->offset : 0.0);
      const double target = reveal_row_offset(current, vh, content_height, rh, *table.selected_row);
      if (std::abs(target - current) > 0.01) {
        so.offset = target;
        const double end = std::max(content_height - vh, 0.0);
        // A target within one and a half rows of the end still counts as the end, and following
        // goes on.
        if (target + 1.5 * rh < end) {
          // Looking at an earlier row ends following the newest one.
          so.stick_to_end = false;
          following = false;
        }
      }
    }
  }

  RowsPass pass{table, id, theme, w, rh, widths, row_count, total, row_fn, output};
  const ScrollAreaOutput scrolled = show_scroll_area(body, so, content_height, [&](Ui& content, const ScrollViewport& vp) {
    const auto [first, end] = visible_row_range(vp.top, vp.bottom, rh, row_count);
    UiBuilder rb;
    rb.id = id.with("rows");
    // The first row is placed where it would be had all the rows above it been laid out.
    rb.max_rect = Rect({content.max_rect().min.x, vp.screen_y(static_cast<double>(first) * rh)},
                       {content.max_rect().max.x, std::numeric_limits<float>::infinity()});
    rb.layout = Layout::top_down(Align::Min);
    Ui range = content.new_child(rb);
    paint_table_rows(range, pass, first, end);
  });
  if (table.always_show_scrollbar) body.set_style(previous_style);

  const double offset = scrolled.offset;
  const double inner_h = scrolled.inner_rect.height();
  const double max_offset = std::max(scrolled.content_height - inner_h, 0.0);
  // The tolerance grows with the content, since one point of bar travel then covers more of it: a
  // range of 10000 in a view of 212 gives 200. It applies to bar drags; the wheel has to come
  // within one and a half rows.
  const double tolerance = max_offset * 4.0 / std::max(inner_h - 12.0, 1.0);
  const bool near_end = offset + std::max(1.5 * rh, tolerance) >= max_offset;
  const bool within_rows = offset + 1.5 * rh >= max_offset;

  if (table.auto_follow) {
    // When everything fits there is nothing to scroll away from, so the table follows again as
    // soon as it grows.
    if (max_offset <= 1.0) {
      following = true;
    } else if (bar_held) {
      following = near_end;
    } else if (scrolled.scrollbar_id && ctx.dragged_id() == scrolled.scrollbar_id) {
      following = near_end;
    } else if (wheel_up || following) {
      // Comes before the test for resuming, so an upward turn that ends close to the bottom
      // doesn't switch following back on. An equal row count is required because removed rows also
      // lower the offset.
      if (stored && offset + 1.5 * rh < max_offset && stored->offset > offset + 2.0 && stored->row_count == row_count) {
        following = false;
      }
    } else if (within_rows) {
      // Being near the end isn't enough to resume; the user must also have moved down, by wheel or
      // by offset.
      if (wheel_down || (stored && offset > stored->offset + 0.5)) following = true;
    }
  }
  // Stored even while auto_follow is off, so that switching it on is noticed on the next frame and
  // starts following.
  ctx.memory().insert_temp(follow_key, AutoFollowState{row_count, scrolled.scrollbar_id, offset, following, table.auto_follow});
  if (table.reveal_selection) {
    // Keeps this frame's clicked row for the next frame, when the caller may have turned the click
    // into a selection.
    ctx.memory().insert_temp(selection_view_key,
                             SelectionViewState{table.selected_row, table.selection_key, pass.pointer_clicked_row});
  }

  // Runs after the rows, because only laying them out tells whether one of them has the focus.
  if (pass.any_row_focused && table.selected_row) {
    const size_t selected = *table.selected_row;
    if (auto moved = arrow_key_selection(ctx, selected, row_count)) {
      // Cancelled even when the selection is already at the first or last row, so the key doesn't
      // carry the focus out of the table there.
      ctx.cancel_focus_move();
      if (*moved != selected) output.clicked_row = *moved;
    }
  }
}

void show_table_empty_state(Ui& body, const OrvikTheme& theme, std::string_view title, std::string_view description,
                            float w) {
  Frame frame;
  frame.inner_margin = Margin{20.0f, 20.0f, 26.0f, 26.0f};
  frame.show(body, [&](Ui& inner) {
    // The 40 are the two side margins of 20 from the frame above.
    const float cw = std::max(w - 40.0f, 80.0f);
    UiBuilder b;
    b.layout = Layout::top_down(Align::Center);
    b.max_rect = Rect::from_min_size(inner.cursor(), {cw, std::numeric_limits<float>::infinity()});
    inner.scope(b, [&](Ui& content) {
      content.set_width(cw);
      content.spacing_mut().item_spacing.y = 4.0f;
      auto [icon_rect, icon_response] = content.allocate_exact_size({22.0f, 22.0f}, Sense::hover());
      if (content.is_rect_visible(icon_rect)) paint_icon(IconId::Filter, content.painter(), icon_rect, theme.text_muted);
      content.label_colored(title, theme.text, FontId{13.0f, "proportional"});
      content.label_colored(description, theme.text_muted, FontId{12.0f, "proportional"});
    });
  });
}

// One fill at most: selection goes before hover, and hover before the stripe. Stripes go by the
// row's own index and not its place on screen, so they move with the rows while scrolling.
void paint_table_row_background(const Painter& painter, const OrvikTheme& theme, const Rect& rect, size_t row,
                                size_t row_count, bool selected, bool hovered, bool focused, bool striped) {
  if (selected) {
    painter.rect_filled(rect, CornerRadius(), theme.accent_soft.gamma_multiply(theme.dark ? 0.85f : 0.92f));
    painter.rect_filled(Rect({rect.min.x, rect.min.y + 3.0f}, {rect.min.x + 2.5f, rect.max.y - 3.0f}),
                        CornerRadius::same(1), theme.accent);
  } else if (hovered) {
    painter.rect_filled(rect, CornerRadius(), theme.accent_soft.linear_multiply(0.45f));
  } else if (striped && row % 2 == 1) {
    painter.rect_filled(rect, CornerRadius(), mix_colors(theme.bg, theme.surface, 0.45f));
  }
  // The last row has no line under it, as the table's own outline may follow directly.
  if (row + 1 < row_count) {
    const float y = rect.max.y - 0.5f;
    painter.line_segment({rect.min.x, y}, {rect.max.x, y}, Stroke(1.0f, theme.border.linear_multiply(0.44f)));
  }
  if (focused) {
    painter.rect_stroke(rect.shrink(1.0f), CornerRadius::same(3), Stroke(1.25f, theme.accent), StrokeKind::Inside);
  }
}

void add_table_cell(TableRowCells& cells, std::string_view text) {
  // Without a theme the text is white; the mono and muted variants do the same.
  add_cell_text(cells, text, kCellFont, cells.theme != nullptr ? cells.theme->text : Color32::white());
}

void add_table_cell_mono(TableRowCells& cells, std::string_view text) {
  add_cell_text(cells, text, kCellMonoFont, cells.theme != nullptr ? cells.theme->text : Color32::white());
}

void add_table_cell_muted(TableRowCells& cells, std::string_view text) {
  add_cell_text(cells, text, kCellFont, cells.theme != nullptr ? cells.theme->text_muted : Color32::white());
}

void add_table_cell_styled(TableRowCells& cells, std::string_view text, Color32 color, const FontId& font) {
  add_cell_text(cells, text, font, color);
}

void add_table_status_cell(TableRowCells& cells, std::string_view text, StatusTone tone) {
  size_t index = 0;
  const TableCell* cell = take_cell(cells, index);
  if (cell == nullptr || cells.region == nullptr) return;
  const float xl = std::min(cell->left + 8.0f, cell->right);
  const float xr = std::max(xl, cell->right - 8.0f);
  // The column has been taken by now, so a cell too narrow for a badge doesn't shift the ones
  // after it.
  if (xr - xl <= 1.0f) return;
  Ui& row = *cells.region;
  const Rect span({xl, cells.row_rect.min.y}, {xr, cells.row_rect.max.y});
  const Badge badge{text, tone};
  UiBuilder b;
  // The column's position is part of the identifier, so several status cells in one row don't
  // collide.
  b.id = row.id().with("cell").with(static_cast<uint64_t>(index + 1));
  // Cuts off a badge wider than its cell in all three alignments, including the centred one, whose
  // rect may be larger than the span.
  b.clip_rect = span;
  switch (cell->align) {
    case TableAlign::Left:
      b.max_rect = span;
      b.layout = Layout::left_to_right(Align::Center);
      break;
    case TableAlign::Right:
      b.max_rect = span;
      b.layout = Layout::right_to_left(Align::Center);
      break;
    case TableAlign::Center: {
      // The badge's own size (its 11-point text and padding of 7 by 3),
      // placed in the middle of the span.
      const Vec2 size = row.ctx().fonts().layout(text, FontId{11.0f, "proportional"}, Color32::white())->size +
                        Vec2(14.0f, 6.0f);
      b.max_rect = Rect::from_center_size(span.center(), size);
      b.layout = Layout::left_to_right(Align::Center);
      break;
    }
  }
  row.scope(b, [&](Ui& ui) { show_badge(ui, badge); });
}

}  // namespace orvik
