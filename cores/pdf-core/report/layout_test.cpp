/*
 * Checks layouts by reading them back: a test draws into the fixture's LayoutState, the pages are
 * encoded and parsed into operators, and helpers turn those into text lines, boxes and column
 * lines whose coordinates are compared. Drawing calls share the state's cursor, so what is drawn
 * first decides where the next thing lands, and tests near a page end set it by hand. Expected
 * numbers follow from a top of 794, a bottom of 48 and table rows of 12.5 per line plus 8.
 */
#include "pdf-core/report/layout.h"

#include <gtest/gtest.h>

#include "pdf-core/report/pdf_test_support.h"
#include "pdf-core/report/report_text.h"

namespace quillon {
namespace {

using testing::column_lines;
using testing::parse_layout;
using testing::ParsedPage;
using testing::rects;
using testing::text_lines;

// No newline follows the last line, so the text splits into exactly count lines.
std::string numbered_lines(int count, const char* prefix = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += '\n';
    text += prefix + std::to_string(i);
  }
  return text;
}

class LayoutTest : public ::testing::Test {
 protected:
  // Only printable ASCII is prepared, which covers the text these tests draw. A failed assertion
  // here is fatal, so the test body doesn't run without fonts.
  void SetUp() override {
    ReportCharSet set;
    for (char32_t c = 0x20; c < 0x7F; ++c) set.insert(c);
    auto fonts = prepare_report_fonts(set);
    ASSERT_TRUE(fonts.ok());
    fonts_ = fonts.value();
    state_ = new_layout_state(fonts_);
  }
  std::vector<ParsedPage> pages() const { return parse_layout(state_); }
  std::vector<testing::TextLine> lines(std::size_t page) const { return text_lines(pages().at(page), fonts_); }

  // Kept beside the state so that a test can rebuild state_ halfway, and because text_lines needs
  // the fonts to decode glyph codes.
  std::vector<ReportFont> fonts_;
  LayoutState state_;
};

TEST_F(LayoutTest, TextLineOperators) {
  draw_text_line(state_, U"Ab", TextStyle::Bold, 48, 774, 20);
  draw_text_line(state_, U"", TextStyle::Regular, 48, 700, 10.5f);
  const ParsedPage page = pages().at(0);
  std::vector<std::string> names;
  for (const auto& op : page) names.push_back(op.op);
  // The empty line still produces a complete text object, but no font choice and no string, so its
  // operators start at index 11 and are two fewer.
  EXPECT_EQ(names, (std::vector<std::string>{"q", "rg", "RG", "w", "BT", "Tr", "Td", "Tf", "Tj", "ET", "Q",
                                             "q", "rg", "RG", "w", "BT", "Tr", "Td", "ET", "Q"}));
  EXPECT_DOUBLE_EQ(page[3].num(0), 0.4);  // 0.02 x size
  EXPECT_EQ(page[5].num(0), 2);
  EXPECT_EQ(page[7].operands[0].getName(), "/Latin");
  EXPECT_DOUBLE_EQ(page[7].num(1), 20);
  EXPECT_DOUBLE_EQ(page[14].num(0), 0.21);
  EXPECT_EQ(page[16].num(0), 0);
}

TEST_F(LayoutTest, ParagraphFills53LinesThenContinuesOnTheNextPage) {
  // The column is 794 - 48 = 746 high, and 746 / 14 leaves room for 53 lines. The first baseline
  // is 794 - 10.5 = 783.5 and the last is 52 x 14 lower, at 55.5.
  draw_wrapped_text(state_, decode_report_utf8(numbered_lines(54)), TextStyle::Regular, 10.5f, 14, 6);
  ASSERT_EQ(state_.pages.size(), 2u);
  const auto first = lines(0);
  ASSERT_EQ(first.size(), 53u);
  EXPECT_DOUBLE_EQ(first.front().y, 783.5);
  EXPECT_DOUBLE_EQ(first.back().y, 55.5);
  EXPECT_DOUBLE_EQ(first.front().x, 48);
  const auto second = lines(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].text, U"line 54");
  EXPECT_DOUBLE_EQ(second[0].y, 783.5);
  EXPECT_FALSE(second[0].bold);
}

TEST_F(LayoutTest, HeadingNearThePageEnd) {
  // The space before fits, the first line does not: the space stays behind.
  state_.cursor = 60;
  // 60 - 7 = 53 is still above 48, but the heading line needs more than the 5 left. On the new
  // page the baseline is 794 - 17 = 777.
  draw_report_heading(state_, U"Heading", 1);
  ASSERT_EQ(state_.pages.size(), 2u);
  EXPECT_TRUE(lines(0).empty());
  ASSERT_EQ(lines(1).size(), 1u);
  EXPECT_DOUBLE_EQ(lines(1)[0].y, 777);
  EXPECT_TRUE(lines(1)[0].bold);
  EXPECT_DOUBLE_EQ(lines(1)[0].size, 17);

  // Not even the space fits: the new page begins with it.
  state_ = new_layout_state(fonts_);
  // 50 - 7 = 43 is below the limit, so the page breaks first and the baseline is 794 - 7 - 17 =
  // 770.
  state_.cursor = 50;
  draw_report_heading(state_, U"Heading", 1);
  ASSERT_EQ(state_.pages.size(), 2u);
  EXPECT_DOUBLE_EQ(lines(1).at(0).y, 770);
}

TEST_F(LayoutTest, HeadingLevels) {
  struct Case {
    std::uint8_t level;
    double size;
    double baseline;  // from a fresh page: top - space before - size
  };
  for (const Case& c : {Case{1, 17, 794 - 7 - 17}, Case{2, 13.5, 794 - 5 - 13.5}, Case{3, 11.5, 794 - 4 - 11.5},
                        Case{6, 11.5, 794 - 4 - 11.5}}) {
    // A fresh state puts each heading at the top of page 0; otherwise lines(0) would also hold the
    // earlier ones.
    state_ = new_layout_state(fonts_);
    draw_report_heading(state_, U"H", c.level);
    const auto l = lines(0);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_DOUBLE_EQ(l[0].size, c.size);
    EXPECT_DOUBLE_EQ(l[0].y, c.baseline);
  }
}

TEST_F(LayoutTest, TableThatCannotShowHeaderAndOneLineStartsOnANewPage) {
  // 92 - 3 - (20.5 + 20.5) = 48: header and one row line just fit.
  state_.cursor = 92;
  draw_report_table(state_, {"A", "B"}, {{"1", "2"}});
  ASSERT_FALSE(rects(pages()[0]).empty());
  EXPECT_DOUBLE_EQ(rects(pages()[0])[0].y + rects(pages()[0])[0].h, 89);

  state_ = new_layout_state(fonts_);
  // One point less leaves 91 - 3 - 41 = 47, so the whole table moves. At the top of the new page
  // the gap of 3 is dropped.
  state_.cursor = 91;
  draw_report_table(state_, {"A", "B"}, {{"1", "2"}});
  ASSERT_EQ(state_.pages.size(), 2u);
  EXPECT_TRUE(pages()[0].empty());
  const auto boxes = rects(pages()[1]);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(boxes[0].filled);
  EXPECT_DOUBLE_EQ(boxes[0].y + boxes[0].h, 794);
  EXPECT_DOUBLE_EQ(boxes[0].h, 20.5);
}

TEST_F(LayoutTest, RowLongerThanAPageIsSplitBelowRepeatedHeaders) {
  // Below the header 770.5 - 48 = 722.5 is free; minus 8 of padding, that holds 57 whole lines of
  // 12.5.
  draw_report_table(state_, {"Name", "Value"}, {{numbered_lines(70, "r"), "x"}});
  const auto p = pages();
  ASSERT_EQ(p.size(), 2u);

  // Page 1: header (791 -> 770.5), then 57 lines of the row.
  auto boxes = rects(p[0]);
  ASSERT_EQ(boxes.size(), 3u);  // header fill, header outline, row outline
  EXPECT_TRUE(boxes[0].filled);
  EXPECT_DOUBLE_EQ(boxes[0].y + boxes[0].h, 791);
  EXPECT_DOUBLE_EQ(boxes[2].h, 57 * 12.5 + 8);
  EXPECT_EQ(column_lines(p[0]).size(), 2u);  // one per box
  auto text = text_lines(p[0], fonts_);
  EXPECT_EQ(text.size(), 2u + 57u + 1u);  // header cells, row lines, the second cell
  EXPECT_TRUE(text[0].bold);
  EXPECT_FALSE(text[2].bold);
  EXPECT_EQ(text.back().text, U"x");

  // Page 2: the header again at the top, then the remaining 13 lines.
  boxes = rects(p[1]);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0].filled);
  EXPECT_DOUBLE_EQ(boxes[0].y + boxes[0].h, 794);
  EXPECT_DOUBLE_EQ(boxes[2].y + boxes[2].h, 773.5);
  EXPECT_DOUBLE_EQ(boxes[2].h, 13 * 12.5 + 8);
  text = text_lines(p[1], fonts_);
  // The second cell ran out on page 1 and adds no line here, not even an empty one.
  ASSERT_EQ(text.size(), 2u + 13u);
  EXPECT_EQ(text[0].text, U"Name");
  EXPECT_EQ(text[2].text, U"r58");
  EXPECT_EQ(text.back().text, U"r70");
}

TEST_F(LayoutTest, RowWithoutHeaderTakesAtMost59LinesPerPage) {
  draw_report_table(state_, {}, {{numbered_lines(130, "r")}});
  const auto p = pages();
  ASSERT_EQ(p.size(), 3u);
  // Page 1 starts at 791 because of the gap above the table: (743 - 8) / 12.5 gives 58 lines. A
  // fresh page has (746 - 8) / 12.5, so 59, and 130 - 58 - 59 = 13 remain.
  const std::size_t expected[] = {58, 59, 13};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto boxes = rects(p[i]);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].filled);
    EXPECT_DOUBLE_EQ(boxes[0].h, static_cast<double>(expected[i]) * 12.5 + 8);
    EXPECT_EQ(text_lines(p[i], fonts_).size(), expected[i]);
  }
  EXPECT_DOUBLE_EQ(rects(p[1])[0].y + rects(p[1])[0].h, 794);
}

TEST_F(LayoutTest, RowThatFitsAFreshPageMovesWholeBelowTheRepeatedHeader) {
  state_.cursor = 200;
  // After the header and the first row the cursor is at 156, which leaves 108, but the ten-line
  // row needs 133. It fits a fresh page under a header, so it isn't split.
  draw_report_table(state_, {"H"}, {{"one"}, {numbered_lines(10, "r")}});
  const auto p = pages();
  ASSERT_EQ(p.size(), 2u);
  // Page 1: header (197 -> 176.5) and the one-line row only.
  EXPECT_EQ(text_lines(p[0], fonts_).size(), 2u);
  const auto boxes = rects(p[1]);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0].filled);
  EXPECT_DOUBLE_EQ(boxes[0].y + boxes[0].h, 794);
  EXPECT_DOUBLE_EQ(boxes[2].y, 773.5 - (10 * 12.5 + 8));
  const auto text = text_lines(p[1], fonts_);
  ASSERT_EQ(text.size(), 11u);
  EXPECT_DOUBLE_EQ(text[1].y, 773.5 - 12.5);
  EXPECT_DOUBLE_EQ(text[1].x, 52);
  // The cursor ends 7 below the table.
  EXPECT_FLOAT_EQ(state_.cursor, static_cast<float>(773.5 - 133 - 7));
}

TEST_F(LayoutTest, MissingCellsAreEmptyButKeepTheirColumnLines) {
  draw_report_table(state_, {"A", "B", "C"}, {{"only"}});
  const auto p = pages().at(0);
  const auto v = column_lines(p);
  ASSERT_EQ(v.size(), 4u);  // two per box: header and row
  // The first two lines belong to the header box, so the row's start at index 2. The tolerance
  // covers column widths computed in float.
  EXPECT_NEAR(v[2].x, 48 + 499.0 / 3, 1e-3);
  EXPECT_NEAR(v[3].x, 48 + 2 * 499.0 / 3, 1e-3);
  EXPECT_DOUBLE_EQ(v[2].y1 - v[2].y0, 20.5);
  // Every cell has at least one (here empty) line.
  const auto text = text_lines(p, fonts_);
  ASSERT_EQ(text.size(), 6u);
  EXPECT_EQ(text[3].text, U"only");
  EXPECT_EQ(text[4].text, U"");
  EXPECT_EQ(text[5].text, U"");
}

TEST_F(LayoutTest, ColumnsFollowTheWidestRow) {
  draw_report_table(state_, {"A"}, {{"1", "2", "3", "4"}});
  const auto v = column_lines(pages().at(0));
  // Four columns have three inner lines, drawn in both the header box and the row box.
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[0].x, 48 + 499.0 / 4, 1e-3);
}

TEST_F(LayoutTest, KeyValuesAreATwoColumnTableInRegularWeight) {
  draw_key_values(state_, {});
  EXPECT_TRUE(pages().at(0).empty());
  EXPECT_FLOAT_EQ(state_.cursor, 794);

  draw_key_values(state_, {{"Session", "lab-1"}, {"Packets", "12"}});
  const auto p = pages().at(0);
  for (const auto& box : rects(p)) EXPECT_FALSE(box.filled);
  const auto v = column_lines(p);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0].x, 48 + 0.32 * 499, 1e-3);
  const auto text = text_lines(p, fonts_);
  ASSERT_EQ(text.size(), 4u);
  for (const auto& line : text) {
    EXPECT_FALSE(line.bold);
    EXPECT_DOUBLE_EQ(line.size, 8.5);
  }
  EXPECT_EQ(text[0].text, U"Session");
  EXPECT_DOUBLE_EQ(text[0].x, 52);
  // The list adds 2 above the table's own gap of 3; the first baseline is 12.5 below the top of
  // the box.
  EXPECT_DOUBLE_EQ(text[0].y, 794 - 2 - 3 - 12.5);
  EXPECT_NEAR(text[1].x, 48 + 0.32 * 499 + 4, 1e-3);
}

TEST_F(LayoutTest, TableCellsWrapToTheColumnWidth) {
  // One word without spaces, so it has to be broken inside the word. The limit is half of 499
  // minus 4 of padding on both sides, 241.5.
  const std::string long_text(200, 'm');
  draw_report_table(state_, {"A", "B"}, {{long_text, "b"}});
  const auto text = text_lines(pages().at(0), fonts_);
  float widest = 0;
  for (const auto& line : text) {
    float w = 0;
    for (char32_t c : line.text) w += report_char_width(fonts_, c, 8.5f);
    widest = std::max(widest, w);
  }
  EXPECT_LE(widest, 499.0f / 2 - 8);
  EXPECT_GT(text.size(), 4u);
}

}  // namespace
}  // namespace quillon
