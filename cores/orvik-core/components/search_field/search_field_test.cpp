/*
 * Drives the search box through a frame harness and checks what a frame leaves behind: the
 * caller's buffer, the returned result, the focus and the painted shapes. Input is queued on the
 * harness first and takes effect when the next frame is drawn, so checks follow that frame, or a
 * few more where the focus or the editor must settle. Many tests share one scene that owns the
 * buffer; those with two fields, swapped buffers or font updates draw through their own lambda.
 */
#include "orvik-core/components/search_field/search_field.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "orvik-core/components/fields/text_editor.h"
#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/theme/colors.h"

namespace orvik {
namespace {

using testing::Harness;

// A 240-point field in the dark theme with the state that must outlive a frame. A test changes
// `buffer`, `hint` or `disabled` between frames and reads `result`, which each draw replaces.
struct SearchScene {
  Harness h;
  std::string buffer;
  SearchFieldResult result;
  std::optional<std::string_view> hint;
  OrvikTheme theme = make_dark_theme();
  bool escape_seen_after = false;
  bool disabled = false;

  void draw(Ui& ui) {
    testing::with_theme(ui, theme, [&](Ui& r) {
      result = show_search_field(r, SearchField{.width = 240.0f,
                                                .id = Id::from_text("search"),
                                                .buffer = buffer,
                                                .placeholder = "Filter",
                                                .clear_label = "Clear search",
                                                .hint = hint});
    }, disabled);
    // Read after the field has run in the same frame, so it is true when Escape was pressed and
    // the field left it unconsumed.
    escape_seen_after = ui.ctx().input().key_pressed(Key::Escape);
  }
  const testing::FrameCapture& frame() {
    return h.frame([this](Ui& ui) { draw(ui); });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Focuses the input through the kit, as the views do, and lets ImGui take it.
  void focus() {
    // The identifier in `result` is known once the field has been drawn, so a frame has to come
    // before the focus request.
    frame();
    h.ctx().request_focus(result.input.id);
    frames(3);
    ASSERT_TRUE(result.input.has_focus);
  }
  void type(const std::string& text) {
    h.type_text(text);
    frame();
  }
  void press(Key key, Modifiers m = {}) {
    h.key(key, m);
    frame();
  }
};

TEST(SearchField, EscapeFirstClearsAndKeepsFocusThenReleasesFocusBothConsumed) {
  SearchScene s;
  s.focus();
  s.type("bulk");
  EXPECT_EQ(s.buffer, "bulk");
  EXPECT_TRUE(s.result.input.changed);

  s.press(Key::Escape);
  EXPECT_EQ(s.buffer, "");
  EXPECT_TRUE(s.result.cleared);
  EXPECT_TRUE(s.result.input.changed);
  EXPECT_FALSE(s.escape_seen_after) << "the first Escape must be consumed";
  // Further frames give the editor, which keeps its own copy of the text, the chance to write the
  // old text back.
  s.frames(2);
  EXPECT_TRUE(s.result.input.has_focus) << "the field keeps the keyboard after clearing";
  EXPECT_EQ(s.buffer, "") << "the editor must not bring the text back";

  s.press(Key::Escape);
  EXPECT_FALSE(s.escape_seen_after) << "the second Escape must be consumed too";
  EXPECT_FALSE(s.result.cleared);
  s.frame();
  EXPECT_FALSE(s.result.input.has_focus);
  EXPECT_FALSE(s.h.ctx().focused());

  // Without focus, Escape is left for others.
  s.press(Key::Escape);
  EXPECT_TRUE(s.escape_seen_after);
}

TEST(SearchField, EscapeDuringCompositionLeavesTheField) {
  SearchScene s;
  s.focus();
  s.type("ab");
  s.h.ime_preedit("ka", 2);
  s.frame();
  s.press(Key::Escape);
  EXPECT_EQ(s.buffer, "ab");
  EXPECT_FALSE(s.result.cleared);
  EXPECT_TRUE(s.escape_seen_after) << "the press stays for the input method";
  s.frames(2);
  EXPECT_TRUE(s.result.input.has_focus);
  EXPECT_EQ(s.buffer, "ab") << "the editor did not revert either";

  // Once the composition is committed, Escape clears again.
  s.h.ime_commit("か");
  s.frame();
  EXPECT_EQ(s.buffer, "abか");
  s.press(Key::Escape);
  EXPECT_EQ(s.buffer, "");
  EXPECT_TRUE(s.result.cleared);
}

TEST(SearchField, PointerPressOrTabInTheSameFrameTurnsEscapeOff) {
  SearchScene s;
  s.focus();
  s.type("abc");
  // Both keys go down before one frame is drawn, so the field meets Escape and the focus-moving
  // Tab together; neither a clear nor a revert may follow.
  s.h.key_press(Key::Escape);
  s.h.key_press(Key::Tab);
  s.frame();
  s.h.key_release(Key::Escape);
  s.h.key_release(Key::Tab);
  EXPECT_FALSE(s.result.cleared);
  EXPECT_EQ(s.buffer, "abc");
}

TEST(SearchField, ClearsAreUndoneByCtrlZ) {
  for (bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "clear button" : "Escape");
    SearchScene s;
    s.focus();
    s.type("hello");
    ASSERT_EQ(s.buffer, "hello");
    if (by_button) {
      // Draws once with the text already in the buffer, so the rectangle read next is the one
      // beside the clear button.
      s.frame();
      const Rect field = s.result.input.rect;
      // `input.rect` covers the text alone: 28 points on each side belong to the magnifier and the
      // clear button. A 184-point input gives the 240-point frame back, and 14 points in from its
      // right edge is the middle of the button's strip.
      const Rect outer = Rect({field.min.x - 28.0f, field.min.y}, {field.max.x + 28.0f, field.max.y});
      s.h.click({outer.max.x - 14.0f - 0.0f, field.center().y}, [&](Ui& ui) { s.draw(ui); });
      // The click may land in the frame of the release or be read a frame later.
      if (!s.result.cleared) s.frame();
    } else {
      s.press(Key::Escape);
    }
    EXPECT_EQ(s.buffer, "");
    s.frames(3);
    ASSERT_TRUE(s.result.input.has_focus);
    s.press(Key::Z, Modifiers::ctrl_only());
    s.frame();
    EXPECT_EQ(s.buffer, "hello");
  }
}

TEST(SearchField, ClearingAFieldThatIsNotActiveStillEmptiesIt) {
  // Two fields: the second is being edited while the first is cleared from outside.
  Harness h;
  std::string a = "first", b;
  Response ra, rb;
  bool clear_a = false;
  auto draw = [&](Ui& ui) {
    ra = show_search_field(ui, SearchField{.id = Id::from_text("a"), .buffer = a, .placeholder = "A", .clear_label = "x"}).input;
    rb = show_search_field(ui, SearchField{.id = Id::from_text("b"), .buffer = b, .placeholder = "B", .clear_label = "x"}).input;
    // Runs after both fields are drawn, when `ra` holds this frame's identifier and the edited
    // field has already handled its input.
    if (clear_a) clear_search_text(ui, ra.id, a);
  };
  h.frame(draw);
  h.ctx().request_focus(rb.id);
  for (int i = 0; i < 3; ++i) h.frame(draw);
  h.type_text("zz");
  h.frame(draw);
  ASSERT_EQ(b, "zz");
  clear_a = true;
  h.frame(draw);
  clear_a = false;
  EXPECT_EQ(a, "");
  EXPECT_TRUE(editor_state_held(rb.id)) << "ImGui keeps state for the active editor only";
  EXPECT_FALSE(editor_state_held(ra.id));
  h.type_text("y");
  h.frame(draw);
  EXPECT_EQ(b, "zzy") << "the active editor's text is untouched";
}

TEST(SearchField, HintBadgeShowsOnlyWhileEmptyAndUnfocused) {
  SearchScene s;
  s.hint = "Ctrl+F";
  const Color32 badge = mix_colors(s.theme.surface, s.theme.hover, 0.55f);
  auto badge_count = [&](const testing::FrameCapture& f) {
    int n = 0;
    // The input rectangle leaves out the strip the badge sits in, so the search is widened by 40
    // points.
    for (const RectShape& r : testing::fills_in(f, s.result.input.rect.expand(40.0f))) n += r.fill == badge ? 1 : 0;
    return n;
  };
  EXPECT_EQ(badge_count(s.frame()), 1);
  EXPECT_TRUE(testing::text_shape(s.h.last(), "Ctrl+F").has_value());
  s.focus();
  EXPECT_EQ(badge_count(s.frame()), 0) << "focused";
  s.type("x");
  s.press(Key::Tab);  // leaves the field with text in it
  s.frame();
  ASSERT_FALSE(s.result.input.has_focus);
  EXPECT_EQ(badge_count(s.frame()), 0) << "not empty";
}

TEST(SearchField, HaloFadesInWithFocusAndTheBorderThickens) {
  SearchScene s;
  s.frame();
  const Rect field = s.result.input.rect;
  // The halo is recognised as a stroke drawn outside its rectangle at width 3; -1 means no such
  // shape was painted, which differs from a halo of alpha 0.
  auto halo_alpha = [&]() -> int {
    for (const RectShape& r : testing::shapes_in<RectShape>(s.h.last(), field.expand(10.0f))) {
      if (r.stroke_kind == StrokeKind::Outside && r.stroke.width == 3.0f) return r.stroke.color.a;
    }
    return -1;
  };
  EXPECT_EQ(halo_alpha(), -1);
  s.focus();
  for (int i = 0; i < 20; ++i) {
    s.h.advance_time(0.02);
    s.frame();
  }
  // Edge = accent at full focus; the halo is that colour at alpha 38.
  EXPECT_EQ(halo_alpha(), 38);
  bool thick_accent = false;
  for (const RectShape& r : testing::shapes_in<RectShape>(s.h.last(), field.expand(40.0f))) {
    thick_accent = thick_accent || (r.stroke.width == 1.5f && r.stroke_kind == StrokeKind::Inside && r.stroke.color == s.theme.accent);
  }
  EXPECT_TRUE(thick_accent);
}

TEST(SearchField, DisabledIgnoresEscapeAndShowsTheSurface) {
  SearchScene s;
  s.buffer = "abc";
  s.disabled = true;
  s.frame();
  s.h.ctx().request_focus(s.result.input.id);
  s.frame();
  s.press(Key::Escape);
  EXPECT_EQ(s.buffer, "abc");
  bool surface = false;
  for (const RectShape& r : testing::fills_in(s.h.last(), s.result.input.rect.expand(40.0f)))
    surface = surface || r.fill.a > 0;
  EXPECT_TRUE(surface);
}

TEST(SearchField, WidthRule) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  // The minimum of 72 lifts a small wish (30 in 500 gives 72) but yields to the space there is (30
  // in 50 gives 50), while 10 available points still give 24. A preferred width that is not finite
  // takes the available one, and 240 is used when neither is finite.
  struct Case {
    float preferred, available, expected;
  } cases[] = {
      {280, 500, 280}, {280, 200, 200}, {30, 500, 72}, {30, 50, 50}, {nan, 300, 300},
      {inf, 300, 300}, {100, inf, 100}, {30, inf, 72}, {nan, inf, 240}, {100, 10, 24},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(field_width(c.preferred, c.available, 72.0f), c.expected) << c.preferred << " in " << c.available;
  }
}

TEST(SearchField, ComposingFlagFollowsPreeditAndCommit) {
  using E = InputEvent;
  // An empty preedit or a commit ends the composition, an ordinary key leaves the flag as it was,
  // and events apply in order: the commit followed by a new preedit in the last case ends up
  // composing.
  EXPECT_TRUE(update_composing_flag(false, {E::ime_preedit("a", 1)}));
  EXPECT_FALSE(update_composing_flag(true, {E::ime_preedit("", 0)}));
  EXPECT_FALSE(update_composing_flag(true, {E::ime_commit("a")}));
  EXPECT_TRUE(update_composing_flag(true, {E::key_event(Key::A, true)}));
  EXPECT_TRUE(update_composing_flag(false, {E::ime_commit("a"), E::ime_preedit("b", 1)}));
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

TEST(SearchField, TheClearButtonTakesItsReserveOnceThereIsText) {
  SearchScene s;
  s.frame();
  // The left strip takes 28 points and the right side keeps 8 while there is nothing to show
  // there, so 204 remain. With text, the button's 28 replace the 8 and 184 remain.
  EXPECT_FLOAT_EQ(s.result.input.rect.width(), 240.0f - 28.0f - 8.0f);
  s.buffer = "u";
  s.frame();
  EXPECT_FLOAT_EQ(s.result.input.rect.width(), 240.0f - 28.0f - 28.0f);
  EXPECT_NE(testing::widget_labelled(s.h.last(), "Clear search"), nullptr);
  s.buffer.clear();
  s.hint = "Ctrl+F";
  s.frame();
  // The badge is the hint's width plus 10, at least 20, and 12 more are reserved around it. A
  // 38-point hint would reserve 60 and leave 152.
  const float hint = s.h.ctx().fonts().text_width("Ctrl+F", FontId{10.5f, "proportional"});
  EXPECT_NEAR(s.result.input.rect.width(), 240.0f - 28.0f - (std::max(hint + 10.0f, 20.0f) + 12.0f), 0.01f);
}

TEST(SearchField, ClickLeftOfTheTextFocusesTheInput) {
  SearchScene s;
  s.frame();
  const Rect text = s.result.input.rect;
  // The magnifier strip lies left of the text rectangle.
  s.h.click({text.min.x - 14.0f, text.center().y}, [&](Ui& ui) { s.draw(ui); });
  s.frames(2);
  EXPECT_TRUE(s.result.input.has_focus);
  s.type("x");
  EXPECT_EQ(s.buffer, "x");
}

TEST(SearchField, TextOfAnInactiveFieldIsRasterised) {
  Harness h;
  h.update_fonts();
  std::string text = "\u05D0\u05D1";
  auto draw = [&](Ui& ui) {
    show_search_field(ui, SearchField{.id = Id::from_text("s"), .buffer = text, .placeholder = "", .clear_label = "x"});
  };
  // The first frame meets Hebrew letters the atlas has not got yet, and must ask for a repaint so
  // they can appear after the font update.
  h.frame(draw);
  EXPECT_TRUE(h.last().repaint_requested) << "the atlas lacks the characters";
  EXPECT_TRUE(h.update_fonts());
  const float size = field_metrics(FieldSize::Auto, resolve_context_theme(h.ctx()).comfortable).font_size;
  const ImFont* font = h.ctx().fonts().resolve(FontId{size, "proportional"});
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font->FindGlyphNoFallback(0x05D0), nullptr) << size;
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

TEST(SearchField, ABufferSwappedWhileTypingIsNotOverwritten) {
  // The trace filter swaps the free-text and hex buffers of one search box.
  Harness h;
  std::string text, hex = "81 06";
  bool hex_mode = false;
  SearchFieldResult r;
  auto draw = [&](Ui& ui) {
    // One identifier serves both buffers, so for ImGui the same editor stays active when the
    // buffer under it changes. It still holds `get` at the swap and has to take up the new text
    // instead of writing its own into `hex`.
    r = show_search_field(ui, SearchField{.id = Id::from_text("quillon-search"),
                                          .buffer = hex_mode ? hex : text,
                                          .placeholder = hex_mode ? "Hex bytes" : "Search",
                                          .clear_label = "Clear search"});
  };
  h.frame(draw);
  h.ctx().request_focus(r.input.id);
  for (int i = 0; i < 3; ++i) h.frame(draw);
  h.type_text("get");
  h.frame(draw);
  ASSERT_EQ(text, "get");
  hex_mode = true;
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(hex, "81 06");
  EXPECT_EQ(text, "get");
  h.type_text(" 00");
  h.frame(draw);
  EXPECT_EQ(hex, "81 06 00");
  EXPECT_EQ(text, "get");
}

}  // namespace
}  // namespace orvik
