/*
 * Drives the select through a headless harness: each test builds a scene, feeds it clicks, keys
 * and text, and checks the caller-side values, the logged widgets and shapes, and the popup's open
 * state. SelectScene owns what a real caller would own (options, query, selection) and redraws the
 * select every frame, keeping the latest face result. Input takes effect only when a frame is
 * drawn, so tests alternate between queuing input and drawing. The width, step and filter
 * functions are also called directly, without a scene.
 */
#include "orvik-core/components/select/select.h"

#include <gtest/gtest.h>

#include "orvik-core/components/select/option_filter.h"
#include "orvik-core/components/select/popup.h"
#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/host/icon_bridge.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::HarnessOptions;

// The options hold views, not copies, so the labels must outlive them; the string literals passed
// by the tests do.
std::vector<SelectOption> labelled(std::initializer_list<std::string_view> labels) {
  std::vector<SelectOption> out;
  for (std::string_view l : labels) out.push_back(SelectOption{.label = l});
  return out;
}

// Stands in for the caller of show_select. `face` is overwritten by each draw, so a flag such as
// `changed` describes only the last frame drawn.
struct SelectScene {
  explicit SelectScene(std::vector<SelectOption> o, bool with_search = true, HarnessOptions ho = {})
      : h(ho), options(std::move(o)), searchable(with_search) {}
  Harness h;
  std::vector<SelectOption> options;
  bool searchable;
  std::string query;
  std::optional<size_t> selected;
  Response face;
  OrvikTheme theme = make_dark_theme();
  bool disabled = false;
  bool escape_after = false;
  bool arrow_after = false;

  void draw(Ui& ui) {
    testing::with_theme(ui, theme, [&](Ui& r) {
      r.add_space(20.0f);
      SelectConfig c{.width = 160.0f, .id = Id::from_text("quillon-type-sel")};
      // The search row is bound to the scene's own `query`, so tests can preset the text and read
      // back what was typed.
      if (searchable) c.search.emplace(SelectSearch{query, "Search"});
      face = show_select(r, c, options, selected);
    }, disabled);
    escape_after = ui.ctx().input().key_pressed(Key::Escape);
    // Read after the select has drawn, so it is true only when the press was left unconsumed.
    arrow_after = ui.ctx().input().key_pressed(Key::ArrowDown);
  }
  const FrameCapture& frame() {
    return h.frame([this](Ui& ui) { draw(ui); });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The first frame gives `face` its rectangle, which the click needs as a target. The frame drawn
  // afterwards lets the tests look at the popup as it stands once the click is over.
  const FrameCapture& click_face() {
    frame();
    h.click(face.rect.center(), [this](Ui& ui) { draw(ui); });
    return frame();
  }
  void press(Key key) {
    h.key(key);
    frame();
  }
  Id popup_id() const { return face.id.with("popup"); }
  bool open() { return h.ctx().is_popup_open(popup_id()); }
  // The popup's rows in drawing order. The face reports itself as a ComboBox and the empty text as
  // a Label, so neither is counted.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const WidgetInfo& w : h.last().widgets) {
      if (w.role == WidgetRole::SelectableLabel) out.push_back(w.label);
    }
    return out;
  }
  const WidgetInfo* search_input() {
    for (const WidgetInfo& w : h.last().widgets) {
      if (w.role == WidgetRole::TextInput) return &w;
    }
    return nullptr;
  }
  bool search_focused() {
    const WidgetInfo* w = search_input();
    // False as well when no search field was drawn in the last frame.
    return w != nullptr && h.ctx().has_focus(w->id);
  }
};

// Covers each limit by itself: available width, the minimum of 72, the default, NaN, then the
// popup's 220, its window cap and the lower bound of that cap. In a window 200 wide the cap is 200
// - 24 = 176; in one 100 wide it would be 76, so the bound of 140 takes over.
TEST(Select, FaceAndPopupWidths) {
  EXPECT_FLOAT_EQ(select_face_width(300.0f, 200.0f), 200.0f);
  EXPECT_FLOAT_EQ(select_face_width(300.0f, 50.0f), 72.0f);
  EXPECT_FLOAT_EQ(select_face_width(std::nullopt, 500.0f), 180.0f);
  EXPECT_FLOAT_EQ(select_face_width(std::nanf(""), 130.0f), 130.0f);
  EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 160.0f, 1000.0f), 220.0f);
  EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 160.0f, 200.0f), 176.0f);
  EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 160.0f, 100.0f), 140.0f);
  EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 300.0f, 1000.0f), 300.0f);
  EXPECT_FLOAT_EQ(select_popup_width(250.0f, 100.0f, 1000.0f), 250.0f);
  // A 50-wide face in a narrow region is 72 on screen, but the popup follows the 50.
  EXPECT_FLOAT_EQ(select_popup_width(std::nullopt, 50.0f, 1000.0f), 220.0f);
}

TEST(Select, PopupTakesItsWidthFromTheWindow) {
  // The face is 160 wide in both windows, so the popup wants 220; only the window of 200 cuts that
  // to 176.
  for (auto [window, expected] : {std::pair{800.0f, 220.0f}, std::pair{200.0f, 176.0f}}) {
    SelectScene s(labelled({"Control", "Bulk"}), true, HarnessOptions{.size = {window, 600.0f}});
    s.click_face();
    s.frames(2);
    const auto area = s.h.ctx().area_state(s.popup_id());
    ASSERT_TRUE(area && area->size);
    EXPECT_NEAR(area->size->x, expected, 0.5f) << "window " << window;
  }
}

TEST(Select, OpeningEmptiesTheQueryAndFocusesTheSearchRow) {
  SelectScene s(labelled({"Control", "Bulk", "Interrupt"}));
  s.query = "old";
  s.click_face();
  EXPECT_TRUE(s.open());
  EXPECT_EQ(s.query, "");
  s.frames(3);
  EXPECT_TRUE(s.search_focused());
  s.h.type_text("  BULK  ");
  s.frame();
  // The caller's text keeps its spaces and capitals; trimming and folding apply only to the
  // comparison that leaves "Bulk" as the one row.
  EXPECT_EQ(s.query, "  BULK  ");
  EXPECT_EQ(s.rows(), std::vector<std::string>{"Bulk"});
  // Clicking the face again closes it and leaves the text as typed.
  s.h.click(s.face.rect.center(), [&](Ui& ui) { s.draw(ui); });
  s.frame();
  EXPECT_FALSE(s.open());
  EXPECT_EQ(s.query, "  BULK  ");
  // Opening again starts from an empty query.
  s.click_face();
  EXPECT_EQ(s.query, "");
  EXPECT_EQ(s.rows().size(), 3u);
}

// With a search row it takes three presses to close: one clears the text, one gives up the focus
// and one closes the popup. The frames in between let each step settle before the next press.
TEST(Select, EscapeGoesToTheSearchRowFirstThenClosesThePopup) {
  SelectScene s(labelled({"Control", "Bulk", "Interrupt"}));
  s.click_face();
  s.frames(3);
  s.h.type_text("rupt");
  s.frame();
  EXPECT_EQ(s.rows(), std::vector<std::string>{"Interrupt"});
  s.press(Key::Escape);  // clears the search text
  EXPECT_EQ(s.query, "");
  EXPECT_TRUE(s.open());
  s.frame();
  EXPECT_TRUE(s.search_focused());
  s.press(Key::Escape);  // releases the field's focus
  s.frame();
  EXPECT_TRUE(s.open());
  EXPECT_FALSE(s.search_focused());
  s.press(Key::Escape);  // now the popup's
  EXPECT_FALSE(s.open());

  // During an input-method composition Escape is the input method's: the
  // field keeps its text and the popup stays open.
  s.click_face();
  s.frames(3);
  s.h.type_text("bu");
  s.frame();
  s.h.ime_preedit("lk", 2);
  s.frame();
  s.press(Key::Escape);
  EXPECT_TRUE(s.open());
  // The preedit text "lk" is not committed, so the query still holds only what was typed before
  // it.
  EXPECT_EQ(s.query, "bu");
  EXPECT_TRUE(s.search_focused());

  SelectScene plain(labelled({"IN", "OUT"}), false);
  plain.click_face();
  EXPECT_TRUE(plain.open());
  plain.press(Key::Escape);
  EXPECT_FALSE(plain.open()) << "without a search row the first Escape closes";
}

// Going down from the last of five rows lands on 0, and going up from there returns to 4. The
// change is reported by the same frame that reads the key.
TEST(Select, ArrowKeysWrapOverEnabledRowsAndKeepThePopupOpen) {
  SelectScene s(labelled({"0", "1", "2", "3", "4"}));
  s.selected = 4;
  s.click_face();
  s.frames(2);
  s.press(Key::ArrowDown);
  EXPECT_EQ(s.selected, 0u);
  EXPECT_TRUE(s.face.changed);
  EXPECT_TRUE(s.open());
  s.press(Key::ArrowUp);
  EXPECT_EQ(s.selected, 4u);
  EXPECT_TRUE(s.search_focused()) << "typing still goes to the search row";
}

TEST(Select, StepSelection) {
  // The gap at 1 stands for an option that is disabled or filtered out. Starting from 1, from 9 or
  // from no selection, a step down gives the first entry, 0, and a step up gives the last, 3; from
  // 3 a step down wraps to 0.
  const std::vector<size_t> nav{0, 2, 3};
  struct Case {
    std::optional<size_t> from;
    int step;
    size_t to;
  } cases[] = {{3, 1, 0}, {0, -1, 3}, {0, 1, 2}, {std::nullopt, 1, 0}, {std::nullopt, -1, 3}, {1, 1, 0}, {9, -1, 3}};
  for (const Case& c : cases) EXPECT_EQ(step_selection(nav, c.from, c.step), c.to);
}

TEST(Select, DisabledOptionsAreShownButSkippedAndAllDisabledLeavesArrowsAlone) {
  std::vector<SelectOption> o = labelled({"a", "b", "c"});
  // With row 1 disabled, one ArrowDown from 0 has to reach 2.
  o[1].enabled = false;
  SelectScene s(o, false);
  s.selected = 0;
  s.click_face();
  EXPECT_EQ(s.rows().size(), 3u);
  const WidgetInfo* b = testing::widget_labelled(s.h.last(), "b");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->enabled);
  s.press(Key::ArrowDown);
  EXPECT_EQ(s.selected, 2u);
  EXPECT_FALSE(s.arrow_after) << "the list consumed the arrow";
  // A click on the disabled row neither chooses it nor closes the popup.
  s.h.click(b->rect.center(), [&](Ui& ui) { s.draw(ui); });
  EXPECT_EQ(s.selected, 2u);
  EXPECT_TRUE(s.open());

  // With no row to choose, the list must not read the arrow keys at all, so that other widgets can
  // still react to them.
  std::vector<SelectOption> none = labelled({"x"});
  none[0].enabled = false;
  SelectScene d(none, false);
  d.click_face();
  d.press(Key::ArrowDown);
  EXPECT_TRUE(d.arrow_after) << "nothing to choose: the arrow stays for others";
  EXPECT_FALSE(d.selected.has_value());
}

TEST(Select, CutRowShowsItsFullTextAsTooltip) {
  // Designated initializers must follow the declaration order, in which `detail` comes before
  // `label`.
  std::vector<SelectOption> o = {SelectOption{.detail = "second line", .label = "A label far longer than the popup row can ever show"}};
  SelectScene s(o, false);
  s.click_face();
  s.frame();
  const WidgetInfo* row = testing::widget_labelled(s.h.last(), std::string(o[0].label));
  ASSERT_NE(row, nullptr);
  // The pointer must rest on the row before the clock is moved on, because the tooltip is expected
  // only after a hover delay. Its text is the label and the detail joined by a line break,
  // accepted either as a shape or as a widget.
  s.h.move_pointer(row->rect.center());
  s.frame();
  s.h.advance_time(2.0);
  s.frames(3);
  EXPECT_TRUE(testing::text_shape(s.h.last(), std::string(o[0].label) + "\nsecond line").has_value() ||
              testing::widget_labelled(s.h.last(), std::string(o[0].label) + "\nsecond line") != nullptr);
}

TEST(Select, ChoosingARowClosesThePopupAndReportsOnlyARealChange) {
  SelectScene s(labelled({"Control", "Bulk", "Interrupt"}), false);
  s.selected = 1;
  s.click_face();
  s.frame();
  auto row_rect = [&](const std::string& label) {
    for (const WidgetInfo& w : s.h.last().widgets) {
      if (w.role == WidgetRole::SelectableLabel && w.label == label) return w.rect;
    }
    return Rect();
  };
  const Rect bulk = row_rect("Bulk");
  bool changed = false;
  // `changed` is gathered inside the draw callback because the next draw replaces `face` and its
  // flag with it. Choosing "Bulk" while index 1 is already selected closes the popup but must
  // leave the flag false.
  s.h.click(bulk.center(), [&](Ui& ui) {
    s.draw(ui);
    changed = changed || s.face.changed;
  });
  EXPECT_FALSE(s.open());
  EXPECT_FALSE(changed);
  // The popup closed after the first choice, so it is opened again and the row's rectangle is
  // looked up afresh.
  s.click_face();
  s.frame();
  const Rect interrupt = row_rect("Interrupt");
  s.h.click(interrupt.center(), [&](Ui& ui) {
    s.draw(ui);
    changed = changed || s.face.changed;
  });
  EXPECT_FALSE(s.open());
  EXPECT_TRUE(changed);
  EXPECT_EQ(s.selected, 2u);
}

TEST(Select, NineRowsScrollInside256AndEightDoNot) {
  for (int n : {8, 9}) {
    std::vector<std::string> names;
    // All names are stored before views of them are taken; a later push_back could move the
    // strings and leave the views dangling.
    for (int i = 0; i < n; ++i) names.push_back("Option " + std::to_string(i));
    std::vector<SelectOption> o;
    for (const auto& name : names) o.push_back(SelectOption{.label = name});
    SelectScene s(o, false);
    s.click_face();
    s.frames(2);
    FilteredOptions f;
    for (size_t i = 0; i < o.size(); ++i) f.emplace_back(i, &o[i]);
    // Rows are 28 high with 2 between them: eight take 224 + 14 = 238 and fit in 256, nine take
    // 252 + 16 = 268 and have to scroll.
    EXPECT_FLOAT_EQ(option_rows_height(f), n * 28.0f + (n - 1) * 2.0f);
    const auto area = s.h.ctx().area_state(s.popup_id());
    ASSERT_TRUE(area && area->size);
    // Frame margins 5 + 5 around the list.
    EXPECT_NEAR(area->size->y, (n == 9 ? 256.0f : 238.0f) + 10.0f, 0.5f) << n << " rows";
    // The last row lies below the visible list only when it scrolls.
    const Rect popup = Rect::from_min_size(area->pos, *area->size);
    const WidgetInfo* last = testing::widget_labelled(s.h.last(), names.back());
    ASSERT_NE(last, nullptr);
    // Measured from the popup's top, the ninth row ends at 5 + 268 = 273, below the popup's 266;
    // the eighth ends at 243, within 248.
    EXPECT_EQ(last->rect.max.y > popup.max.y, n == 9);
    if (n == 9) {
      // The wheel brings it into view.
      s.h.move_pointer(popup.center());
      s.frame();
      s.h.push_event(InputEvent::wheel(0.0f, -3.0f));
      s.frames(2);
      last = testing::widget_labelled(s.h.last(), names.back());
      // Only 12 points are hidden, so the wheel step is enough to reach the end of the list.
      EXPECT_LE(last->rect.max.y, popup.max.y);
    }
  }
}

TEST(Select, OutOfRangeSelectionShowsThePromptMuted) {
  SelectScene s(labelled({"IN", "OUT"}), false);
  // Two options make 1 the last valid index, so 2 tests the boundary itself.
  s.selected = 2;
  const FrameCapture& f = s.frame();
  const auto text = testing::text_shape(f, "Select…");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->color, s.theme.text_muted);
  s.selected = 1;
  const auto chosen = testing::text_shape(s.frame(), "OUT");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->color, s.theme.text);
  const WidgetInfo* w = testing::widget_labelled(s.h.last(), "OUT");
  ASSERT_NE(w, nullptr);
  // The popup is closed, so the only widget carrying this label is the face.
  EXPECT_EQ(w->role, WidgetRole::ComboBox);
}

// The shapes an icon paints into `square`, drawn alone.
std::vector<LoggedShape> icon_alone(IconId icon, const Rect& square, Color32 color) {
  Harness h;
  h.ctx().set_shape_log_enabled(true);
  return h.frame([&](Ui& ui) { paint_icon(icon, ui.painter(), square, color); }).shapes;
}

// Recognises the caret by its geometry: the icon is painted alone in the square where the face
// puts it, and the bounds of its paths are compared with those logged inside that square.
TEST(Select, CaretIsIcon5ClosedAnd4Open) {
  SelectScene s(labelled({"IN", "OUT"}), false);
  s.h.ctx().set_shape_log_enabled(true);
  auto caret_matches = [&](IconId icon) {
    const Rect square = Rect::from_center_size({s.face.rect.max.x - 13.0f, s.face.rect.center().y}, {14.0f, 14.0f});
    std::vector<LoggedShape> expected;
    for (const LoggedShape& l : icon_alone(icon, square, s.theme.text_muted)) {
      if (std::holds_alternative<PathShape>(l.shape)) expected.push_back(l);
    }
    std::vector<Rect> got;
    for (const LoggedShape& l : s.h.last().shapes) {
      const Rect b = shape_bounds(l.shape);
      const Rect outer = square.expand(1.0f);
      // The extra point around the square admits edges that overshoot it slightly, while paths
      // elsewhere on the face stay out.
      if (std::holds_alternative<PathShape>(l.shape) && outer.contains(b.min) && outer.contains(b.max))
        got.push_back(shape_bounds(l.shape));
    }
    // Empty lists would match trivially, so they count as a failure. ADD_FAILURE also fails the
    // test in a call expected to return false, so both carets must paint the same number of paths.
    if (got.size() != expected.size() || got.empty()) {
      ADD_FAILURE() << got.size() << " vs " << expected.size();
      return false;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      const Rect e = shape_bounds(expected[i].shape);
      if ((got[i].min - e.min).length() > 0.01f || (got[i].max - e.max).length() > 0.01f) return false;
    }
    return true;
  };
  s.frames(2);
  EXPECT_TRUE(caret_matches(IconId::ChevronDown));
  // Shows that the comparison can tell the two directions apart; without it the match above would
  // prove little.
  EXPECT_FALSE(caret_matches(IconId::ChevronUp));
  s.click_face();
  s.frame();
  EXPECT_TRUE(caret_matches(IconId::ChevronUp));
  // Open: the face shows the accent border and the halo.
  bool accent_border = false, halo = false;
  for (const RectShape& r : testing::shapes_in<RectShape>(s.h.last(), s.face.rect)) {
    accent_border = accent_border || (r.stroke.width == 1.5f && r.stroke.color == s.theme.accent && r.rect == s.face.rect);
    halo = halo || (r.stroke.width == 3.0f && r.stroke_kind == StrokeKind::Outside);
  }
  EXPECT_TRUE(accent_border);
  EXPECT_TRUE(halo);
}

TEST(Select, ADisabledRegionClosesAnOpenPopup) {
  SelectScene s(labelled({"IN", "OUT"}), false);
  s.click_face();
  ASSERT_TRUE(s.open());
  s.disabled = true;
  s.frame();
  EXPECT_FALSE(s.open());
  // A click on the disabled face must not open the popup again.
  s.h.click(s.face.rect.center(), [&](Ui& ui) { s.draw(ui); });
  EXPECT_FALSE(s.open());
}

// Covers whitespace beyond ASCII, such as no-break and ideographic spaces, and folding of Latin,
// Greek and Cyrillic letters. A capital sigma at the end of a word becomes the ordinary small one,
// not the final form. A query of nothing but spaces becomes empty and matches all four options.
TEST(OptionFilter, QueryIsTrimmedAndCaseFoldedBeyondAscii) {
  EXPECT_EQ(normalize_query("  BULK  "), "bulk");
  EXPECT_EQ(normalize_query("\u00a0\u3000Ärger\u2003\t"), "ärger");
  EXPECT_EQ(normalize_query("\u2028 БУЛК ΩΣ \u205f"), "булк ωσ");
  EXPECT_EQ(normalize_query(" \u00a0 "), "");

  const std::vector<SelectOption> o = {
      SelectOption{.label = "Control"}, SelectOption{.label = "Bulk"}, SelectOption{.label = "Interrupt"},
      SelectOption{.detail = "Загрузка", .label = "Firmware"}};
  auto matching = [&](std::string_view query) {
    std::vector<std::string> out;
    for (const SelectOption& opt : o) {
      if (option_matches_query(normalize_query(query), opt)) out.push_back(std::string(opt.label));
    }
    return out;
  };
  EXPECT_EQ(matching("  BULK  "), std::vector<std::string>{"Bulk"});
  EXPECT_EQ(matching("rupt"), std::vector<std::string>{"Interrupt"});
  EXPECT_EQ(matching("ЗАГР"), std::vector<std::string>{"Firmware"}) << "the detail takes part, folded";
  EXPECT_EQ(matching("   ").size(), 4u);
  EXPECT_TRUE(matching("xyz").empty());
}

TEST(Select, NoMatchShowsTheEmptyText) {
  SelectScene s(labelled({"Control", "Bulk"}));
  s.click_face();
  s.frames(3);
  s.h.type_text("zzz");
  s.frame();
  EXPECT_TRUE(s.rows().empty());
  const WidgetInfo* empty = testing::widget_labelled(s.h.last(), "No matching options");
  ASSERT_NE(empty, nullptr);
  // The Label role sets the message apart from the rows, so it cannot be chosen like one.
  EXPECT_EQ(empty->role, WidgetRole::Label);
}

}  // namespace
}  // namespace orvik
