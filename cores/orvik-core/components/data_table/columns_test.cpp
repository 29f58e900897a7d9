/*
 * Checks the width rules as plain functions, the remembered widths against a bare Memory, and the
 * drawn header through a TableBench driven by a simulated pointer. The header tests read their
 * results from title cell rects and logged shapes, so the fixture's helpers turn cell edges back
 * into column widths. Each pointer step is followed by a frame, because the header reads its input
 * while it is being drawn.
 */
#include "orvik-core/components/data_table/columns.h"

#include <gtest/gtest.h>

#include "orvik-core/components/data_table/table_test_support.h"

namespace orvik {
namespace {

using testing::TableBench;

// The bases add up to 300, which makes 300 the border between scaling down and sharing out. Both
// columns are sortable.
std::vector<TableColumn> fixed_and_flex() {
  return {TableColumn{"Name", TableColumnWidth::fixed(100.0f), true, TableAlign::Left},
          TableColumn{"Value", TableColumnWidth::flex(1.0f, 200.0f), true, TableAlign::Left}};
}

TEST(DefaultColumnWidths, ScaleBelowTheBasesAndShareTheRestByWeight) {
  struct Case {
    std::vector<TableColumn> columns;
    float available;
    std::vector<float> expected;
  };
  const TableColumn fixed10{"a", TableColumnWidth::fixed(10.0f)};
  const TableColumn fixed100{"b", TableColumnWidth::fixed(100.0f)};
  const TableColumn flex_w0{"c", TableColumnWidth::flex(0.0f, 50.0f)};
  const TableColumn flex_w1{"d", TableColumnWidth::flex(1.0f, 50.0f)};
  const TableColumn flex_w3{"e", TableColumnWidth::flex(3.0f, 50.0f)};
  // In the weighted case the bases add up to 200, so 400 points are spare and go out 1 to 3, as
  // 100 and 300. The empty list has a total of zero and must still give an empty result.
  const Case cases[] = {
      {fixed_and_flex(), 250.0f, {250.0f * 100.0f / 300.0f, 250.0f * 200.0f / 300.0f}},
      {fixed_and_flex(), 300.0f, {100.0f, 200.0f}},
      {fixed_and_flex(), 500.0f, {100.0f, 400.0f}},
      // Bases are at least 24; without weight nothing grows past the base.
      {{fixed10, flex_w0}, 400.0f, {24.0f, 50.0f}},
      {{fixed100, flex_w1, flex_w3}, 600.0f, {100.0f, 50.0f + 100.0f, 50.0f + 300.0f}},
      {{}, 300.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns.size() << " columns in " << c.available);
    const std::vector<float> got = default_column_widths(c.columns, c.available);
    // Must stop the test on a mismatch, since the loop below indexes the expected list by the size
    // of the result.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-3f) << "column " << i;
  }
  const std::vector<float> scaled = default_column_widths(fixed_and_flex(), 250.0f);
  EXPECT_NEAR(scaled[0], 83.3f, 0.05f);
  EXPECT_NEAR(scaled[1], 166.7f, 0.05f);
}

// The steps share one Memory and each may rewrite the stored state, so their order matters.
TEST(SyncColumnWidths, StoredWidthsAreRefittedOnlyPastHalfAPoint) {
  Memory memory;
  const Id table = Id::from_text("t");
  const auto columns = fixed_and_flex();

  // Nothing stored: the rule widths, and nothing is stored.
  EXPECT_EQ(sync_column_widths(memory, table, columns, 500.0f), (std::vector<float>{100.0f, 400.0f}));
  // If asking for widths stored them, a table would stop following its rules after its first
  // frame.
  EXPECT_FALSE(memory.get_temp<ColumnWidthState>(column_widths_id(table)));

  memory.insert_temp(column_widths_id(table), ColumnWidthState{{150.0f, 300.0f}, 450.0f});
  EXPECT_EQ(sync_column_widths(memory, table, columns, 450.4f), (std::vector<float>{150.0f, 300.0f}));
  // The fitted width stays at 450 and not 450.4, so later small changes are still measured from
  // the last real fit.
  EXPECT_EQ(memory.get_temp<ColumnWidthState>(column_widths_id(table))->available_width, 450.0f);

  // 50 more points go to the last flexible column.
  EXPECT_EQ(sync_column_widths(memory, table, columns, 500.0f), (std::vector<float>{150.0f, 350.0f}));
  // The next step measures from this 500: room for 100 is 400 less, 350 - 400 falls below zero,
  // and the minimum of 200 holds.
  EXPECT_EQ(memory.get_temp<ColumnWidthState>(column_widths_id(table))->available_width, 500.0f);

  // Shrinking stops at the column's minimum (at least 44).
  EXPECT_EQ(sync_column_widths(memory, table, columns, 100.0f), (std::vector<float>{150.0f, 200.0f}));

  // A stored state of another column count is ignored and left alone.
  const std::vector<TableColumn> three = {columns[0], columns[1], TableColumn{"x", TableColumnWidth::fixed(50.0f)}};
  // The three bases add up to exactly 350, so the rule widths are the bases themselves, unscaled.
  EXPECT_EQ(sync_column_widths(memory, table, three, 350.0f), default_column_widths(three, 350.0f));
  EXPECT_EQ(memory.get_temp<ColumnWidthState>(column_widths_id(table))->widths.size(), 2u);

  EXPECT_TRUE(sync_column_widths(memory, table, {}, 300.0f).empty());
}

// The first column has been dragged from 80 to 120. With no column to take the extra 100 points
// both widths stay, but the room on record must move to 400.
TEST(SyncColumnWidths, WithoutAFlexibleColumnOnlyTheFittedWidthChanges) {
  Memory memory;
  const Id table = Id::from_text("t");
  const std::vector<TableColumn> fixed = {TableColumn{"a", TableColumnWidth::fixed(80.0f)},
                                          TableColumn{"b", TableColumnWidth::fixed(90.0f)}};
  memory.insert_temp(column_widths_id(table), ColumnWidthState{{120.0f, 90.0f}, 300.0f});
  EXPECT_EQ(sync_column_widths(memory, table, fixed, 400.0f), (std::vector<float>{120.0f, 90.0f}));
  EXPECT_EQ(memory.get_temp<ColumnWidthState>(column_widths_id(table))->available_width, 400.0f);
}

// The table in an 800-wide window: the body is 798 wide (the frame's margin
// of 1 on each side), so Fixed(100) + Flex(1, 200) gives 100 and 698.
struct HeaderTest : ::testing::Test {
  TableBench t;
  // One frame has to be drawn before the helpers can ask for a title's rect.
  void SetUp() override {
    t.rows = 5;
    t.frame();
  }
  float border_x() const { return t.header_rect("Name")->max.x + 4.0f; }  // between the handles' halves
  float header_y() const { return t.header_rect("Name")->center().y; }

  // Moves the border by dx from wherever it is now, so drags can follow one another. The start is
  // read again after the press, which gives the same point because nothing has moved yet.
  void drag_border(float dx) {
    t.h.move_pointer({border_x(), header_y()});
    t.frame();
    t.h.press();
    t.frame();
    t.h.move_pointer({border_x() + dx, header_y()});
    t.frame();
    t.h.release();
    t.frame();
  }
  // The first column's cell is inset only on the right and the last one's only on the left, so one
  // 4 restores the full width of either. A column between them would need 8.
  float name_width() const { return t.header_rect("Name")->width() + 4.0f; }
  float value_width() const { return t.header_rect("Value")->width() + 4.0f; }
};

TEST_F(HeaderTest, RuleWidthsFillTheBody) {
  EXPECT_FLOAT_EQ(name_width(), 100.0f);
  EXPECT_FLOAT_EQ(value_width(), 698.0f);
  // The first cell starts at its column's left edge; later ones 4 to the right of their border.
  EXPECT_FLOAT_EQ(t.header_rect("Name")->min.x, t.region_rect.min.x + 1.0f);
  EXPECT_FLOAT_EQ(t.header_rect("Value")->min.x, t.region_rect.min.x + 1.0f + 104.0f);
}

// The drags build on each other. 100 + 60 takes 60 from 698; going down to 44 hands back 116, and
// 638 + 116 is 754; going up to 960 asks for 916, more than the flexible column has above its
// minimum of 200.
TEST_F(HeaderTest, DraggingABorderClampsTheColumnAndGivesTheDifferenceToTheFlexibleOne) {
  drag_border(60.0f);
  EXPECT_FLOAT_EQ(name_width(), 160.0f);
  EXPECT_FLOAT_EQ(value_width(), 638.0f);
  EXPECT_FALSE(t.out.sort_request);  // releasing a drag asks for no sort

  drag_border(-2000.0f);
  EXPECT_FLOAT_EQ(name_width(), 44.0f);
  EXPECT_FLOAT_EQ(value_width(), 754.0f);
  EXPECT_FALSE(t.out.sort_request);

  drag_border(2000.0f);
  EXPECT_FLOAT_EQ(name_width(), 960.0f);
  EXPECT_FLOAT_EQ(value_width(), 200.0f);  // never below its minimum
}

TEST_F(HeaderTest, DoubleClickOnABorderRestoresTheRuleWidthsAtOnce) {
  drag_border(60.0f);
  ASSERT_FLOAT_EQ(name_width(), 160.0f);
  // Proves that there is something to forget, without which the check after the double click would
  // pass for no reason.
  ASSERT_TRUE(t.h.ctx().memory().get_temp<ColumnWidthState>(column_widths_id(t.id)));
  const Vec2 border{border_x(), header_y()};
  t.h.move_pointer(border);
  t.frame();
  t.h.press();
  t.frame();
  t.h.release();
  t.frame();
  t.h.press();
  t.frame();
  t.h.release();
  t.frame();  // the frame of the double click forgets the stored widths
  EXPECT_FALSE(t.h.ctx().memory().get_temp<ColumnWidthState>(column_widths_id(t.id)));
  // The double-click frame has already placed its cells at the old widths when it resets them, so
  // the title rects show the rule widths one frame later.
  t.frame();
  EXPECT_FLOAT_EQ(name_width(), 100.0f);
  EXPECT_FLOAT_EQ(value_width(), 698.0f);
  EXPECT_FALSE(t.out.sort_request);
}

// The body shrinks from 798 to 598, and the flexible column bears all of it: 638 - 200 = 438. The
// dragged column keeps its 160.
TEST_F(HeaderTest, StoredWidthsFollowTheWindowThroughTheFlexibleColumn) {
  drag_border(60.0f);
  t.h.frame([&](Ui& ui) {
    testing::with_theme(ui, t.theme, [&](Ui& u) {
      u.set_max_width(600.0f);
      show_data_table(u, t.table, t.rows, nullptr);
    });
  });
  EXPECT_FLOAT_EQ(name_width(), 160.0f);
  EXPECT_FLOAT_EQ(value_width(), 438.0f);
}

TEST_F(HeaderTest, ClicksAskForASort) {
  struct Case {
    TableSort sort;
    const char* clicked;
    std::optional<SortRequest> expected;
  };
  // The last case names the clicked column but has no direction, so the column doesn't count as
  // sorted and the request starts at ascending.
  const Case cases[] = {
      {{0, SortDirection::Ascending}, "Name", SortRequest{0, SortDirection::Descending}},
      {{0, SortDirection::Descending}, "Name", SortRequest{0, SortDirection::Ascending}},
      {{0, SortDirection::Descending}, "Value", SortRequest{1, SortDirection::Ascending}},
      {{1, SortDirection::None}, "Value", SortRequest{1, SortDirection::Ascending}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    // A new bench for each case keeps pointer position and stored state from carrying over.
    TableBench b;
    b.rows = 3;
    b.table.sort = c.sort;
    b.frame();
    const Vec2 at = b.header_rect(c.clicked)->center();
    b.h.move_pointer(at);
    b.frame();
    b.h.press();
    b.frame();
    b.h.release();
    b.frame();
    // The request belongs to the frame of the release; the output starts empty on each frame.
    EXPECT_EQ(b.out.sort_request, c.expected);
  }

  // A column that is not sortable sends nothing and shows no hover fill.
  TableBench b;
  b.rows = 3;
  b.table.columns[1].sortable = false;
  b.frame();
  const Rect value = *b.header_rect("Value");
  b.h.move_pointer(value.center());
  b.frame();
  for (const RectShape& r : testing::fills_in(b.h.last(), value)) EXPECT_NE(r.fill, b.theme.accent_soft.linear_multiply(0.55f));
  b.h.press();
  b.frame();
  b.h.release();
  b.frame();
  EXPECT_FALSE(b.out.sort_request);
}

TEST_F(HeaderTest, IndicatorsAndHoverFill) {
  // Sorted column: its indicator in accent_text and its title in text.
  TableBench b;
  b.rows = 3;
  b.table.sort = {0, SortDirection::Descending};
  b.frame();
  auto title = testing::text_shape(b.h.last(), "Name");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->color, b.theme.text);
  EXPECT_EQ(testing::text_shape(b.h.last(), "Value")->color, b.theme.text_muted);
  const Rect name = *b.header_rect("Name");
  // Covers the cell from the end of the title onwards, so that a path found there can be told from
  // the title itself.
  const Rect indicator({title->pos.x + title->galley->size.x, name.min.y}, {name.max.x, name.max.y});
  bool accent_icon = false;
  for (const auto& p : testing::shapes_in<PathShape>(b.h.last(), indicator)) accent_icon |= p.stroke.color == b.theme.accent_text;
  EXPECT_TRUE(accent_icon);

  // Hovering the other sortable column fills it with accent_soft at 0.55.
  const Rect value = *b.header_rect("Value");
  b.h.move_pointer(value.center());
  b.frame();
  bool hover_fill = false;
  for (const RectShape& r : testing::fills_in(b.h.last(), value)) hover_fill |= r.fill == b.theme.accent_soft.linear_multiply(0.55f);
  EXPECT_TRUE(hover_fill);
  // ... and shows the sort hint in text_muted after its title.
  auto value_title = testing::text_shape(b.h.last(), "Value");
  const Rect hint({value_title->pos.x + value_title->galley->size.x, value.min.y}, value.max);
  bool muted_icon = false;
  for (const auto& p : testing::shapes_in<PathShape>(b.h.last(), hint)) muted_icon |= p.stroke.color == b.theme.text_muted;
  EXPECT_TRUE(muted_icon);
  // The hand also shows that the pointer is clear of the resize handle, which would ask for the
  // horizontal resize cursor.
  EXPECT_EQ(b.h.last().output.cursor, quillon::CursorShape::PointingHand);
}

TEST_F(HeaderTest, LongTitlesAreCutAndLeaveRoomForTheIndicator) {
  TableBench b;
  b.rows = 1;
  b.table.columns[0].title = std::string(60, 'W');
  b.table.sort = {0, SortDirection::Ascending};
  b.frame();
  const TextShape* cut = nullptr;
  // Looks for the full title in the galley's source, since the text as drawn has been cut short.
  for (const LoggedShape& s : b.h.last().shapes) {
    if (const TextShape* t = std::get_if<TextShape>(&s.shape); t && t->galley->source == b.table.columns[0].title) cut = t;
  }
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->galley->elided);
  // The column is 100 wide; 16 go to the padding and 14 to the indicator, which leaves 70 for the
  // title.
  EXPECT_LE(cut->galley->size.x, 100.0f - 16.0f - 14.0f);
}

}  // namespace
}  // namespace orvik
