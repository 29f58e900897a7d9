/*
 * Lays out report text, headings and tables as PDF content operators. LayoutState carries the
 * fonts, one operator list per page and a cursor that moves down from kContentTop as y decreases.
 * Drawing appends to the last page, and a new page resets the cursor, so the drawing functions
 * must be called in reading order after new_layout_state(). Table rows are wrapped first to learn
 * their height, then placed whole or split across pages.
 */
#include "pdf-core/report/layout.h"

#include <algorithm>
#include <cmath>

#include "pdf-core/report/report_text.h"

namespace quillon {

namespace {

ContentOp op(std::string name, std::vector<ContentOperand> operands = {}) {
  return ContentOp{std::move(name), std::move(operands)};
}

ContentOperand real(float v) { return ContentOperand(v); }
ContentOperand integer(std::int64_t v) { return ContentOperand(v); }

// Fetch this again after start_new_page(), which changes the last page and may move the lists in
// memory.
std::vector<ContentOp>& page(LayoutState& state) { return state.pages.back(); }

struct HeadingStyle {
  float size;
  float line_height;
  float space_before;
};

HeadingStyle heading_style(std::uint8_t level) {
  if (level == 1) return {17, 21, 7};
  if (level == 2) return {13.5f, 17, 5};
  return {11.5f, 15, 4};
}

struct WrappedRow {
  WrappedCells cells;
  std::size_t lines = 1;
  float height = 0;  // lines x pitch + bottom padding
};

WrappedRow wrap_row(const LayoutState& state, const std::vector<std::string>& row, const std::vector<float>& widths) {
  WrappedRow out;
  out.cells.reserve(widths.size());
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // A short row gets empty cells and cells beyond the last column are ignored, so there is one
    // cell per width.
    const std::u32string text = i < row.size() ? decode_report_utf8(row[i]) : std::u32string();
    const float max_width = std::max(widths[i] - 8.0f, 1.0f);
    auto lines = wrap_report_text(text, state.fonts, kTableFontSize, max_width);
    if (lines.empty()) lines.emplace_back();
    out.lines = std::max(out.lines, lines.size());
    out.cells.push_back(std::move(lines));
  }
  out.height = static_cast<float>(out.lines) * kTableLinePitch + kCellPadBottom;
  return out;
}

std::size_t available_lines(const LayoutState& state) {
  // A box needs its bottom padding once, so that is taken off before dividing. Room for 3.9 lines
  // gives 3; a negative result becomes 0 before the conversion to an unsigned type.
  const float lines = std::floor((state.cursor - kContentBottom - kCellPadBottom) / kTableLinePitch);
  return lines > 0 ? static_cast<std::size_t>(lines) : 0;
}

// Draws a row (or the header) from its first line on, in as many boxes as the
// pages need; a continuation page starts with the repeated header when there is one.
void draw_lines_in_boxes(LayoutState& state, const WrappedRow& row, const std::vector<float>& widths, bool is_header,
                         const WrappedRow* repeat_header) {
  std::size_t drawn = 0;
  while (true) {
    std::size_t available = available_lines(state);
    if (available == 0) {
      start_new_page(state);
      // The caller passes a header to repeat only if it fits on a page together with a one-line
      // row, which leaves room for a line here.
      if (!is_header && repeat_header != nullptr) {
        draw_table_row_lines(state, repeat_header->cells, widths, true, 0, repeat_header->lines);
        available = available_lines(state);
      } else {
        available = kTableLinesPerFreshPage;
      }
    }
    const std::size_t end = std::min(row.lines, drawn + available);
    draw_table_row_lines(state, row.cells, widths, is_header, drawn, end);
    if (end >= row.lines) break;
    drawn = end;
  }
}

}  // namespace

LayoutState new_layout_state(std::vector<ReportFont> fonts) {
  LayoutState state;
  state.fonts = std::move(fonts);
  state.pages.emplace_back();
  state.cursor = kContentTop;
  return state;
}

void start_new_page(LayoutState& state) {
  state.pages.emplace_back();
  state.cursor = kContentTop;
}

// Uses up the distance d as well as checking for it: the cursor moves down by d, on a new page
// too. Ending exactly on kContentBottom still fits.
void ensure_room(LayoutState& state, float d) {
  if (state.cursor - d < kContentBottom) start_new_page(state);
  state.cursor -= d;
}

// Draws one already wrapped line with its baseline at y, without moving the cursor or checking for
// the page end. The q and Q pair keeps colours and line width from affecting later drawing.
void draw_text_line(LayoutState& state, std::u32string_view line, TextStyle style, float x, float y, float size) {
  auto& ops = page(state);
  ops.push_back(op("q"));
  ops.push_back(op("rg", {integer(0), integer(0), integer(0)}));
  ops.push_back(op("RG", {integer(0), integer(0), integer(0)}));
  ops.push_back(op("w", {real(0.02f * size)}));
  ops.push_back(op("BT"));
  // Bold is simulated by stroking the outlines after filling them.
  ops.push_back(op("Tr", {integer(style == TextStyle::Bold ? 2 : 0)}));
  ops.push_back(op("Td", {real(x), real(y)}));
  // One Td serves all runs, because each Tj moves the text position to the end of what it shows.
  for (auto& run : encode_report_text(state.fonts, line)) {
    ops.push_back(op("Tf", {PdfName{std::string(run.resource_name)}, real(size)}));
    ops.push_back(op("Tj", {PdfHexString{std::move(run.bytes)}}));
  }
  ops.push_back(op("ET"));
  ops.push_back(op("Q"));
}

void draw_wrapped_text(LayoutState& state, std::u32string_view text, TextStyle style, float size, float line_height,
                       float space_after) {
  for (const auto& line : wrap_report_text(text, state.fonts, size, kContentWidth)) {
    // The check is made per line, so a long text can continue over several pages.
    if (state.cursor - line_height < kContentBottom) start_new_page(state);
    draw_text_line(state, line, style, kContentLeft, state.cursor - size, size);
    state.cursor -= line_height;
  }
  ensure_room(state, space_after);
}

void draw_report_heading(LayoutState& state, std::u32string_view text, std::uint8_t level) {
  const HeadingStyle style = heading_style(level);
  ensure_room(state, style.space_before);
  draw_wrapped_text(state, text, TextStyle::Bold, style.size, style.line_height, 4);
}

void draw_key_values(LayoutState& state, const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return;
  ensure_room(state, 2);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(pairs.size());
  for (const auto& [label, value] : pairs) rows.push_back({label, value});
  layout_table_rows(state, {}, rows, {0.32f, 0.68f});
}

void draw_report_table(LayoutState& state, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows) {
  // The longest row or header sets the column count, so no cell is lost: a header of 2 and a row
  // of 3 give three equal columns. The minimum of 1 prevents a division by zero.
  std::size_t columns = std::max<std::size_t>(header.size(), 1);
  for (const auto& row : rows) columns = std::max(columns, row.size());
  const std::vector<float> fractions(columns, 1.0f / static_cast<float>(columns));
  layout_table_rows(state, header, rows, fractions);
}

void layout_table_rows(LayoutState& state, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows, const std::vector<float>& fractions) {
  float total = 0;
  for (float f : fractions) total += f;
  // Prevents a division by zero when the fractions add up to 0. They need not add up to 1: {1, 3}
  // gives a quarter and three quarters of the width.
  total = std::max(total, 1.0f / 8388608.0f);
  std::vector<float> widths;
  widths.reserve(fractions.size());
  for (float f : fractions) widths.push_back(f / total * kContentWidth);

  ensure_room(state, 3);

  const float one_line_row = kTableLinePitch + kCellPadBottom;
  const float page_room = kContentTop - kContentBottom;
  WrappedRow head;
  float header_height = 0;
  bool repeatable = false;
  const bool has_header = !header.empty();
  if (has_header) {
    head = wrap_row(state, header, widths);
    header_height = head.height;
    // A header too tall to share a page with a one-line row is drawn once, since repeating it
    // would leave no room for rows.
    repeatable = header_height + one_line_row <= page_room;
    // Avoids leaving the header at the bottom of a page with no row line under it.
    if (repeatable && state.cursor - (header_height + one_line_row) < kContentBottom) start_new_page(state);
    draw_lines_in_boxes(state, head, widths, true, nullptr);
  }
  const WrappedRow* repeat = repeatable ? &head : nullptr;

  for (const auto& row : rows) {
    const WrappedRow wrapped = wrap_row(state, row, widths);
    const bool fits_here = state.cursor - kContentBottom >= wrapped.height;
    const bool fits_fresh_page = page_room - header_height >= wrapped.height;
    // A row that fits on a fresh page below the header moves there whole. A taller one starts here
    // and is split.
    if (!fits_here && fits_fresh_page) {
      start_new_page(state);
      if (repeat != nullptr) draw_table_row_lines(state, repeat->cells, widths, true, 0, repeat->lines);
    }
    draw_lines_in_boxes(state, wrapped, widths, false, repeat);
  }
  ensure_room(state, 7);
}

// Draws one box with the lines from first_line up to, but not including, end_line. The caller must
// have made room, as no page is started here.
void draw_table_row_lines(LayoutState& state, const WrappedCells& cells, const std::vector<float>& widths,
                          bool header, std::size_t first_line, std::size_t end_line) {
  const std::size_t n = end_line - first_line;
  const float height = static_cast<float>(n) * kTableLinePitch + kCellPadBottom;
  const float top = state.cursor;
  const float bottom = state.cursor - height;

  if (header) {
    auto& ops = page(state);
    ops.push_back(op("q"));
    ops.push_back(op("rg", {real(0.93f), real(0.95f), real(0.98f)}));
    ops.push_back(op("re", {real(kContentLeft), real(bottom), real(kContentWidth), real(height)}));
    ops.push_back(op("f"));
    ops.push_back(op("Q"));
  }
  stroke_row_outline(state, bottom, height);

  float x = kContentLeft;
  for (std::size_t column = 0; column < widths.size(); ++column) {
    if (column > 0) {
      auto& ops = page(state);
      ops.push_back(op("q"));
      ops.push_back(op("G", {real(0.82f)}));
      ops.push_back(op("w", {real(0.5f)}));
      ops.push_back(op("m", {real(x), real(bottom)}));
      ops.push_back(op("l", {real(x), real(top)}));
      ops.push_back(op("S"));
      ops.push_back(op("Q"));
    }
    if (column < cells.size()) {
      const auto& lines = cells[column];
      // A cell with fewer lines than the row stops early, and in a continued box it may stay
      // blank.
      const std::size_t last = std::min(end_line, lines.size());
      // The last of n baselines lies n pitches below the top, which leaves kCellPadBottom beneath
      // it.
      float baseline = top - kTableLinePitch;
      for (std::size_t k = first_line; k < last; ++k) {
        draw_text_line(state, lines[k], header ? TextStyle::Bold : TextStyle::Regular, x + kCellPadX, baseline,
                       kTableFontSize);
        baseline -= kTableLinePitch;
      }
    }
    x += widths[column];
  }
  // The next box starts at this edge, so neighbouring rows share a border.
  state.cursor = bottom;
}

void stroke_row_outline(LayoutState& state, float bottom, float height) {
  auto& ops = page(state);
  ops.push_back(op("q"));
  ops.push_back(op("G", {real(0.74f)}));
  ops.push_back(op("w", {real(0.5f)}));
  ops.push_back(op("re", {real(kContentLeft), real(bottom), real(kContentWidth), real(height)}));
  ops.push_back(op("S"));
  ops.push_back(op("Q"));
}

}  // namespace quillon
