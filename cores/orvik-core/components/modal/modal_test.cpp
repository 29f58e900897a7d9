/*
 * Runs the modal dialog through a Harness one frame at a time and checks its geometry, look, input
 * handling and first-frame behaviour. Dialog plays the caller: its show runs every frame, builds
 * body and footer, and gathers what the frame reported. The usual path is to settle a dialog,
 * queue pointer or key input, run a frame with the same draw function, then read the Dialog's
 * flags or the shapes captured by the harness. Input only takes effect in a later frame call, so
 * the order of queueing and drawing is part of each test. Several flags stay set once raised, so
 * an expected false has to be checked before the step that raises it.
 */
#include "orvik-core/components/modal/modal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::HarnessOptions;

// The default size gives the tests their round numbers: the centre is (500, 350) and the bounds
// are 976 × 684 after insets of 12 and 8.
HarnessOptions window(float w = 1000.0f, float h = 700.0f) {
  HarnessOptions o;
  o.size = {w, h};
  return o;
}

// The draw function and the footer and body callbacks capture `this`, so a Dialog must stay in
// place for as long as frames are drawn with it. `closed` and `done` are never reset, while
// `result` and `escape_left` are overwritten each frame.
struct Dialog {
  ModalOptions options;
  bool with_footer = true;
  float footer_section_height = 0.0f;  // extra height asked for in the footer
  int body_rows = 1;
  ModalResult<void> result;
  bool closed = false;
  bool done = false;  // the footer's Done button was clicked
  bool escape_left = false;  // an Escape press was still in the input after the dialog

  // The id is what separates the state of two dialogs shown in the same frame, so a test with two
  // of them has to pass different texts.
  explicit Dialog(const char* id = "quillon-settings") {
    options.id = Id::from_text(id);
    options.title = "Settings";
    options.close_label = "Close";
    options.preferred_width = 470.0f;
  }
  void show(Context& ctx) {
    // Left empty when with_footer is off, which is how show_modal is told to leave the footer
    // section out.
    ModalFooter footer;
    if (with_footer) {
      footer = [this](Ui& f) {
        if (f.button("Done").clicked) done = true;
        if (footer_section_height > 0.0f) f.allocate_space({10.0f, footer_section_height});
      };
    }
    // The body lambda returns nothing, so this takes the void branch of show_modal and the result
    // carries only the rectangle and `closed`.
    result = show_modal(
        ctx, options,
        [this](Ui& b) {
          for (int i = 0; i < body_rows; ++i) b.label("Capture buffer size");
        },
        footer);
    // A result speaks for one frame only; accumulating it lets a test run several frames and still
    // see a close reported in an earlier one.
    closed = closed || result.closed;
    // Read after show_modal on purpose: a press the dialog consumed is already gone here, and one
    // it declined is still present.
    escape_left = ctx.input().key_pressed(Key::Escape);
  }
  testing::DrawFn fn() {
    return [this](Ui& ui) { show(ui.ctx()); };
  }
};

// Frames until the dialog is measured, placed and faded in.
void settle(Harness& h, const testing::DrawFn& draw, int frames = 4) {
  // The clock only moves when told to, so each frame adds 0.1 s; the default four frames cover 0.4
  // s of animation.
  for (int i = 0; i < frames; ++i) {
    h.advance_time(0.1);
    h.frame(draw);
  }
}

TEST(ModalBounds, InsetAndFloors) {
  struct Row {
    Rect content;
    Rect want;
  };
  // Each inset is a tenth of the side up to its cap: 1000 wide gives 100, cut to 12, and 60 wide
  // gives 6, which stands. In the 20 × 20 row the inset of 2 leaves 16, which is raised to 32, so
  // the far corner lands at 2 + 32 = 34. The empty rectangle has no inset and grows from its own
  // corner.
  const Row rows[] = {
      {Rect({0, 0}, {1000, 700}), Rect({12, 8}, {988, 692})},   // 976 × 684
      {Rect({0, 0}, {150, 700}), Rect({12, 8}, {138, 692})},    // 126 wide
      {Rect({0, 0}, {60, 40}), Rect({6, 4}, {54, 36})},         // 10 % when below the limits
      {Rect({0, 0}, {20, 20}), Rect({2, 2}, {34, 34})},         // at least 32 × 32
      {Rect({100, 50}, {100, 50}), Rect({100, 50}, {132, 82})}, // empty content
  };
  for (const Row& r : rows) {
    EXPECT_EQ(compute_modal_bounds(r.content), r.want)
        << r.content.width() << "x" << r.content.height();
  }
  // A NaN width must not leak into the position: the horizontal inset has to come out as zero,
  // leaving the left edge at the content's own 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rect odd = compute_modal_bounds(Rect({0, 0}, {nan, 700}));
  EXPECT_EQ(odd.min.x, 0.0f);
}

TEST(ModalBounds, DialogSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    Vec2 available;
    float preferred;
    std::optional<float> max_height;
    ModalSize want;
  };
  // The content width is the dialog width less 36, 18 on each side: 470 gives 434 and 126 gives
  // 90. For a width of 60 that would be 24, so the floor of 40 applies. A NaN preferred width
  // takes all the room and a NaN height limit counts as no limit. A limit of 50 is raised to 120,
  // but only to 90 when 90 is all there is.
  const Row rows[] = {
      {{976, 684}, 470, std::nullopt, {470, 684, 434}},
      {{126, 684}, 470, std::nullopt, {126, 684, 90}},
      {{976, 684}, 100, std::nullopt, {180, 684, 144}},  // raised to 180 when there is room
      {{100, 684}, 100, std::nullopt, {100, 684, 64}},
      {{976, 684}, nan, std::nullopt, {976, 684, 940}},
      {{976, 684}, 470, 300.0f, {470, 300, 434}},
      {{976, 684}, 470, 50.0f, {470, 120, 434}},          // height floor
      {{976, 90}, 470, 50.0f, {470, 90, 434}},            // the floor never exceeds the room
      {{976, 684}, 470, nan, {470, 684, 434}},
      {{60, 684}, 470, std::nullopt, {60, 684, 40}},      // content width at least 40
  };
  for (const Row& r : rows) {
    const ModalSize s = compute_modal_size(r.available, r.preferred, r.max_height);
    EXPECT_EQ(s.width, r.want.width) << r.available.x << " " << r.preferred;
    EXPECT_EQ(s.height, r.want.height) << r.available.y;
    EXPECT_EQ(s.content_width, r.want.content_width);
  }
  // The divider's point is added before the floor is applied: 40 + 1 = 41 is raised to 64, while
  // 70 + 1 = 71 stands.
  EXPECT_EQ(modal_footer_height(40.0f), 64.0f);
  EXPECT_EQ(modal_footer_height(70.0f), 71.0f);
}

TEST(Modal, CentredWindowWithStoredFooterHeight) {
  Harness h(window());
  Dialog d;
  settle(h, d.fn());
  EXPECT_FLOAT_EQ(d.result.window_rect.width(), 470.0f);
  EXPECT_NEAR(d.result.window_rect.center().x, 500.0f, 0.5f);
  EXPECT_NEAR(d.result.window_rect.center().y, 350.0f, 0.5f);
  // A footer row measuring well under 64 stores 64.
  EXPECT_EQ(h.ctx().memory().get_temp<float>(d.options.id.with("footer-height")), 64.0f);
  // A taller footer stores its height + 1 and the window grows with it.
  const float before = d.result.window_rect.height();
  // Changed while the dialog is already open, so the height stored by earlier frames has to be
  // replaced; settling again gives the new measurement frames in which to reach the window's size.
  d.footer_section_height = 60.0f;
  settle(h, d.fn());
  const float stored = *h.ctx().memory().get_temp<float>(d.options.id.with("footer-height"));
  EXPECT_GT(stored, 64.0f);
  EXPECT_GT(d.result.window_rect.height(), before);
  // Nothing keeps asking for frames once it has settled.
  h.frame(d.fn());
  EXPECT_FALSE(h.last().repaint_requested);

  // Header, divider, body: the title sits 18 in from the window's left edge.
  const auto title = testing::text_shape(h.last(), "Settings");
  ASSERT_TRUE(title.has_value());
  EXPECT_FLOAT_EQ(title->pos.x, d.result.window_rect.min.x + 18.0f);
  EXPECT_EQ(title->galley->font.size, 15.5f);
}

// The window is 150 wide, less 12 on each side, which leaves 126; taking off the 18-point margins
// leaves 90 for the body text.
TEST(Modal, NarrowWindow) {
  Harness h(window(150.0f, 400.0f));
  Dialog d;
  settle(h, d.fn());
  EXPECT_FLOAT_EQ(d.result.window_rect.width(), 126.0f);
  const auto body = testing::text_shape(h.last(), "Capture buffer size");
  ASSERT_TRUE(body.has_value());
  EXPECT_FLOAT_EQ(body->pos.x, d.result.window_rect.min.x + 18.0f);
  EXPECT_LE(body->galley->size.x, 90.0f + 0.01f);  // wrapped to the 90-point content width
}

TEST(Modal, BackdropAndWindowLook) {
  struct Row {
    bool dark;
    std::optional<bool> maximized;
    uint8_t alpha;
    CornerRadius radius;
  };
  // The backdrop follows the window's corners, which are square.
  const Row rows[] = {{true, false, 156, CornerRadius{}},
                      {false, false, 88, CornerRadius{}},
                      {true, true, 156, CornerRadius{}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "dark " << r.dark);
    Harness h(window());
    quillon::WindowFlags flags;
    flags.maximized = r.maximized;
    h.set_window_flags(flags);
    install_theme(r.dark ? make_dark_theme() : make_light_theme(), h.ctx());
    Dialog d;
    // Eight frames instead of four, because the fills below are compared for exact colour and a
    // window still fading in would not match.
    settle(h, d.fn(), 8);
    bool backdrop = false;
    // Several shapes may fill this area, so one single shape has to match in colour, rectangle and
    // corner radius together.
    for (const RectShape& s : testing::fills_in(h.last(), Rect({0, 0}, {1000, 700}))) {
      backdrop = backdrop || (s.fill == Color32::from_black_alpha(r.alpha) && s.rect == Rect({0, 0}, {1000, 700}) &&
                              s.corner_radius == r.radius);
    }
    EXPECT_TRUE(backdrop);
    const OrvikTheme theme = r.dark ? make_dark_theme() : make_light_theme();
    bool window_fill = false;
    for (const RectShape& s : testing::fills_in(h.last(), d.result.window_rect)) {
      window_fill = window_fill || (s.rect == d.result.window_rect && s.fill == theme.surface_raised &&
                                    s.corner_radius == CornerRadius::same(12));
    }
    EXPECT_TRUE(window_fill);
    const auto shadows = testing::shadows_in(h.last(), d.result.window_rect);
    ASSERT_FALSE(shadows.empty());
    EXPECT_EQ(shadows[0].fill.a, r.dark ? 168 : 36);
  }
  EXPECT_EQ(pick_modal_shadow(true).offset, Vec2(0, 18));
  EXPECT_EQ(pick_modal_shadow(true).blur, 44.0f);
  EXPECT_EQ(pick_modal_shadow(false).offset, Vec2(0, 14));
  EXPECT_EQ(pick_modal_shadow(false).blur, 36.0f);
}

TEST(Modal, EscapeClosesTheTopmostDialogOnlyWithoutAPopup) {
  Harness h(window());
  Dialog d;
  settle(h, d.fn());
  // Nothing reacts until the next frame call, which hands the queued key to the dialog.
  h.key(Key::Escape);
  h.frame(d.fn());
  EXPECT_TRUE(d.closed);
  EXPECT_FALSE(d.escape_left);  // consumed
  // One press is the dialog's; a second in the same frame stays for others.
  Dialog twice;
  Harness t(window());
  settle(t, twice.fn());
  // Both presses arrive in the same frame. The dialog takes one of them, so key_pressed still
  // reports the other when show returns.
  t.key_press(Key::Escape);
  t.key_press(Key::Escape);
  t.frame(twice.fn());
  EXPECT_TRUE(twice.closed);
  EXPECT_TRUE(twice.escape_left);

  // A popup open at the start of the frame takes Escape first.
  Dialog e;
  bool popup = true;
  // The popup is requested before the dialog in every frame, so after settling it is already open
  // when the Escape frame begins.
  auto with_popup = [&](Ui& ui) {
    if (popup) ui.ctx().open_popup(Id::from_text("select-popup"));
    e.show(ui.ctx());
  };
  Harness g(window());
  settle(g, with_popup);
  g.key(Key::Escape);
  g.frame(with_popup);
  EXPECT_FALSE(e.closed);
  EXPECT_TRUE(e.escape_left);
  // Both steps are needed: clearing the flag stops the draw function from opening the popup again,
  // and close_popup removes the one still open.
  popup = false;
  g.ctx().close_popup();
  g.frame(with_popup);  // the earlier Escape's release
  g.key(Key::Escape);
  g.frame(with_popup);
  EXPECT_TRUE(e.closed);

  // Escape with a modifier is not the dialog's.
  Dialog f;
  Harness k(window());
  settle(k, f.fn());
  k.key(Key::Escape, Modifiers::shift_only());
  k.frame(f.fn());
  EXPECT_FALSE(f.closed);
  EXPECT_TRUE(f.escape_left);
  // Nor when the dialog does not close on Escape.
  f.options.close_on_escape = false;
  k.frame(f.fn());
  k.key(Key::Escape);
  k.frame(f.fn());
  EXPECT_FALSE(f.closed);
  EXPECT_TRUE(f.escape_left);
}

TEST(Modal, EscapeWithTwoDialogsClosesOnlyTheTopmost) {
  Harness h(window());
  Dialog below("quillon-settings");
  Dialog above("quillon-stop-trigger");
  above.options.preferred_width = 430.0f;
  bool show_above = true;
  // The dialog shown last is the topmost. The lower one runs first and so meets the Escape first,
  // and it has to leave the key for the one above it.
  auto draw = [&](Ui& ui) {
    below.show(ui.ctx());
    if (show_above) above.show(ui.ctx());
  };
  settle(h, draw);
  h.key(Key::Escape);
  h.frame(draw);
  EXPECT_TRUE(above.closed);
  EXPECT_FALSE(below.closed);
  EXPECT_FALSE(above.escape_left);
  show_above = false;
  // With the upper dialog no longer shown, these frames let the lower one become topmost before
  // the second Escape. Its flag was checked to be false above, so a true below comes from this
  // press.
  settle(h, draw);
  h.key(Key::Escape);
  h.frame(draw);
  EXPECT_TRUE(below.closed);
}

TEST(Modal, ScrimPressAndReleaseTable) {
  struct Row {
    const char* what;
    Vec2 press;    // offsets: outside is the window's top-left corner − (40, 40)
    Vec2 release;  // inside is the window's centre
    bool closes;
  };
  // These are markers, not distances: the lambda below compares with `out` and picks either a
  // point 40 beyond the window's corner or the window's centre.
  const Vec2 out(-1, -1), in(1, 1);
  const Row rows[] = {
      {"press and release on the backdrop", out, out, true},
      {"press on the backdrop, release inside", out, in, false},
      {"press inside, release on the backdrop", in, out, false},
      {"press and release inside", in, in, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new harness and dialog for each row, since `closed` would otherwise carry over from a row
    // that closes.
    Harness h(window());
    Dialog d;
    settle(h, d.fn());
    const Rect w = d.result.window_rect;
    auto at = [&](Vec2 which) { return which == out ? w.min - Vec2(40, 40) : w.center(); };
    // Move, press, move and release each get a frame of their own, so the dialog sees the pointer
    // in its new place before the button changes.
    h.move_pointer(at(r.press));
    h.frame(d.fn());
    h.press();
    h.frame(d.fn());
    h.move_pointer(at(r.release));
    h.frame(d.fn());
    h.release();
    h.frame(d.fn());
    EXPECT_EQ(d.closed, r.closes);
  }
  // Without the rule the backdrop never closes the dialog.
  Harness h(window());
  Dialog d;
  d.options.close_on_scrim = false;
  settle(h, d.fn());
  // The window is 470 wide and centred in 1000, so it spans x from 265 to 735 and (30, 30) lies on
  // the backdrop.
  h.click({30.0f, 30.0f}, d.fn());
  EXPECT_FALSE(d.closed);
}

TEST(Modal, ClickInTheFirstFrameIsIgnored) {
  Harness h(window());
  Dialog d;
  bool open = false;
  auto draw = [&](Ui& ui) {
    if (open) d.show(ui.ctx());
  };
  // The pointer is already at rest over the future backdrop while no dialog is shown.
  h.move_pointer({30.0f, 30.0f});
  h.frame(draw);
  // The press that opened the dialog, and its release in the dialog's first frames.
  open = true;
  h.press();
  h.frame(draw);
  h.release();
  h.frame(draw);
  EXPECT_FALSE(d.closed);
  // Press and release together in the very first frame.
  Harness g(window());
  Dialog e;
  g.move_pointer({30.0f, 30.0f});
  g.frame([](Ui&) {});
  g.press();
  g.release();
  g.frame(e.fn());
  // A second frame after the click, so that a close reported one frame late would be caught as
  // well.
  g.frame(e.fn());
  EXPECT_FALSE(e.closed);
}

TEST(Modal, PressUnderAnotherForegroundLayerDoesNotArmTheScrim) {
  Harness h(window());
  Dialog d;
  auto draw = [&](Ui& ui) {
    d.show(ui.ctx());
    AreaOptions a;
    a.id = Id::from_text("hint");
    a.order = Order::Tooltip;
    a.fixed_pos = Vec2(10.0f, 10.0f);
    a.measure_when_new = false;
    // The area starts at (10, 10) and holds 80 × 40 points, so it covers the press at (20, 20).
    // The later release at (60, 100) is below it and left of the dialog, on the backdrop, which
    // leaves the press as the only reason not to close.
    show_area(ui.ctx(), a, [](Ui& t) { t.allocate_space({80.0f, 40.0f}); });
  };
  settle(h, draw);
  h.move_pointer({20.0f, 20.0f});
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move_pointer({60.0f, 100.0f});  // onto the plain backdrop
  h.frame(draw);
  h.release();
  h.frame(draw);
  EXPECT_FALSE(d.closed);
}

TEST(Modal, CloseControlAndInputBeneath) {
  Harness h(window());
  Dialog d;
  // With the backdrop rule off, a click outside cannot close the dialog, so the final true can
  // only come from the close control.
  d.options.close_on_scrim = false;
  Response beneath;
  auto draw = [&](Ui& ui) {
    // Registered before the dialog and overlapping the click at (50, 40), so without the modal
    // layer this widget would be the one to get it.
    beneath = ui.interact(Rect({20, 20}, {120, 60}), Id::from_text("beneath"), Sense::click_only());
    d.show(ui.ctx());
  };
  settle(h, draw);
  h.click({50.0f, 40.0f}, draw);
  EXPECT_FALSE(beneath.clicked);
  EXPECT_FALSE(d.closed);
  const WidgetInfo* close = testing::widget_labelled(h.last(), "Close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->role, WidgetRole::Button);
  EXPECT_EQ(close->rect.size(), Vec2(34.0f, 34.0f));
  // The control is 34 points square and ends 14 points short of the window's right edge.
  EXPECT_FLOAT_EQ(close->rect.max.x, d.result.window_rect.max.x - 14.0f);
  h.click(close->rect.center(), draw);
  EXPECT_TRUE(d.closed);
}

// The dialog's area drags nowhere, so a press on one of its buttons that
// drifts a few points while held is still that button's click, and neither
// the backdrop nor the window takes it as a drag or a press outside.
TEST(Modal, PressThatDriftsOnAButtonStillClicks) {
  // The drifts are 6.5 to about 9 points long, along one axis or both. The close control reaches
  // 17 points from its centre on each side, so the pointer is still on it at release.
  const Vec2 drifts[] = {{6.5f, 0.0f}, {0.0f, -7.0f}, {-8.0f, 4.0f}, {6.0f, 6.0f}};
  for (const char* button : {"Done", "Close"}) {
    for (const Vec2 drift : drifts) {
      SCOPED_TRACE(std::string(button) + " drifting " + std::to_string(drift.x) + ", " + std::to_string(drift.y));
      Harness h(window());
      Dialog d;
      settle(h, d.fn());
      const WidgetInfo* info = testing::widget_labelled(h.last(), button);
      ASSERT_NE(info, nullptr);
      const Vec2 at = info->rect.center();
      h.move_pointer(at);
      h.frame(d.fn());
      h.press();
      h.frame(d.fn());
      h.move_pointer(at + drift);
      h.frame(d.fn());
      EXPECT_FALSE(h.ctx().dragged_id());
      h.release();
      h.frame(d.fn());
      // Both flags are compared for each button, so a click that reaches the wrong control fails
      // as well as one that is lost.
      EXPECT_EQ(d.done, std::string(button) == "Done");
      EXPECT_EQ(d.closed, std::string(button) == "Close");
    }
  }
}

TEST(Modal, BackdropIsNeverAKeyboardStop) {
  Harness h(window());
  Dialog d;
  // Without the close control and the footer the dialog has no button left, so anything that takes
  // focus below would have to be the backdrop or another unseen widget.
  d.options.show_close = false;
  d.with_footer = false;
  settle(h, d.fn());
  for (int i = 0; i < 3; ++i) {
    h.key(Key::Tab);
    h.frame(d.fn());
    EXPECT_FALSE(h.ctx().focused()) << "Tab reached an invisible widget";
  }
  // Enter and Space would activate a focused widget, so they show that the keyboard cannot trigger
  // the backdrop's close either.
  h.key(Key::Enter);
  h.frame(d.fn());
  h.key(Key::Space);
  h.frame(d.fn());
  EXPECT_FALSE(d.closed);
}

TEST(Modal, HeaderTileAndTitleWidth) {
  Harness h(window());
  Dialog d;
  d.options.header_tone = StatusTone::Warning;
  d.options.header_icon = IconId::Warning;
  d.options.subtitle = "Stop when a matching packet arrives";
  settle(h, d.fn());
  const Rect w = d.result.window_rect;
  const OrvikTheme theme = resolve_context_theme(h.ctx());
  std::optional<RectShape> tile;
  for (const RectShape& r : testing::fills_in(h.last(), w)) {
    // The tile is recognised by its shape alone, a 32 × 32 fill with corner radius 8, so its
    // position and colour can be checked separately afterwards.
    if (r.corner_radius == CornerRadius::same(8) && r.rect.size() == Vec2(32, 32)) tile = r;
  }
  ASSERT_TRUE(tile.has_value());
  EXPECT_FLOAT_EQ(tile->rect.min.x, w.min.x + 18.0f);
  EXPECT_EQ(tile->fill, mix_colors(theme.surface, theme.warning, 0.16f));
  // Title after the tile: 32 + 8 + 6 + 8 with item spacing 8.
  const auto title = testing::text_shape(h.last(), "Settings");
  ASSERT_TRUE(title.has_value());
  EXPECT_FLOAT_EQ(title->pos.x, w.min.x + 18.0f + 54.0f);
  const auto subtitle = testing::text_shape(h.last(), "Stop when a matching packet arrives");
  ASSERT_TRUE(subtitle.has_value());
  EXPECT_FLOAT_EQ(subtitle->pos.y, title->pos.y + title->galley->size.y + 2.0f);
  EXPECT_EQ(subtitle->galley->font.size, 12.0f);
  // A long title wraps at 470 − 32 − 44 − 54 = 340.
  const std::string long_title(120, 'W');
  d.options.title = long_title;
  settle(h, d.fn());
  const auto wrapped = testing::text_shape(h.last(), long_title);
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_LE(wrapped->galley->size.x, 340.0f + 0.01f);
  EXPECT_GT(wrapped->galley->rows.size(), 1u);
}

TEST(Modal, TallBodyScrollsWithinTheWindow) {
  Harness h(window(800.0f, 400.0f));
  Dialog d;
  // Far more rows than fit: the bounds are only 400 − 16 = 384 points high, so the body must
  // scroll for the window to stay inside.
  d.body_rows = 80;
  settle(h, d.fn());
  const Rect bounds = compute_modal_bounds(Rect({0, 0}, {800, 400}));
  EXPECT_LE(d.result.window_rect.height(), bounds.height() + 0.5f);
  // All rows have the same text, so the first match in the logged shapes stands for the top row.
  auto first_row_y = [&] {
    for (const LoggedShape& s : h.last().shapes) {
      if (const auto* t = std::get_if<TextShape>(&s.shape); t && t->galley->source == "Capture buffer size") {
        return t->pos.y;
      }
    }
    return 0.0f;
  };
  const float before = first_row_y();
  // The pointer has to be over the dialog before the wheel event arrives, as the wheel acts on
  // what lies beneath it.
  h.move_pointer(d.result.window_rect.center());
  h.frame(d.fn());
  h.push_event(quillon::InputEvent::wheel(0.0f, -3.0f));
  settle(h, d.fn(), 3);
  EXPECT_LT(first_row_y(), before);
}

TEST(Modal, MeasureFirstShowsTheFirstFrameComplete) {
  Harness h(window());
  Dialog d;
  d.options.measure_first = true;
  const FrameCapture& f = h.frame(d.fn());
  // One frame call runs two passes: the first only measures and is discarded for the given reason,
  // and the second is the one presented.
  EXPECT_EQ(f.passes, 2);
  EXPECT_EQ(f.discard_reasons, std::vector<std::string>{kMeasureDialogReason});
  EXPECT_FLOAT_EQ(d.result.window_rect.width(), 470.0f);
  EXPECT_NEAR(d.result.window_rect.center().x, 500.0f, 0.5f);
  EXPECT_NEAR(d.result.window_rect.center().y, 350.0f, 0.5f);
  const OrvikTheme theme = resolve_context_theme(h.ctx());
  // An exact match with the unfaded surface colour, and with the text colour below, shows that the
  // first visible frame has no fade-in.
  bool opaque = false;
  for (const RectShape& r : testing::fills_in(f, d.result.window_rect)) {
    opaque = opaque || (r.rect == d.result.window_rect && r.fill == theme.surface_raised);
  }
  EXPECT_TRUE(opaque);
  ASSERT_TRUE(testing::text_shape(f, "Settings").has_value());
  EXPECT_EQ(testing::text_shape(f, "Settings")->color, theme.text);

  // Without it the first frame only measures; the window then fades in.
  Harness g(window());
  Dialog e;
  const FrameCapture& first = g.frame(e.fn());
  EXPECT_EQ(first.passes, 1);
  EXPECT_FALSE(testing::text_shape(first, "Settings").has_value());
  g.frame(e.fn());
  // The fade still has frames to go, so the dialog must ask for the next one itself.
  EXPECT_TRUE(g.last().repaint_requested);
}

}  // namespace
}  // namespace orvik
