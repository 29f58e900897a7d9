#include "orvik-core/components/data_table/data_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvik-core/components/data_table/table_test_support.h"

namespace orvik {
namespace {

using testing::TableBench;

TEST(VisibleRowRange, RowsInViewPlusOneMovedBackAtTheEnd) {
  struct Case {
    double top, bottom;
    float stride;
    size_t rows;
    std::pair<size_t, size_t> expected;
  };
  const Case cases[] = {
      {0.0, 320.0, 28.0f, 1000000, {0, 13}},
      {28.0 * 500000 + 10.0, 28.0 * 500000 + 330.0, 28.0f, 1000000, {500000, 500000 + 13}},
      // At the end the range keeps its length.
      {28.0 * 990 - 320.0, 28.0 * 990, 28.0f, 990, {990 - 13, 990}},
      {0.0, 320.0, 28.0f, 5, {0, 5}},
      {0.0, 0.0, 28.0f, 0, {0, 0}},
      {0.0, 320.0, 0.0f, 10, {0, 0}},
      {std::nan(""), 100.0, 28.0f, 10, {0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.top << ".." << c.bottom << " of " << c.rows);
    EXPECT_EQ(visible_row_range(c.top, c.bottom, c.stride, c.rows), c.expected);
  }
}

TEST(TableRowHeight, UnusableHeightsFallBackToTheDensity) {
  for (float bad : {0.0f, -5.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(table_row_height(bad, true), 34.0f) << bad;
    EXPECT_EQ(table_row_height(bad, false), 28.0f) << bad;
  }
  EXPECT_EQ(table_row_height(std::nullopt, true), 34.0f);
  EXPECT_EQ(table_row_height(24.0f, true), 24.0f);

  TableBench t;
  t.rows = 3;
  t.table.row_height = 0.0f;
  t.frame();
  ASSERT_TRUE(t.row_rect(0));
  EXPECT_EQ(t.row_rect(0)->height(), 34.0f);
  EXPECT_EQ(t.out.end_visible_row, 3u);
}

TEST(DataTableRows, OnlyTheRowsInViewAreAskedFor) {
  TableBench t;
  t.rows = 1000000;
  t.table.row_height = 28.0f;
  t.frame();
  EXPECT_EQ(t.out.first_visible_row, 0u);
  EXPECT_EQ(t.out.end_visible_row, 13u);  // 320 / 28 → 12 rows touched, plus one
  EXPECT_EQ(t.asked.size(), 13u);

  // Scroll far down with the wheel over the rows.
  t.h.move_pointer(t.row_rect(3)->center());
  t.wheel(-20000.0f);  // 800000 points
  t.frame();
  t.frame();
  EXPECT_EQ(t.out.first_visible_row, static_cast<size_t>(800000 / 28));
  EXPECT_EQ(t.asked.front(), t.out.first_visible_row);
  EXPECT_EQ(t.asked.size(), t.out.end_visible_row - t.out.first_visible_row);
  EXPECT_LE(t.asked.size(), 14u);
  // Rows keep their place on screen at this depth: row i sits at i × 28 minus the offset.
  const Rect first = *t.row_rect(t.out.first_visible_row);
  const Rect next = *t.row_rect(t.out.first_visible_row + 1);
  EXPECT_FLOAT_EQ(next.min.y - first.min.y, 28.0f);
  // Nothing is painted for a row outside the range.
  EXPECT_FALSE(t.row_rect(0));
}

TEST(DataTableRows, WantsMoreRowsNearTheLastLoadedRow) {
  TableBench t;
  t.rows = 200;
  t.table.row_height = 28.0f;
  t.table.total_rows = 1000;
  t.frame();
  EXPECT_FALSE(t.out.wants_more_rows);  // 13 + 120 < 200
  t.h.move_pointer(t.row_rect(2)->center());
  t.wheel(-2.0f * 28.0f * 70.0f / kWheelStepPoints);  // 70 rows down: end 83, + 120 ≥ 200
  t.frame();
  t.frame();
  EXPECT_GE(t.out.end_visible_row + 120, 200u);
  EXPECT_TRUE(t.out.wants_more_rows);

  t.table.total_rows.reset();
  t.frame();
  EXPECT_FALSE(t.out.wants_more_rows);
  t.table.total_rows = 150;  // fewer than loaded: nothing more exists
  t.frame();
  EXPECT_FALSE(t.out.wants_more_rows);
}

struct FollowTest : ::testing::Test {
  TableBench t;
  void SetUp() override {
    t.table.auto_follow = true;
    t.table.row_height = 28.0f;
    t.rows = 20;  // 560 points of rows in a 320-point area
    t.frame();
    t.frame();
  }
  std::optional<AutoFollowState> state() {
    std::optional<AutoFollowState> s;
    t.h.frame([&](Ui& ui) {
      testing::with_theme(ui, t.theme, [&](Ui& u) {
        s = u.ctx().memory().get_temp<AutoFollowState>(auto_follow_id(table_id(u, t.table.id)));
      });
    });
    return s;
  }
  void over_rows() { t.h.move_pointer(t.row_rect(t.out.end_visible_row - 2)->center()); }
};

TEST_F(FollowTest, StaysAtTheEndAsRowsArrive) {
  EXPECT_EQ(t.out.end_visible_row, 20u);
  for (size_t n : {25u, 40u, 41u, 400u}) {
    t.rows = n;
    t.frame();
    EXPECT_EQ(t.out.end_visible_row, n);
    EXPECT_EQ(t.asked.back(), n - 1);
  }
}

TEST_F(FollowTest, OneNotchUpStopsFollowingAndComingBackResumes) {
  over_rows();
  t.frame();
  t.wheel(1.0f);
  t.frame();
  EXPECT_FALSE(state()->following);
  t.rows = 30;
  t.frame();
  t.frame();
  EXPECT_LT(t.out.end_visible_row, 30u);  // new rows do not pull the view down

  // Back down to within 1.5 rows of the end.
  t.wheel(-20.0f);
  t.frame();
  EXPECT_TRUE(state()->following);
  t.rows = 45;
  t.frame();
  EXPECT_EQ(t.out.end_visible_row, 45u);
}

TEST_F(FollowTest, SmallUpwardScrollingDoesNotMoveAFollowingTable) {
  over_rows();
  t.frame();
  const size_t first = t.out.first_visible_row;
  t.wheel(0.3f);
  t.frame();
  t.frame();
  EXPECT_TRUE(state()->following);
  EXPECT_EQ(t.out.first_visible_row, first);
  EXPECT_EQ(t.out.end_visible_row, 20u);
}

TEST_F(FollowTest, ATableWhoseRowsFitFollowsAndAnEmptyOneStartsOver) {
  t.rows = 3;
  t.frame();
  EXPECT_TRUE(state()->following);
  // Even after the user scrolled away on a long table.
  t.rows = 20;
  t.frame();
  over_rows();
  t.frame();
  t.wheel(3.0f);
  t.frame();
  ASSERT_FALSE(state()->following);
  t.rows = 0;
  t.frame();
  EXPECT_TRUE(state()->following);
  t.rows = 60;
  t.frame();
  EXPECT_EQ(t.out.end_visible_row, 60u);  // the first non-empty frame starts at the last row
}

TEST_F(FollowTest, DraggingTheBarAwayFromTheEndStopsFollowingAndBackResumes) {
  t.table.always_show_scrollbar = true;
  t.rows = 40;
  t.frame();
  t.frame();
  ASSERT_EQ(t.out.end_visible_row, 40u);
  const float bottom = t.row_rect(39)->max.y;
  const float bar_x = t.region_rect.min.x + 800.0f - 1.0f - 2.0f - 4.0f;
  t.h.move_pointer({bar_x, bottom - 20.0f});
  t.frame();
  t.h.press();
  t.frame();
  t.h.move_pointer({bar_x, bottom - 170.0f});
  t.frame();
  t.frame();
  EXPECT_FALSE(state()->following);
  t.rows = 45;  // rows arriving while the bar is held away from the end do not pull it down
  t.frame();
  EXPECT_LT(t.out.end_visible_row, 40u);
  t.h.move_pointer({bar_x, bottom + 50.0f});
  t.frame();
  t.frame();
  EXPECT_TRUE(state()->following);
  t.h.release();
  t.frame();
  t.rows = 50;
  t.frame();
  EXPECT_EQ(t.out.end_visible_row, 50u);
}

TEST_F(FollowTest, WithoutAutoFollowTheTableStaysWhereItIs) {
  TableBench b;
  b.table.row_height = 28.0f;
  b.rows = 20;
  b.frame();
  b.rows = 200;
  b.frame();
  EXPECT_EQ(b.out.first_visible_row, 0u);
}

struct SelectionTest : ::testing::Test {
  TableBench t;
  void SetUp() override {
    t.rows = 10;
    t.frame();
  }
  void click_row(size_t i) {
    t.h.move_pointer(t.row_rect(i)->center());
    t.frame();
    t.h.press();
    t.frame();
    t.h.release();
    t.frame();
  }
  std::optional<size_t> key(Key k) {
    t.h.key(k);
    t.frame();
    const auto clicked = t.out.clicked_row;
    t.frame();  // the release
    return clicked;
  }
};

TEST_F(SelectionTest, ClicksAndArrowKeysWhileARowHasTheFocus) {
  click_row(2);
  EXPECT_EQ(t.out.clicked_row, 2u);
  t.table.selected_row = 2;
  t.frame();
  EXPECT_EQ(key(Key::ArrowDown), 3u);
  t.table.selected_row = 3;
  EXPECT_EQ(key(Key::ArrowUp), 2u);
  t.table.selected_row = 9;
  EXPECT_EQ(key(Key::ArrowDown), std::nullopt);  // the last row stays
  t.table.selected_row = 0;
  EXPECT_EQ(key(Key::ArrowUp), std::nullopt);  // the first row stays
  // The keyboard focus stays in the table.
  t.table.selected_row = 4;
  EXPECT_EQ(key(Key::ArrowDown), 5u);
  EXPECT_EQ(key(Key::ArrowDown), 5u);
}

TEST_F(SelectionTest, AStaleSelectionPastTheEndIsClamped) {
  click_row(1);
  t.table.selected_row = 50;
  t.frame();
  EXPECT_EQ(key(Key::ArrowUp), 9u);
  EXPECT_EQ(key(Key::ArrowDown), 9u);
}

TEST_F(SelectionTest, ArrowKeysNeedTheFocusAndASelection) {
  t.table.selected_row = 2;
  t.frame();
  EXPECT_EQ(key(Key::ArrowDown), std::nullopt);  // no row has the focus
  click_row(4);
  t.table.selected_row.reset();
  EXPECT_EQ(key(Key::ArrowDown), std::nullopt);  // nothing selected
}

TEST(RevealRowOffset, ShowsTheRowWithARowOfContext) {
  struct Case {
    double offset, viewport, content;
    size_t row;
    double expected;
  };
  // Rows of 28 points, a viewport of 10 rows.
  const Case cases[] = {
      {0.0, 280.0, 2800.0, 5, 0.0},                  // already in view
      {0.0, 280.0, 2800.0, 50, 28.0 * 52 - 280.0},   // below: the row and one after at the bottom
      {1400.0, 280.0, 2800.0, 20, 28.0 * 19},        // above: one row before it at the top
      {1400.0, 280.0, 2800.0, 0, 0.0},               // the first row: nothing before it
      {0.0, 280.0, 2800.0, 99, 2800.0 - 280.0},      // the last row: the end
      {0.0, 280.0, 2800.0, 9, 28.0 * 11 - 280.0},    // in view but the row after it is not
      {0.0, 40.0, 2800.0, 50, 28.0 * 51 - 40.0},     // no room for context: the row alone
      {0.0, 280.0, 100.0, 2, 0.0},                   // content shorter than the viewport
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " from " << c.offset);
    EXPECT_DOUBLE_EQ(reveal_row_offset(c.offset, c.viewport, c.content, 28.0f, c.row), c.expected);
  }
}

// A selection made anywhere but by a click on one of the rows (keys, other
// views, a filter that moved it) is scrolled into view; a click is not.
TEST_F(SelectionTest, TheSelectionIsBroughtIntoViewUnlessAClickMadeIt) {
  t.rows = 1000;
  t.table.row_height = 28.0f;
  t.table.reveal_selection = true;
  t.frame();
  EXPECT_EQ(t.out.first_visible_row, 0u);
  const auto in_view = [&](size_t row) {
    const std::optional<Rect> r = t.row_rect(row);
    return r && t.out.first_visible_row <= row && row < t.out.end_visible_row;
  };

  // End: the last row.
  t.table.selected_row = 999;
  t.table.selection_key = 1000;
  t.frame();
  t.frame();
  EXPECT_TRUE(in_view(999));
  EXPECT_EQ(t.out.end_visible_row, 1000u);

  // Home: the first.
  t.table.selected_row = 0;
  t.table.selection_key = 1;
  t.frame();
  EXPECT_TRUE(in_view(0));

  // A click on a row in view leaves the list where it is, even on the last
  // whole row, whose next row is not in view.
  const size_t edge = t.out.end_visible_row - 3;  // the last whole row
  click_row(edge);
  ASSERT_EQ(t.out.clicked_row, edge);
  const size_t first_before = t.out.first_visible_row;
  t.table.selected_row = edge;
  t.table.selection_key = edge + 1;
  t.frame();
  t.frame();
  EXPECT_EQ(t.out.first_visible_row, first_before);

  // The same selection at another place (a sort or a filter moved it) is followed.
  t.table.selected_row = 600;
  t.frame();
  EXPECT_TRUE(in_view(600));
  // Without the option the table stays where the user left it.
  t.table.reveal_selection = false;
  t.table.selected_row = 10;
  t.table.selection_key = 11;
  t.frame();
  EXPECT_FALSE(in_view(10));
}

// One highlight: a row clicked earlier keeps the keyboard focus, and its
// outline goes along with the selection instead of staying on the old row.
TEST_F(SelectionTest, TheFocusOutlineFollowsTheSelection) {
  click_row(2);
  t.table.selected_row = 2;
  t.frame();
  t.table.selected_row = 5;
  t.frame();
  t.frame();
  const Id focused = t.h.ctx().focused();
  ASSERT_TRUE(focused);
  const std::optional<Rect> five = t.row_rect(5);
  ASSERT_TRUE(five);
  bool focus_on_five = false;
  for (const WidgetInfo& w : t.h.last().widgets) {
    if (w.id == focused) focus_on_five = w.rect == *five;
  }
  EXPECT_TRUE(focus_on_five);
}

TEST(DataTableRows, DoubleClickAndRowLabels) {
  TableBench t;
  t.rows = 4;
  t.table.row_label = [](size_t i) { return "packet " + std::to_string(i); };
  t.table.selected_row = 1;
  t.frame();
  const WidgetInfo* w = testing::widget_labelled(t.h.last(), "packet 1");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->selected, true);
  EXPECT_EQ(testing::widget_labelled(t.h.last(), "packet 2")->selected, false);
  t.h.move_pointer(w->rect.center());
  t.frame();
  t.h.press();
  t.frame();
  t.h.release();
  t.frame();
  t.h.press();
  t.frame();
  t.h.release();
  t.frame();
  EXPECT_EQ(t.out.double_clicked_row, 1u);
}

TEST(DataTableRows, RowBackgrounds) {
  const OrvikTheme theme = make_dark_theme();
  testing::Harness h;
  const Rect rect = Rect::from_min_size({10.0f, 10.0f}, {200.0f, 28.0f});
  auto paint = [&](size_t row, size_t count, bool selected, bool hovered, bool focused) {
    h.frame([&](Ui& ui) { paint_table_row_background(ui.painter(), theme, rect, row, count, selected, hovered, focused, true); });
    return h.last().shapes;
  };
  auto fills = [](const std::vector<LoggedShape>& shapes) {
    std::vector<RectShape> out;
    for (const auto& s : shapes)
      if (const auto* r = std::get_if<RectShape>(&s.shape); r && r->fill.a != 0) out.push_back(*r);
    return out;
  };
  auto lines = [](const std::vector<LoggedShape>& shapes) {
    size_t n = 0;
    for (const auto& s : shapes) n += std::holds_alternative<LineSegmentShape>(s.shape);
    return n;
  };

  // Selected: the soft fill and the 2.5-point accent bar.
  auto selected = fills(paint(1, 5, true, false, false));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].fill, theme.accent_soft.gamma_multiply(0.85f));
  EXPECT_EQ(selected[1].fill, theme.accent);
  EXPECT_FLOAT_EQ(selected[1].rect.width(), 2.5f);
  // Odd rows are striped unless hovered; even rows are not.
  EXPECT_EQ(fills(paint(1, 5, false, false, false))[0].fill, mix_colors(theme.bg, theme.surface, 0.45f));
  EXPECT_EQ(fills(paint(1, 5, false, true, false))[0].fill, theme.accent_soft.linear_multiply(0.45f));
  EXPECT_TRUE(fills(paint(2, 5, false, false, false)).empty());
  // The last row has no divider.
  EXPECT_EQ(lines(paint(2, 5, false, false, false)), 1u);
  EXPECT_EQ(lines(paint(4, 5, false, false, false)), 0u);
}

TEST(DataTableCells, TextCellsAlignmentNarrowCellsAndExtraCalls) {
  TableBench t;
  t.rows = 2;
  t.table.columns = {TableColumn{"A", TableColumnWidth::fixed(18.0f)}, TableColumn{"B", TableColumnWidth::fixed(200.0f)},
                     TableColumn{"C", TableColumnWidth::flex(1.0f, 100.0f), false, TableAlign::Right}};
  t.h.frame([&](Ui& ui) {
    testing::with_theme(ui, t.theme, [&](Ui& u) {
      show_data_table(u, t.table, t.rows, [&](size_t i, TableRowCells& cells) {
        add_table_cell(cells, "a" + std::to_string(i));
        add_table_cell_mono(cells, "0x0" + std::to_string(i));
        add_table_cell_muted(cells, "c" + std::to_string(i));
        add_table_cell(cells, "beyond");
      });
    });
  });
  EXPECT_FALSE(testing::text_shape(t.h.last(), "beyond"));
  auto mono = testing::text_shape(t.h.last(), "0x01");
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->galley->font, (FontId{12.0f, "monospace"}));
  auto muted = testing::text_shape(t.h.last(), "c0");
  ASSERT_TRUE(muted);
  EXPECT_EQ(muted->color, t.theme.text_muted);
  EXPECT_EQ(muted->galley->font, (FontId{12.5f, "proportional"}));
  // Right aligned: ends 8 points before the table's right edge.
  EXPECT_NEAR(muted->pos.x + muted->galley->size.x, 800.0f - 1.0f - 8.0f, 0.01f);
  EXPECT_EQ(testing::text_shape(t.h.last(), "a1")->color, t.theme.text);
}

TEST(DataTableCells, ACellOfEighteenPointsOrLessStaysBlank) {
  testing::Harness h;
  const OrvikTheme theme = make_dark_theme();
  const std::vector<TableCell> cells = {{0.0f, 18.0f, TableAlign::Left}, {18.0f, 37.0f, TableAlign::Left},
                                        {37.0f, 200.0f, TableAlign::Left}};
  h.frame([&](Ui& ui) {
    TableRowCells rc{&ui, cells, Rect({0.0f, 0.0f}, {200.0f, 28.0f}), 0, &theme};
    add_table_cell(rc, "x");
    add_table_cell(rc, "y");
    add_table_cell(rc, "");
    add_table_status_cell(rc, "beyond", StatusTone::Danger);
    EXPECT_EQ(rc.next_cell, 3u);
  });
  EXPECT_FALSE(testing::text_shape(h.last(), "x"));
  EXPECT_TRUE(testing::text_shape(h.last(), "y"));
  EXPECT_FALSE(testing::text_shape(h.last(), "beyond"));
}

TEST(DataTableCells, StatusCellsShowABadgePlacedByTheColumn) {
  for (TableAlign align : {TableAlign::Left, TableAlign::Center, TableAlign::Right}) {
    SCOPED_TRACE(static_cast<int>(align));
    testing::Harness h;
    const OrvikTheme theme = make_dark_theme();
    const std::vector<TableCell> cells = {{100.0f, 300.0f, align}};
    const Rect row({100.0f, 50.0f}, {300.0f, 84.0f});
    h.frame([&](Ui& ui) {
      testing::with_theme(ui, theme, [&](Ui& u) {
        TableRowCells rc{&u, cells, row, 0, &theme};
        add_table_status_cell(rc, "STALL", StatusTone::Danger);
      });
    });
    const WidgetInfo* badge = testing::widget_labelled(h.last(), "STALL");
    ASSERT_NE(badge, nullptr);
    EXPECT_NEAR(badge->rect.center().y, row.center().y, 0.5f);
    const float expected_x = align == TableAlign::Left    ? badge->rect.min.x - 108.0f
                             : align == TableAlign::Right ? badge->rect.max.x - 292.0f
                                                          : badge->rect.center().x - 200.0f;
    EXPECT_NEAR(expected_x, 0.0f, 0.5f);
    EXPECT_EQ(testing::text_shape(h.last(), "STALL")->color, theme.danger);
  }
}

TEST(DataTableEmpty, ShowsTheIconTitleAndDescription) {
  TableBench t;
  t.rows = 0;
  t.frame();
  EXPECT_TRUE(testing::text_shape(t.h.last(), "No records to display"));
  auto description = testing::text_shape(t.h.last(), "Adjust your active filters or add an item to populate this table.");
  ASSERT_TRUE(description);
  EXPECT_EQ(description->color, t.theme.text_muted);
  EXPECT_TRUE(t.asked.empty());
  EXPECT_EQ(t.out.end_visible_row, 0u);
  bool icon = false;
  for (const LoggedShape& s : t.h.last().shapes) {
    if (const auto* p = std::get_if<PathShape>(&s.shape)) icon |= p->stroke.color == t.theme.text_muted;
  }
  EXPECT_TRUE(icon);
}

TEST(DataTableFrame, WidthInAHorizontalLayoutAndTheScrollBarReserve) {
  struct Case {
    float available;
    bool scrollbar;
    float table_width;
  };
  for (const Case& c : {Case{100.0f, false, 160.0f}, Case{900.0f, false, 640.0f}, Case{400.0f, true, 398.0f}}) {
    SCOPED_TRACE(c.available);
    TableBench t;
    t.rows = 3;
    t.table.always_show_scrollbar = c.scrollbar;
    t.h.frame([&](Ui& ui) {
      testing::with_theme(ui, t.theme, [&](Ui& u) {
        UiBuilder b;
        b.layout = Layout::left_to_right(Align::Min);
        b.max_rect = Rect::from_min_size(u.cursor(), {c.available, 500.0f});
        u.scope(b, [&](Ui& row) { show_data_table(row, t.table, t.rows, nullptr); });
      });
    });
    const Rect name = *t.header_rect("Name");
    const Rect value = *t.header_rect("Value");
    const float columns = value.max.x - name.min.x;
    if (!c.scrollbar) {
      EXPECT_FLOAT_EQ(columns, c.table_width);
    } else {
      // The available 400 less the frame's margins is the body; the columns are 13 narrower.
      EXPECT_FLOAT_EQ(columns, c.table_width - 13.0f);
    }
  }
}

}  // namespace
}  // namespace orvik
