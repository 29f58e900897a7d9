/*
 * Fits a table's columns into the room it has and draws the header strip, where borders can be
 * dragged and titles clicked. Widths come from the column rules or from a ColumnWidthState in
 * Memory under the table's identifier; sync_column_widths picks between them, and
 * show_table_header then edits that same vector in place, so rows laid out after it already use
 * this frame's drag. State is written after a drag or a refit and removed by a double click on a
 * border, so a table that nobody has resized goes on following its rules.
 */
#include "orvik-core/components/data_table/columns.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "platform-core/window/window_port.h"

namespace orvik {

namespace {

const FontId kTitleFont{11.5f, "proportional"};
// Each handle reaches 4 points to either side of its border, and kCellInset pulls the title cells
// back by the same 4, so the two click areas meet without overlapping.
constexpr float kHandleHalf = 4.0f;
constexpr float kCellInset = 4.0f;
constexpr float kIndicatorRoom = 14.0f;

float base_width(const TableColumn& c) {
  return c.width.is_flex() ? std::max(c.width.min_width, 24.0f) : std::max(c.width.width, 24.0f);
}

// This floor is 44 where the rule floor is 24: a flexible column with a minimum of 30 may start at
// 30, but goes to at least 44 once a drag or refit touches it.
float flex_floor(const TableColumn& c) { return std::max(c.width.min_width, kMinDraggedColumnWidth); }

// The last flexible column, searching backwards, other than `skip`.
std::optional<size_t> last_flex(const std::vector<TableColumn>& columns, std::optional<size_t> skip = std::nullopt) {
  // The test reads j before lowering it, so index 0 is visited and an empty list ends at once
  // without wrapping the unsigned index.
  for (size_t j = columns.size(); j-- > 0;) {
    if (skip && *skip == j) continue;
    if (columns[j].width.is_flex()) return j;
  }
  return std::nullopt;
}

SortDirection opposite(SortDirection d) {
  return d == SortDirection::Ascending ? SortDirection::Descending : SortDirection::Ascending;
}

}  // namespace

float table_header_height(bool comfortable) { return comfortable ? 32.0f : 28.0f; }

Id column_widths_id(Id table) { return table.with("col-widths"); }

// With Fixed(100) and Flex(1, 100) the bases add up to 200: 150 points scale both to 75, while 260
// leave the fixed one at 100 and give the flexible one 160.
std::vector<float> default_column_widths(const std::vector<TableColumn>& columns, float available) {
  float total = 0.0f;
  float weights = 0.0f;
  for (const TableColumn& c : columns) {
    total += base_width(c);
    // Negative weights count as zero here and in the share below, so the shares still add up to
    // the spare room.
    if (c.width.is_flex()) weights += std::max(c.width.weight, 0.0f);
  }
  std::vector<float> widths;
  widths.reserve(columns.size());
  // Also keeps a zero weight sum out of the division below. With room to spare but no weight, the
  // scale stops at 1 and the columns stay at their bases.
  if (available <= total || weights <= 0.0f) {
    const float scale = std::min(available / std::max(total, 1.0f), 1.0f);
    for (const TableColumn& c : columns) widths.push_back(base_width(c) * scale);
    return widths;
  }
  for (const TableColumn& c : columns) {
    float w = base_width(c);
    if (c.width.is_flex()) w += (available - total) * std::max(c.width.weight, 0.0f) / weights;
    widths.push_back(w);
  }
  return widths;
}

std::vector<float> sync_column_widths(Memory& memory, Id table, const std::vector<TableColumn>& columns,
                                      float available) {
  if (columns.empty()) return {};
  const Id key = column_widths_id(table);
  auto state = memory.get_temp<ColumnWidthState>(key);
  // Remembered widths belong to column positions, so a list of another length can't be matched to
  // them.
  if (!state || state->widths.size() != columns.size()) return default_column_widths(columns, available);
  // The remembered room is left as it was on a small change, so small changes add up: 450 to 450.4
  // does nothing, but 450.8 is then 0.8 away and refits.
  if (std::abs(available - state->available_width) > 0.5f) {
    if (auto j = last_flex(columns)) {
      state->widths[*j] = std::max(flex_floor(columns[*j]), state->widths[*j] + (available - state->available_width));
    }
    // Recorded even without a flexible column, or the same difference would be found again on the
    // next frame.
    state->available_width = available;
    memory.insert_temp(key, *state);
  }
  return state->widths;
}

void show_table_header(Ui& region, Id table, const OrvikTheme& theme, const std::vector<TableColumn>& columns,
                       std::vector<float>& widths, float w, float columns_width, float header_height,
                       const TableSort& sort, TableOutput& output) {
  Context& ctx = region.ctx();
  const Rect strip = region.allocate_space({w, header_height});
  Painter& painter = region.painter();
  if (region.is_rect_visible(strip)) {
    painter.rect_filled(strip, CornerRadius{10, 10, 0, 0}, theme.surface);
    const float y = strip.max.y - 0.5f;
    painter.line_segment({strip.min.x, y}, {strip.max.x, y}, Stroke(1.0f, theme.border));
  }
  const float top = strip.min.y;
  const float bottom = strip.max.y;
  const float mid = strip.center().y;
  const bool enabled = region.is_enabled();
  // Columns and widths are indexed together below, so the shorter list sets the count.
  const size_t n = std::min(columns.size(), widths.size());

  bool reset = false;
  bool changed = false;
  float x = strip.min.x;
  for (size_t i = 0; i < n; ++i) {
    const TableColumn& col = columns[i];
    // Taken before the handle is read: a drag changes widths[i] but not r, so this border is
    // painted at its old place for the current frame.
    const float r = x + widths[i];
    const bool last = i + 1 == n;

    // The resize handle on the column's right border.
    bool handle_hot = false;
    bool handle_dragged = false;
    if (!last) {
      const Rect handle_rect({r - kHandleHalf, top}, {r + kHandleHalf, bottom});
      const Response handle = region.interact(handle_rect, table.with("col-resize").with(i), Sense::click_and_drag());
      handle_dragged = handle.dragged;
      handle_hot = handle.hovered || handle.dragged;
      if (handle_hot && enabled) ctx.set_cursor(quillon::CursorShape::ResizeHorizontal);
      if (enabled && handle.double_clicked) {
        reset = true;
      } else if (handle.dragged && enabled) {
        const float dx = handle.drag_delta.x;
        // A press that hardly moves must not store widths, since stored widths replace the rules
        // from then on.
        if (std::abs(dx) > 0.01f) {
          const float next = std::clamp(widths[i] + dx, kMinDraggedColumnWidth, kMaxDraggedColumnWidth);
          // Measured after the clamp, so the flexible column gets only what really changed: 100
          // dragged by -2000 becomes 44, and the other gains 56.
          const float delta = next - widths[i];
          widths[i] = next;
          // The dragged column is skipped so that it doesn't pay for its own change. With no other
          // flexible column the total width simply changes.
          if (auto j = last_flex(columns, i); j && *j < widths.size()) {
            widths[*j] = std::max(flex_floor(columns[*j]), widths[*j] - delta);
          }
          changed = true;
        }
      }
    }

    // The title cell, clear of the handles.
    const float left_inset = i == 0 ? 0.0f : kCellInset;
    const float right_inset = last ? 0.0f : kCellInset;
    const Rect cell_rect({std::min(x + left_inset, r), top}, {std::max(x, r - right_inset), bottom});
    const bool clickable = col.sortable && enabled;
    const Response cell =
        region.interact(cell_rect, table.with("hdr").with(i), clickable ? Sense::click_and_focus() : Sense::hover());
    WidgetInfo info;
    // Goes by sortable and not by clickable, so a disabled sortable title is still announced as a
    // button, only not enabled.
    info.role = col.sortable ? WidgetRole::Button : WidgetRole::Label;
    info.label = col.title;
    info.enabled = enabled;
    cell.widget_info(std::move(info));

    const bool active = sort.direction != SortDirection::None && sort.column == i;
    if (clickable && cell.clicked && !handle_dragged) {
      output.sort_request = SortRequest{i, active ? opposite(sort.direction) : SortDirection::Ascending};
    }

    const Rect column_rect({x, top}, {r, bottom});
    if (region.is_rect_visible(column_rect)) {
      const bool cell_hot = cell.hovered && !handle_hot;
      if (col.sortable && cell_hot && enabled) {
        painter.rect_filled(Rect({x + 2.0f, top + 2.0f}, {r - 2.0f, bottom - 2.0f}), CornerRadius::same(5),
                            theme.accent_soft.linear_multiply(0.55f));
        ctx.set_cursor(quillon::CursorShape::PointingHand);
      }
      const bool indicator = col.sortable && (active || cell_hot);
      const float iw = indicator ? kIndicatorRoom : 0.0f;
      const Color32 title_color = active ? theme.text : theme.text_muted;
      // A 100-point column with an indicator leaves 100 - 16 - 14 = 70 points for the title; very
      // narrow columns still get 8.
      auto title = ctx.fonts().layout(col.title, kTitleFont, title_color,
                                      TextWrap::elide(std::max(widths[i] - 16.0f - iw, 8.0f)));
      const float tw = title->size.x;
      float tx = x + 8.0f;
      if (col.align == TableAlign::Center) tx = (x + r) / 2.0f - (tw + iw) / 2.0f;
      if (col.align == TableAlign::Right) tx = std::max(x + 8.0f, r - 8.0f - iw - tw);
      painter.galley({tx, mid - title->size.y / 2.0f}, title, title_color);
      if (indicator) {
        // The icon is 12 wide, so its centre 8 past the title leaves a gap of 2, and the cap at r
        // - 7 ends it 1 point before the border.
        const float cx = std::min(tx + tw + 8.0f, r - 7.0f);
        const IconId icon = !active ? IconId::ArrowUpDown
                            : sort.direction == SortDirection::Ascending ? IconId::ChevronUp
                                                                         : IconId::ChevronDown;
        paint_icon(icon, painter, Rect({cx - 6.0f, mid - 6.0f}, {cx + 6.0f, mid + 6.0f}),
                   active ? theme.accent_text : theme.text_muted);
      }
      if (!last) {
        const float inset = handle_hot ? 4.0f : 7.0f;
        const Stroke stroke = handle_hot ? Stroke(2.0f, theme.accent) : Stroke(1.0f, theme.border.linear_multiply(0.65f));
        painter.line_segment({r, top + inset}, {r, bottom - inset}, stroke);
      }
    }
    x = r;
  }

  const Id key = column_widths_id(table);
  // A reset wins over a drag in the same frame. Removing the state matters as much as the new
  // widths: the next sync then finds nothing and uses the rules.
  if (reset) {
    widths = default_column_widths(columns, columns_width);
    ctx.memory().remove_temp<ColumnWidthState>(key);
  } else if (changed) {
    ctx.memory().insert_temp(key, ColumnWidthState{widths, columns_width});
  }
}

}  // namespace orvik
