#pragma once
// Lays a report out on A4 pages: one column of wrapped text, headings,
// key/value blocks and ruled tables with automatic page breaks. Each page is
// a list of content operations; nothing here touches the PDF object model.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-core/report/content_ops.h"
#include "pdf-core/report/font.h"

namespace quillon {

// Page geometry in points, y upwards from the bottom edge.
inline constexpr float kPageWidth = 595;
inline constexpr float kPageHeight = 842;
inline constexpr float kContentLeft = 48;
inline constexpr float kContentWidth = 499;
inline constexpr float kContentTop = 794;
inline constexpr float kContentBottom = 48;
inline constexpr float kTableLinePitch = 12.5f;
inline constexpr float kTableFontSize = 8.5f;
inline constexpr float kCellPadX = 4;
inline constexpr float kCellPadBottom = 8;
inline constexpr int kTableLinesPerFreshPage = 59;

enum class TextStyle : std::uint8_t { Regular, Bold };

struct LayoutState {
  std::vector<std::vector<ContentOp>> pages;
  std::vector<ReportFont> fonts;
  float cursor = kContentTop;  // top of the free space on the last page
};

LayoutState new_layout_state(std::vector<ReportFont> fonts);
void start_new_page(LayoutState& state);
// Starts a new page when d does not fit above the bottom limit, then lowers the cursor by d.
void ensure_room(LayoutState& state, float d);

void draw_text_line(LayoutState& state, std::u32string_view line, TextStyle style, float x, float y, float size);
void draw_wrapped_text(LayoutState& state, std::u32string_view text, TextStyle style, float size, float line_height,
                       float space_after);
void draw_report_heading(LayoutState& state, std::u32string_view text, std::uint8_t level);
void draw_key_values(LayoutState& state, const std::vector<std::pair<std::string, std::string>>& pairs);
void draw_report_table(LayoutState& state, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows);
void layout_table_rows(LayoutState& state, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows, const std::vector<float>& fractions);

using WrappedCells = std::vector<std::vector<std::u32string>>;  // per column, its lines

void draw_table_row_lines(LayoutState& state, const WrappedCells& cells, const std::vector<float>& widths,
                          bool header, std::size_t first_line, std::size_t end_line);
void stroke_row_outline(LayoutState& state, float bottom, float height);

}  // namespace quillon
