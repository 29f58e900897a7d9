/*
 * Drives the text field and the text area through a test harness and checks the painted shapes,
 * the widget information and the caller's buffer. FieldScene and AreaScene redraw their input on
 * each frame() call and store its response, so a test changes the scene or queues input, runs a
 * frame and then reads the result. A first frame has to run before focus is requested, because the
 * input's id comes from that response. Halo and border checks look for strokes by rectangle, kind
 * and width, so they depend on the exact geometry the scenes work out.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "orvik-core/components/fields/text_area.h"
#include "orvik-core/components/fields/text_field.h"
#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/colors.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;

// The alpha of the 3-wide halo stroked outside around `rect` (-1: none).
int halo_alpha(const FrameCapture& f, const Rect& rect) {
  // The first match decides. A colour's alpha is never negative, so -1 cannot be confused with a
  // halo that was drawn fully transparent.
  for (const RectShape& r : testing::shapes_in<RectShape>(f, rect)) {
    if (r.stroke_kind == StrokeKind::Outside && r.stroke.width == 3.0f) return r.stroke.color.a;
  }
  return -1;
}
// The inside stroke drawn exactly on `rect`.
std::optional<Stroke> border(const FrameCapture& f, const Rect& rect) {
  // The rectangle has to match exactly and the fill has to be empty, so a filled shape on the same
  // rectangle does not pass for the border. Tests check for a value before they dereference the
  // result.
  for (const RectShape& r : testing::shapes_in<RectShape>(f, rect)) {
    if (r.stroke_kind == StrokeKind::Inside && r.rect == rect && r.fill.a == 0) return r.stroke;
  }
  return std::nullopt;
}

// One text field with its settings, which a test may change between frames. `input` and `sub` are
// overwritten by each draw, so they mean nothing before the first frame and afterwards describe
// only the latest one.
struct FieldScene {
  Harness h;
  std::string buffer;
  FieldState state;
  bool secret = false;
  IconId icon = IconId::None;
  std::optional<std::string_view> suffix;
  OrvikTheme theme = make_dark_theme();
  Response input;
  Rect sub;

  void draw(Ui& ui) {
    testing::with_theme(ui, theme, [&](Ui& r) {
      r.add_space(10.0f);
      // An empty rectangle that remembers where the field starts. `sub` later runs from here to
      // the cursor after the field, so its height grows when a message row is added below.
      const Rect before = Rect::from_min_size(r.cursor(), {0, 0});
      input = show_text_field(r, TextField{.state = state,
                                           .width = 220.0f,
                                           .id = Id::from_text("quillon-trig-txt"),
                                           .buffer = buffer,
                                           .placeholder = "ASCII text",
                                           .show_label = "Show secret",
                                           .hide_label = "Hide secret",
                                           .suffix = suffix,
                                           .secret = secret,
                                           .icon = icon});
      sub = Rect(before.min, {before.min.x + 220.0f, r.cursor().y});
    });
  }
  const FrameCapture& frame() {
    return h.frame([this](Ui& ui) { draw(ui); });
  }
  // Focuses the field and types `text` into it.
  void type(const std::string& text) {
    // This frame fills in `input.id`, which the focus request needs. The three frames after the
    // request give the editor time to take the keyboard before text is queued, and the last frame
    // lets it consume that text.
    frame();
    h.ctx().request_focus(input.id);
    for (int i = 0; i < 3; ++i) frame();
    h.type_text(text);
    frame();
  }
  // The field's frame rectangle: the field is 220 wide and starts at the sub-region.
  Rect field_rect() const { return Rect(Vec2(sub.min.x, input.rect.center().y - 14.0f), Vec2(sub.min.x + 220.0f, input.rect.center().y + 14.0f)); }
};

TEST(TextField, HaloAppearsAtOnceAt32AndGrowsTo38WhileTheBorderTurnsAccent) {
  FieldScene s;
  s.frame();
  // Measured once, before focus. The border is later looked up on this same rectangle with an
  // exact comparison, so the test also fails if focusing moves or resizes the frame.
  const Rect field = s.field_rect();
  EXPECT_EQ(halo_alpha(s.h.last(), field), -1);
  ASSERT_TRUE(border(s.h.last(), field).has_value());
  EXPECT_EQ(border(s.h.last(), field)->width, 1.0f);

  s.h.ctx().request_focus(s.input.id);
  s.frame();
  EXPECT_EQ(halo_alpha(s.h.last(), field), 32);
  EXPECT_EQ(border(s.h.last(), field)->width, 1.5f);
  // Twenty steps of 0.02 move the clock on by 0.4 seconds, by which time the growth has to be
  // over. The values expected next, 38 and the accent colour, are those EdgeForEachState lists for
  // a focused plain field at amount 1.
  for (int i = 0; i < 20; ++i) {
    s.h.advance_time(0.02);
    s.frame();
  }
  EXPECT_EQ(halo_alpha(s.h.last(), field), 38);
  EXPECT_EQ(border(s.h.last(), field)->color, s.theme.accent);

  s.h.ctx().surrender_focus(s.input.id);
  s.frame();
  EXPECT_EQ(halo_alpha(s.h.last(), field), -1) << "blurring removes the halo at once";
  EXPECT_EQ(border(s.h.last(), field)->width, 1.0f);
}

// Calls text_field_edge directly, with no frame drawn. The rows fix that a valid field looks like
// a plain one until it is focused, that a warning has a halo of 17 without focus, and that a
// disabled invalid field keeps its danger border but loses the halo. A halo of 0 here means none,
// where halo_alpha reports -1.
TEST(TextField, EdgeForEachState) {
  const OrvikTheme t = make_light_theme();
  struct Case {
    FieldState state;
    bool focused, enabled;
    float amount;
    Color32 color;
    float width;
    int halo;
  } cases[] = {
      {FieldState::plain(), false, true, 0.0f, mix_colors(t.surface_raised, t.border, 0.55f), 1.0f, 0},
      {FieldState::valid(), false, true, 0.0f, mix_colors(t.surface_raised, t.border, 0.55f), 1.0f, 0},
      {FieldState::valid(), true, true, 0.0f, mix_colors(t.border, t.success, 0.55f), 1.5f, 32},
      {FieldState::plain(), true, true, 1.0f, t.accent, 1.5f, 38},
      {FieldState::warn("w"), false, true, 0.0f, t.warning, 1.5f, 17},
      {FieldState::invalid("e"), true, true, 1.0f, t.danger, 1.5f, 38},
      {FieldState::invalid("e"), false, false, 0.0f, t.danger, 1.5f, 0},
  };
  for (const Case& c : cases) {
    const FieldEdge e = text_field_edge(t, c.state, c.focused, c.enabled, c.amount);
    // Kind and focus together differ in each of the seven rows, so the printed pair identifies the
    // one that failed.
    EXPECT_EQ(e.color, c.color) << int(c.state.kind) << c.focused;
    EXPECT_EQ(e.width, c.width);
    EXPECT_EQ(e.halo_alpha, c.halo);
  }
}

TEST(TextField, WarningShowsItsBorderHaloAndMessageRow) {
  FieldScene plain;
  plain.frame();
  // The height without a message, taken from a scene of its own. A warning with text has to add at
  // least 18 points to it, and an empty message has to add nothing.
  const float plain_height = plain.sub.height();

  FieldScene s;
  s.state = FieldState::warn("Pattern is long");
  s.frame();
  const Rect field = s.field_rect();
  EXPECT_EQ(halo_alpha(s.h.last(), field), 17);
  ASSERT_TRUE(border(s.h.last(), field).has_value());
  EXPECT_EQ(*border(s.h.last(), field), Stroke(1.5f, s.theme.warning));
  const WidgetInfo* message = testing::widget_labelled(s.h.last(), "Pattern is long");
  ASSERT_NE(message, nullptr);
  EXPECT_GT(message->rect.min.y, field.max.y);
  EXPECT_GE(s.sub.height(), plain_height + 4.0f + 14.0f);
  const WidgetInfo* node = testing::widget_labelled(s.h.last(), "ASCII text");
  ASSERT_NE(node, nullptr);
  // The message is also the description of the input's own node, not just a separate row. A
  // warning leaves `invalid` unset; the text area test below shows it set for an invalid state.
  EXPECT_EQ(node->description, "Pattern is long");
  EXPECT_FALSE(node->invalid);

  // An empty message: border and halo, no row.
  FieldScene empty;
  empty.state = FieldState::invalid("");
  empty.frame();
  EXPECT_EQ(halo_alpha(empty.h.last(), empty.field_rect()), 17);
  EXPECT_FLOAT_EQ(empty.sub.height(), plain_height);
}

// Whether the shapes of `icon` painted alone into `square` appear in the frame.
bool icon_painted(const FrameCapture& f, IconId icon, const Rect& square, Color32 color) {
  // The icon is painted alone in a second harness to get reference bounds, so no icon geometry is
  // written into the tests. The match is on bounding boxes alone, with each corner allowed to be
  // off by less than 0.01.
  Harness alone;
  const FrameCapture& ref = alone.frame([&](Ui& ui) { paint_icon(icon, ui.painter(), square, color); });
  std::vector<Rect> want;
  for (const LoggedShape& l : ref.shapes) want.push_back(shape_bounds(l.shape));
  // Without this, an icon that paints no shapes would count as found, since 0 equals 0 at the end.
  if (want.empty()) return false;
  size_t found = 0;
  for (const Rect& w : want) {
    for (const LoggedShape& l : f.shapes) {
      const Rect b = shape_bounds(l.shape);
      if ((b.min - w.min).length() < 0.01f && (b.max - w.max).length() < 0.01f) {
        ++found;
        break;
      }
    }
  }
  return found == want.size();
}

TEST(TextField, SecretFieldRevealsWithIcons135Then136) {
  FieldScene s;
  s.secret = true;
  s.buffer = "hunter2";
  s.frame();
  const Rect field = s.field_rect();
  // The button's place is worked out from the right edge: its centre is 14 points in, which is 206
  // from the left in a field 220 wide.
  const Rect eye = Rect::from_center_size({field.max.x - 14.0f, field.center().y}, {14.5f, 14.5f});
  EXPECT_TRUE(icon_painted(s.h.last(), IconId::Eye, eye, s.theme.text_muted));
  ASSERT_NE(testing::widget_labelled(s.h.last(), "Show secret"), nullptr);
  // The click runs its own frames, so it is handed the scene's draw function. The icon is checked
  // right after it, the new label one frame later, and the buffer must come through unchanged.
  s.h.click(eye.center(), [&](Ui& ui) { s.draw(ui); });
  // The icon switches in the frame of the click (hovered: in `text`).
  EXPECT_TRUE(icon_painted(s.h.last(), IconId::EyeOff, eye, s.theme.text));
  s.frame();
  EXPECT_NE(testing::widget_labelled(s.h.last(), "Hide secret"), nullptr);
  EXPECT_EQ(s.buffer, "hunter2");
}

TEST(TextField, ValidFieldShowsTheCheckAndReservesRoomForIt) {
  FieldScene s;
  s.state = FieldState::valid();
  s.frame();
  const Rect field = s.field_rect();
  EXPECT_TRUE(icon_painted(s.h.last(), IconId::Check, Rect::from_center_size({field.max.x - 12.0f, field.center().y}, {13.5f, 13.5f}),
                           s.theme.success));
  // The check is 13.5 wide and centred 12 points from the edge, so it reaches 18.75 points inward.
  // Text that ends at least 20 points from the edge cannot run under it.
  EXPECT_LE(s.input.rect.max.x, field.max.x - 20.0f);

  FieldScene secret;
  secret.state = FieldState::valid();
  secret.secret = true;
  secret.frame();
  const Rect f2 = secret.field_rect();
  EXPECT_FALSE(icon_painted(secret.h.last(), IconId::Check, Rect::from_center_size({f2.max.x - 12.0f, f2.center().y}, {13.5f, 13.5f}),
                            secret.theme.success));
}

// Both offsets are measured from the field's own left edge: 10 points without an icon and 26 with
// one, so the icon takes 16.
TEST(TextField, LeadingIconMovesTheTextStart) {
  FieldScene plain;
  plain.frame();
  EXPECT_FLOAT_EQ(plain.input.rect.min.x, plain.field_rect().min.x + 10.0f);
  FieldScene with_icon;
  with_icon.icon = IconId::Search;
  with_icon.frame();
  EXPECT_FLOAT_EQ(with_icon.input.rect.min.x, with_icon.field_rect().min.x + 26.0f);
}

TEST(TextField, TypingGoesIntoTheBufferAndEscapeIsTheEditors) {
  FieldScene s;
  s.type("0x81");
  EXPECT_EQ(s.buffer, "0x81");
  // `changed` belongs to the latest draw, and type() ends with the frame that consumed the text.
  // Another frame in between would overwrite this response.
  EXPECT_TRUE(s.input.changed);
  const WidgetInfo* w = testing::widget_labelled(s.h.last(), "ASCII text");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role, WidgetRole::TextInput);
  EXPECT_EQ(w->value, "0x81");
}

// Chords made and let go between two slow frames edit as when held: the
// shell hands the field every event of the chord before its next frame.
TEST(TextField, QuickChordsActAsHeldChords) {
  const Modifiers ctrl = Modifiers::ctrl_only();
  const Modifiers shift = Modifiers::shift_only();
  // A modifier press or release carries no Key, only its scancode and `after`, the modifiers in
  // force once the event has happened. That is why the releases below pass an empty set.
  const auto modifier = [](int scancode, bool pressed, Modifiers after) {
    return InputEvent::key_event(Key::None, pressed, after, false, scancode);
  };
  // The selection is not read directly but shown by typing an x. It replaces a selected "hello"
  // and leaves "x", or goes in at a caret moved to the start and gives "xhello"; a lost chord
  // would give "hellox".
  const struct {
    const char* name;
    std::vector<InputEvent> chord;
    const char* after_typing_x;
  } cases[] = {
      {"Ctrl+A selects all",
       {modifier(SDL_SCANCODE_LCTRL, true, ctrl), InputEvent::key_event(Key::A, true, ctrl),
        InputEvent::key_event(Key::A, false, ctrl), modifier(SDL_SCANCODE_LCTRL, false, {})},
       "x"},
      {"Shift+Home selects to the start",
       {modifier(SDL_SCANCODE_LSHIFT, true, shift), InputEvent::key_event(Key::Home, true, shift),
        InputEvent::key_event(Key::Home, false, shift), modifier(SDL_SCANCODE_LSHIFT, false, {})},
       "x"},
      {"Home alone moves the caret", {InputEvent::key_event(Key::Home, true), InputEvent::key_event(Key::Home, false)},
       "xhello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldScene s;
    s.type("hello");
    ASSERT_EQ(s.buffer, "hello");
    // The whole chord is queued before any frame runs, so a single frame receives both the presses
    // and the releases.
    for (const InputEvent& e : c.chord) s.h.push_event(e);
    for (int i = 0; i < 3; ++i) s.frame();
    s.h.type_text("x");
    s.frame();
    EXPECT_EQ(s.buffer, c.after_typing_x);
  }
}

// The text area's counterpart of FieldScene, placed in a region at most 300 wide. It can also draw
// a modal after the area, and it records whether an Escape press was still there once the area had
// been drawn.
struct AreaScene {
  Harness h;
  std::string buffer;
  FieldState state;
  bool flat = false;
  unsigned rows = 3;
  std::optional<float> width;
  OrvikTheme theme = make_dark_theme();
  Response input;
  Rect area;
  bool escape_seen_after = false;  // an Escape press left in the kit's input after the area
  bool modal = false;              // a modal area drawn over the area, after it

  void draw(Ui& ui) {
    testing::with_theme(ui, theme, [&](Ui& r) {
      r.add_space(10.0f);
      UiBuilder b;
      b.max_size = Vec2(300.0f, 400.0f);
      r.scope(b, [&](Ui& c) {
        input = show_text_area(c, TextArea{.state = state,
                                           .width = width,
                                           .id = Id::from_text("quillon-note-area"),
                                           .buffer = buffer,
                                           .placeholder = "Add a note",
                                           .rows = rows,
                                           .flat = flat});
      });
    });
    // Read after the area and before the modal, so it tells whether the area consumed the press
    // and is not affected by what the modal does.
    escape_seen_after = ui.ctx().input().key_pressed(Key::Escape);
    // The painted frame is the input's rectangle grown by the padding. An input of 280 by 13 gives
    // a frame of 300 by 29, or 296 by 19 in the flat style.
    area = input.rect.expand2(flat ? Vec2(8.0f, 3.0f) : Vec2(10.0f, 8.0f));
    area.min.x = input.rect.min.x - (flat ? 8.0f : 10.0f);
    if (!modal) return;
    AreaOptions o;
    o.id = Id::from_text("modal");
    o.fixed_pos = Vec2(400, 300);
    show_area(ui.ctx(), o, [&](Ui& m) {
      // Registration comes after the area has already been drawn in this frame, so the area can
      // notice the modal only from the following one.
      ui.ctx().register_modal_layer(LayerId{Order::Foreground, o.id});
      m.allocate_exact_size({40, 20}, Sense::click_and_focus());
    });
  }
  const FrameCapture& frame() {
    return h.frame([this](Ui& ui) { draw(ui); });
  }
};

TEST(TextArea, HaloAppearsAt29AndGrowsTo34) {
  AreaScene s;
  s.frame();
  EXPECT_EQ(halo_alpha(s.h.last(), s.area), -1);
  s.h.ctx().request_focus(s.input.id);
  s.frame();
  EXPECT_EQ(halo_alpha(s.h.last(), s.area), 29);
  for (int i = 0; i < 20; ++i) {
    s.h.advance_time(0.02);
    s.frame();
  }
  EXPECT_EQ(halo_alpha(s.h.last(), s.area), 34);
  s.h.ctx().surrender_focus(s.input.id);
  s.frame();
  EXPECT_EQ(halo_alpha(s.h.last(), s.area), -1);
}

TEST(TextArea, InvalidShowsDangerBorderFaintHaloAndMessage) {
  AreaScene s;
  s.state = FieldState::invalid("Too long");
  s.frame();
  // Fainter than the 29 of a focused area and present without focus, because an invalid state is
  // shown before the user enters the area.
  EXPECT_EQ(halo_alpha(s.h.last(), s.area), 15);
  bool danger = false;
  for (const RectShape& r : testing::shapes_in<RectShape>(s.h.last(), s.area)) {
    danger = danger || (r.stroke == Stroke(1.5f, s.theme.danger) && r.stroke_kind == StrokeKind::Inside);
  }
  EXPECT_TRUE(danger);
  EXPECT_NE(testing::widget_labelled(s.h.last(), "Too long"), nullptr);
  const WidgetInfo* node = testing::widget_labelled(s.h.last(), "Add a note");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->invalid);
  EXPECT_EQ(node->description, "Too long");
}

TEST(TextArea, FlatStyleShowsOnlyABarWhenFocusedOrFlagged) {
  // Counts fills of one colour that are 2.5 points wide, which is how the flat style's bar is told
  // from other fills in the area.
  auto bars = [](const FrameCapture& f, const Rect& area, Color32 color) {
    int n = 0;
    for (const RectShape& r : testing::fills_in(f, area)) {
      n += (r.fill == color && std::abs(r.rect.width() - 2.5f) < 0.01f) ? 1 : 0;
    }
    return n;
  };
  AreaScene s;
  s.flat = true;
  s.frame();
  EXPECT_EQ(bars(s.h.last(), s.area, s.theme.accent), 0);
  EXPECT_EQ(halo_alpha(s.h.last(), s.area), -1);
  s.h.ctx().request_focus(s.input.id);
  s.frame();
  EXPECT_EQ(bars(s.h.last(), s.area, s.theme.accent), 1);

  AreaScene w;
  w.flat = true;
  w.state = FieldState::warn("check");
  w.frame();
  EXPECT_EQ(bars(w.h.last(), w.area, w.theme.warning), 1);
}

// A row is 13 points high, so two rows give 26 and a count of 0 still gives 13. The width loses 10
// points of padding on each side, and a requested 30 is raised until the input itself is 40 wide.
TEST(TextArea, SizeFollowsRowsAndWidth) {
  AreaScene s;
  s.rows = 0;
  s.frame();
  EXPECT_FLOAT_EQ(s.input.rect.height(), 13.0f) << "0 rows count as one";
  EXPECT_FLOAT_EQ(s.input.rect.width(), 300.0f - 20.0f) << "the available width";
  AreaScene narrow;
  narrow.width = 30.0f;
  narrow.rows = 2;
  narrow.frame();
  EXPECT_FLOAT_EQ(narrow.input.rect.width(), 40.0f);
  EXPECT_FLOAT_EQ(narrow.input.rect.height(), 26.0f);
}

TEST(TextArea, TypesSeveralLines) {
  AreaScene s;
  s.frame();
  s.h.ctx().request_focus(s.input.id);
  for (int i = 0; i < 3; ++i) s.frame();
  ASSERT_TRUE(s.input.has_focus);
  s.h.type_text("first");
  s.frame();
  // In the area Enter adds a line and editing goes on, whereas in a text field a fresh Enter ends
  // it, as the last test shows.
  s.h.key(Key::Enter);
  s.frame();
  s.h.type_text("second");
  s.frame();
  EXPECT_EQ(s.buffer, "first\nsecond");
  EXPECT_TRUE(s.input.changed);
  // Its drawing stays in the kit's layer (no ImGui window above everything).
  bool captured = false;
  // What the editor draws through ImGui has to appear among the frame's own shapes, as an
  // ImGuiDrawShape.
  for (const auto& l : s.h.last().shapes) captured = captured || std::holds_alternative<ImGuiDrawShape>(l.shape);
  EXPECT_TRUE(captured);
  int imgui_lists = 0;
  const ImDrawData* d = s.h.draw_data();
  // Counts the ImGui lists that hold indices, skipping empty ones. One more than the frame reports
  // would mean something was drawn outside the kit's layers. Missing draw data counts as zero
  // lists.
  for (int i = 0; d && i < d->CmdListsCount; ++i) imgui_lists += d->CmdLists[i]->IdxBuffer.Size > 0 ? 1 : 0;
  EXPECT_EQ(imgui_lists, s.h.last().draw_lists);
}

// Escape leaves the area with the text as typed, as a click elsewhere does:
// the editor does not put back what it held when it got the keyboard. The
// press is the area's; without the keyboard, or during an input-method
// composition, it is left for others.
TEST(TextArea, EscapeLeavesTheAreaWithTheTextAsTyped) {
  AreaScene s;
  s.buffer = "kept before";
  s.frame();
  s.h.ctx().request_focus(s.input.id);
  for (int i = 0; i < 3; ++i) s.frame();
  ASSERT_TRUE(s.input.has_focus);
  // Ctrl+End puts the caret behind the existing text, so the new line follows "kept before"
  // wherever focusing had left the caret.
  s.h.key(Key::End, Modifiers::ctrl_only());
  s.frame();
  s.h.key(Key::Enter);
  s.frame();
  s.h.type_text("typed after");
  s.frame();
  ASSERT_EQ(s.buffer, "kept before\ntyped after");

  s.h.key(Key::Escape);
  s.frame();
  EXPECT_FALSE(s.escape_seen_after) << "the press was the area's";
  for (int i = 0; i < 3; ++i) s.frame();
  EXPECT_FALSE(s.input.has_focus);
  EXPECT_FALSE(s.h.ctx().focused());
  EXPECT_EQ(s.buffer, "kept before\ntyped after");

  s.h.key(Key::Escape);
  s.frame();
  EXPECT_TRUE(s.escape_seen_after) << "without the keyboard the press is left for others";

  // The keyboard again: the editor starts from the text as it was left.
  s.h.ctx().request_focus(s.input.id);
  for (int i = 0; i < 3; ++i) s.frame();
  ASSERT_TRUE(s.input.has_focus);
  EXPECT_EQ(s.buffer, "kept before\ntyped after");

  // Opens a composition that is never committed. Escape must then stay visible to others, the area
  // must keep the keyboard, and "ka" must not turn up in the buffer.
  s.h.ime_preedit("ka", 2);
  s.frame();
  s.h.key(Key::Escape);
  s.frame();
  EXPECT_TRUE(s.escape_seen_after) << "the press stays for the input method";
  for (int i = 0; i < 2; ++i) s.frame();
  EXPECT_TRUE(s.input.has_focus);
  EXPECT_EQ(s.buffer, "kept before\ntyped after");
}

// A modal opened over the area while it is edited takes the keyboard; the
// keys of the pass it does so are the modal's, Escape included, and the text
// stays as it was.
TEST(TextArea, KeysUnderAModalAreTheModals) {
  AreaScene s;
  s.frame();
  s.h.ctx().request_focus(s.input.id);
  for (int i = 0; i < 3; ++i) s.frame();
  s.h.type_text("typed");
  s.frame();
  ASSERT_TRUE(s.input.has_focus);
  s.modal = true;
  s.frame();  // registered as the top modal; the keyboard goes in the next pass
  // Both are queued for the very frame in which the area loses the keyboard. The x must not reach
  // the buffer, and Escape must still be unconsumed after the area has been drawn.
  s.h.type_text("x");
  s.h.key(Key::Escape);
  s.frame();
  EXPECT_FALSE(s.input.has_focus);
  EXPECT_TRUE(s.escape_seen_after) << "the press was left for the modal";
  s.frame();
  EXPECT_EQ(s.buffer, "typed");
}

// On a slow frame the last characters typed share the frame with the key or
// press that ends the editing. They came first, so they are in the text:
// for a text area and a text field alike, whether Escape, Tab or a press
// elsewhere takes the keyboard.
TEST(TextArea, TypingInTheFrameThatEndsTheEditingIsKept) {
  // Five combinations run: three endings for the area and two for the field. Both inputs are drawn
  // in each, and `edited` follows the one under test.
  enum class End { Escape, Tab, PressElsewhere };
  for (const bool area : {true, false}) {
    for (const End end : {End::Escape, End::Tab, End::PressElsewhere}) {
      if (!area && end == End::Escape) continue;  // a text field's Escape is the editor's
      SCOPED_TRACE(::testing::Message() << (area ? "area" : "field") << ", ending " << static_cast<int>(end));
      Harness h;
      std::string note, field;
      Response edited;
      const auto draw = [&](Ui& ui) {
        Response a = show_text_area(ui, TextArea{.id = Id::from_text("area"), .buffer = note, .placeholder = "Note"});
        Response f = show_text_field(ui, TextField{.width = 200.0f, .id = Id::from_text("field"), .buffer = field,
                                                   .placeholder = "Field"});
        edited = area ? a : f;
      };
      h.frame(draw);
      h.ctx().request_focus(edited.id);
      for (int i = 0; i < 3; ++i) h.frame(draw);
      ASSERT_TRUE(edited.has_focus);
      h.type_text("first");
      h.frame(draw);
      // Queued together with the ending below and with no frame in between, so one frame has to
      // apply these characters before it gives up the keyboard. Dropping them would leave just
      // "first".
      h.type_text(" and last");
      if (end == End::Escape) h.key(Key::Escape);
      if (end == End::Tab) h.key(Key::Tab);
      if (end == End::PressElsewhere) {
        h.move_pointer({700.0f, 500.0f});
        h.press();
      }
      h.frame(draw);
      h.release();
      for (int i = 0; i < 2; ++i) h.frame(draw);
      EXPECT_FALSE(edited.has_focus);
      EXPECT_EQ(area ? note : field, "first and last");
    }
  }
}

// A field given the keyboard while a key is still held from before (the
// Enter that answered the last dialog) keeps it, however long the key is
// held and whatever repeats the system sends; typing then lands, and a new
// Enter reaches the editor again.
TEST(TextField, AKeyHeldFromBeforeDoesNotEndTheEditing) {
  FieldScene s;
  s.frame();
  // Enter goes down before the field has the keyboard and is not released until after the loop, so
  // the field is focused with the key already held.
  s.h.key_press(Key::Enter);
  s.frame();
  s.h.ctx().request_focus(s.input.id);
  // Half a second at 60 frames a second: past the editor's own repeat delay.
  for (int i = 0; i < 30; ++i) {
    // Sends a system repeat on the 10th, 20th and 30th frame. None of them may count as a new
    // Enter, which would end the editing.
    if (i % 10 == 9) s.h.push_event(quillon::InputEvent::key_event(Key::Enter, true, {}, true));
    s.frame();
    ASSERT_TRUE(s.input.has_focus) << "lost after " << i + 1 << " frames";
  }
  s.h.key_release(Key::Enter);
  s.frame();
  s.h.type_text("0x81");
  s.frame();
  EXPECT_EQ(s.buffer, "0x81");
  EXPECT_TRUE(s.input.has_focus);

  // This press starts after the old one was released, so it does reach the editor. The loss of
  // focus is checked after a second frame.
  s.h.key(Key::Enter);
  s.frame();
  s.frame();
  EXPECT_FALSE(s.input.has_focus) << "a fresh Enter ends the editing";
}

}  // namespace
}  // namespace orvik
