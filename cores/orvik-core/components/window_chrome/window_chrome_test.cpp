/*
 * Drives the window controls, resize band and move area through a headless harness, and checks
 * what each frame painted, which widgets it described and what it sent to the window system.
 * Controls stands in for the title bar: it holds the state a caller would pass in and redraws the
 * strip at a fixed place. The helpers below it find shapes by a control's centre, so most tests
 * read as pointer or key input, a frame, then a look at one centre. The resize tests also compare
 * the point test with the declared zones, which have to agree.
 */
#include "orvik-core/components/window_chrome/window_chrome.h"

#include <gtest/gtest.h>

#include <array>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using quillon::WindowCommand;
using quillon::WindowFlags;
using quillon::WindowHitZone;
using testing::FrameCapture;
using testing::Harness;

// Away from the origin, so a control placed without the strip's offset would be missed.
constexpr Vec2 kStripAt{100.0f, 20.0f};
// Has to equal kGlyph in window_chrome.cpp, since glyphs_at recognises glyphs by this colour
// alone.
constexpr Color32 kGlyphColour = Color32::from_black_alpha(145);

// Fields are changed between frames to play the caller's part. close_clicked latches: once set it
// stays set for the rest of the test.
struct Controls {
  bool maximized = false;
  bool focused = true;
  bool close_clicked = false;
  Language language = Language::English;
  void draw(Ui& root) {
    UiBuilder b;
    b.max_rect = Rect::from_min_size(kStripAt, {200.0f, 26.0f});
    b.layout = Layout::left_to_right(Align::Min);
    root.scope(b, [&](Ui& ui) {
      // The call stands on the left of the || on purpose. The other way round, a latched close
      // would short-circuit it and the controls would no longer be drawn.
      close_clicked = show_window_controls(ui, read_window_control_colors(ui.ctx()), maximized, focused,
                                           label_window_control(language)) || close_clicked;
    });
  }
  testing::DrawFn fn() {
    // Captures this, so the Controls object must outlive the returned function.
    return [this](Ui& ui) { draw(ui); };
  }
};

// Spells the layout out instead of calling window_control_centre, so a mistake there cannot hide
// itself. The centres are x = 106.5, 127.5 and 148.5 at y = 33.
Vec2 centre(int i) { return {kStripAt.x + 21.0f * static_cast<float>(i) + 6.5f, kStripAt.y + 13.0f}; }

std::vector<CircleShape> circles_at(const FrameCapture& f, Vec2 c) {
  std::vector<CircleShape> out;
  for (const auto& s : f.shapes) {
    // Exact comparison works because these coordinates have exact float values. Fill, border and
    // focus ring share one centre, so several circles can match.
    if (const auto* k = std::get_if<CircleShape>(&s.shape); k && k->center == c) out.push_back(*k);
  }
  return out;
}

Color32 fill_at(const FrameCapture& f, Vec2 c) {
  for (const CircleShape& k : circles_at(f, c)) {
    // The border and focus ring are strokes without a fill, so the first visible fill is the
    // control's own.
    if (k.fill.a != 0) return k.fill;
  }
  return Color32::transparent();
}

// Glyph shapes (lines and filled heads in the glyph colour) within 4 points of `c`.
int glyphs_at(const FrameCapture& f, Vec2 c) {
  int n = 0;
  // Half the side is 4, more than the glyphs' largest offset of 2.65 and far less than the pitch
  // of 21, so a neighbour's glyph is not counted.
  const Rect near = Rect::from_center_size(c, {8.0f, 8.0f});
  for (const auto& s : f.shapes) {
    if (const auto* l = std::get_if<LineSegmentShape>(&s.shape); l && l->stroke.color == kGlyphColour) {
      // One point per shape is enough to place it, so each line or arrow head counts once.
      n += near.contains(l->a) ? 1 : 0;
    } else if (const auto* p = std::get_if<PathShape>(&s.shape); p && p->fill == kGlyphColour) {
      n += near.contains(p->points.front()) ? 1 : 0;
    }
  }
  return n;
}

TEST(WindowChrome, ControlFills) {
  struct Row {
    WindowControl control;
    bool focused, pressed;
    Color32 want;
  };
  const Row rows[] = {
      {WindowControl::Close, true, false, Color32::from_rgb(0xFF, 0x5F, 0x57)},
      {WindowControl::Minimize, true, false, Color32::from_rgb(0xFE, 0xBC, 0x2E)},
      {WindowControl::Maximize, true, false, Color32::from_rgb(0x28, 0xC8, 0x40)},
      {WindowControl::Close, false, false, Color32::from_rgb(0x55, 0x55, 0x5C)},
      {WindowControl::Maximize, false, false, Color32::from_rgb(0x55, 0x55, 0x5C)},
      // FF5F57 at 80 % opacity, premultiplied: CC4C46 with alpha 204.
      {WindowControl::Close, true, true, Color32::from_rgba_premultiplied(0xCC, 0x4C, 0x46, 204)},
      {WindowControl::Minimize, false, true, Color32::from_rgba_premultiplied(0x44, 0x44, 0x4A, 204)},
  };
  // Covers both inputs: focus picks the base colour and a press scales it. Unfocused grey 55555C
  // becomes 44444A, as 85 × 0.8 = 68 and 92 × 0.8 = 73.6, rounded to 74.
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << int(r.control) << " focused " << r.focused << " pressed " << r.pressed);
    EXPECT_EQ(window_control_fill(r.control, r.focused, r.pressed), r.want);
  }
}

TEST(WindowChrome, FocusedAndUnfocusedLooks) {
  Harness h;
  Controls c;
  const FrameCapture& f = h.frame(c.fn());
  EXPECT_EQ(fill_at(f, centre(0)), Color32::from_rgb(0xFE, 0xBC, 0x2E));
  EXPECT_EQ(fill_at(f, centre(1)), Color32::from_rgb(0x28, 0xC8, 0x40));
  EXPECT_EQ(fill_at(f, centre(2)), Color32::from_rgb(0xFF, 0x5F, 0x57));
  auto ring_alpha = [&](const FrameCapture& fr) {
    for (const CircleShape& k : circles_at(fr, centre(2))) {
      // No fill and radius 6.5 single out the border; the focus ring has radius 5.5.
      if (k.fill.a == 0 && k.radius == 6.5f) return int(k.stroke.color.a);
    }
    // Not a possible alpha, so a missing border cannot pass for a transparent one.
    return -1;
  };
  EXPECT_EQ(ring_alpha(f), 36);
  // Only the window's focus changes, so all three fills must turn grey and the border lighter.
  c.focused = false;
  const FrameCapture& g = h.frame(c.fn());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fill_at(g, centre(i)), Color32::from_rgb(0x55, 0x55, 0x5C));
  EXPECT_EQ(ring_alpha(g), 24);
}

TEST(WindowChrome, GlyphsShowTogetherWhileThePointerIsOverTheStrip) {
  Harness h;
  Controls c;
  h.frame(c.fn());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(glyphs_at(h.last(), centre(i)), 0) << i;
  // Between the first two controls, inside the strip but over no control's circle.
  h.move_pointer(kStripAt + Vec2(17.0f, 2.0f));
  // At 17 from the strip's left the pointer is in the 1-point gap between the first two targets,
  // which end at 16.5 and start at 17.5. Only the strip's own hover can show the glyphs here.
  h.frame(c.fn());
  EXPECT_EQ(glyphs_at(h.last(), centre(0)), 1);
  EXPECT_EQ(glyphs_at(h.last(), centre(1)), 2);  // two arrow heads
  EXPECT_EQ(glyphs_at(h.last(), centre(2)), 2);  // two crossing lines
  h.move_pointer({500.0f, 400.0f});
  h.frame(c.fn());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(glyphs_at(h.last(), centre(i)), 0) << i;
}

TEST(WindowChrome, MaximizeGlyphPointsOutOrIn) {
  Harness h;
  Controls c;
  // Glyphs are not painted without hover or focus, so the pointer has to be on the strip first.
  h.move_pointer(centre(1));
  h.frame(c.fn());
  auto head = [&](const FrameCapture& f) {
    for (const auto& s : f.shapes) {
      // The first head found is the top-left one, as it is painted before its mirror image.
      if (const auto* p = std::get_if<PathShape>(&s.shape); p && p->fill == kGlyphColour) return p->points;
    }
    return std::vector<Vec2>{};
  };
  ASSERT_EQ(head(h.last()).size(), 3u);
  // Index 1 is the tip, the point that tells the two directions apart.
  EXPECT_EQ(head(h.last())[1], centre(1) + Vec2(-2.45f, -2.45f));  // out to the top-left corner
  c.maximized = true;
  h.frame(c.fn());
  EXPECT_EQ(head(h.last())[1], centre(1) + Vec2(-0.55f, -0.55f));  // in towards the centre
}

TEST(WindowChrome, HitRectanglesAndWidgetInformation) {
  Harness h;
  Controls c;
  // Maximised, so the middle control must be labelled Restore and not Maximize.
  c.maximized = true;
  h.frame(c.fn());
  const WidgetInfo* minimize = testing::widget_labelled(h.last(), "Minimize");
  const WidgetInfo* restore = testing::widget_labelled(h.last(), "Restore");
  const WidgetInfo* close = testing::widget_labelled(h.last(), "Close");
  ASSERT_TRUE(minimize && restore && close);
  EXPECT_EQ(close->role, WidgetRole::Button);
  EXPECT_TRUE(close->enabled);
  // The first centre is at 6.5 and the target reaches 10 to each side: 6.5 - 10 = -3.5.
  EXPECT_FLOAT_EQ(minimize->rect.min.x, kStripAt.x - 3.5f);
  // The last centre is at 48.5, and 48.5 + 10 = 58.5.
  EXPECT_FLOAT_EQ(close->rect.max.x, kStripAt.x + 58.5f);
  // The first target ends at 16.5 and the second starts at 17.5.
  EXPECT_FLOAT_EQ(restore->rect.min.x - minimize->rect.max.x, 1.0f);
  EXPECT_FLOAT_EQ(close->rect.height(), 26.0f);

  c.language = Language::German;
  h.frame(c.fn());
  EXPECT_NE(testing::widget_labelled(h.last(), "Schließen"), nullptr);
  // None has no texts of its own and reads as English.
  c.language = Language::None;
  h.frame(c.fn());
  EXPECT_NE(testing::widget_labelled(h.last(), "Close"), nullptr);
}

TEST(WindowChrome, ClicksSendWindowCommands) {
  Harness h;
  Controls c;
  h.frame(c.fn());
  // The frame before this lays the controls out once, so the click meets targets already known.
  h.click(centre(0), c.fn());
  EXPECT_EQ(h.last().output.commands, std::vector<WindowCommand>{WindowCommand::minimize(true)});
  h.click(centre(1), c.fn());
  EXPECT_EQ(h.last().output.commands, std::vector<WindowCommand>{WindowCommand::set_maximized(true)});
  // Set by hand, since the control only sends a command and does not change the state it was
  // given.
  c.maximized = true;
  h.click(centre(1), c.fn());
  EXPECT_EQ(h.last().output.commands, std::vector<WindowCommand>{WindowCommand::set_maximized(false)});
  // Checked before close is clicked, because the flag latches and could not show a false report
  // afterwards.
  EXPECT_FALSE(c.close_clicked);
  h.click(centre(2), c.fn());
  EXPECT_TRUE(c.close_clicked);
  EXPECT_TRUE(h.last().output.commands.empty());  // the caller closes the window
}

TEST(WindowChrome, PressedCloseDarkensAndReleasingOutsideDoesNotClick) {
  Harness h;
  Controls c;
  h.move_pointer(centre(2));
  h.frame(c.fn());
  h.press();
  h.frame(c.fn());
  h.frame(c.fn());
  // FF5F57 with each channel × 0.8 is CC4C46, at alpha 204.
  EXPECT_EQ(fill_at(h.last(), centre(2)), Color32::from_rgba_premultiplied(0xCC, 0x4C, 0x46, 204));
  // The button is still down while the pointer leaves, so the release happens off the control and
  // must not count as a click.
  h.move_pointer({400.0f, 300.0f});
  h.frame(c.fn());
  h.release();
  h.frame(c.fn());
  EXPECT_FALSE(c.close_clicked);
  // The fill returns to full strength once the button is up.
  EXPECT_EQ(fill_at(h.last(), centre(2)), Color32::from_rgb(0xFF, 0x5F, 0x57));
}

TEST(WindowChrome, KeyboardFocusShowsRingAndGlyphWithoutHover) {
  Harness h;
  Controls c;
  h.frame(c.fn());
  // The pointer is never placed on the strip, so whatever shows comes from keyboard focus. The
  // first Tab lands on minimize, the leftmost control.
  h.key(Key::Tab);
  h.frame(c.fn());
  h.frame(c.fn());
  const auto circles = circles_at(h.last(), centre(0));
  const bool ring = std::any_of(circles.begin(), circles.end(), [](const CircleShape& k) {
    // Radius and width together identify the focus ring; the border has radius 6.5 and width 0.75.
    return k.radius == 5.5f && k.stroke.width == 1.5f;
  });
  EXPECT_TRUE(ring);
  EXPECT_EQ(glyphs_at(h.last(), centre(0)), 1);
  // Focus shows the glyph of its own control only, unlike hovering the strip, which shows all
  // three.
  EXPECT_EQ(glyphs_at(h.last(), centre(1)), 0);
  // Enter activates the focused control like a click.
  h.key(Key::Enter);
  h.frame(c.fn());
  EXPECT_EQ(h.last().output.commands, std::vector<WindowCommand>{WindowCommand::minimize(true)});
}

TEST(WindowChrome, CornerRadiusAndWindowState) {
  struct Row {
    std::optional<bool> maximized, fullscreen;
    uint8_t radius;
  };
  // The window's corners are square in every state (see kWindowCornerRadius).
  const Row rows[] = {{std::nullopt, std::nullopt, 0}, {false, false, 0}, {true, false, 0}, {false, true, 0}};
  for (const Row& r : rows) {
    Harness h;
    WindowFlags flags;
    flags.maximized = r.maximized;
    flags.fullscreen = r.fullscreen;
    h.set_window_flags(flags);
    // A value no row expects, so a frame that failed to run the body would be noticed.
    uint8_t radius = 99;
    WindowState state;
    h.frame([&](Ui& ui) {
      radius = compute_window_corner_radius(ui.ctx());
      state = read_window_state(ui.ctx());
    });
    EXPECT_EQ(radius, r.radius);
    // An unreported flag must read as false, not as unknown.
    EXPECT_EQ(state.maximized, r.maximized.value_or(false));
    EXPECT_EQ(state.fullscreen, r.fullscreen.value_or(false));
  }
}

TEST(WindowChrome, ResizeZones) {
  // Has to be the harness's screen rectangle too, because hit_test_window_edges takes its
  // rectangle from the context and both answers are compared below.
  const Rect window({0.0f, 0.0f}, {800.0f, 600.0f});
  struct Row {
    Vec2 p;
    std::optional<ResizeDirection> dir;
    CursorShape cursor;
  };
  // The points sit on or next to the limits: 7 and 793 are the last inside the edge bands, (12,
  // 12) is the inner tip of a corner square, and 10 along one edge lies just past the band.
  const Row rows[] = {
      {{10, 5}, ResizeDirection::NorthWest, CursorShape::ResizeNwSe},
      {{12, 12}, ResizeDirection::NorthWest, CursorShape::ResizeNwSe},
      {{10, 300}, std::nullopt, CursorShape::Default},  // between the 7-point band and the 12-point corner
      {{7, 300}, ResizeDirection::West, CursorShape::ResizeHorizontal},
      {{793, 300}, ResizeDirection::East, CursorShape::ResizeHorizontal},
      {{400, 7}, ResizeDirection::North, CursorShape::ResizeVertical},
      {{400, 593}, ResizeDirection::South, CursorShape::ResizeVertical},
      {{400, 10}, std::nullopt, CursorShape::Default},
      {{5, 590}, ResizeDirection::SouthWest, CursorShape::ResizeNeSw},
      {{795, 3}, ResizeDirection::NorthEast, CursorShape::ResizeNeSw},
      {{790, 595}, ResizeDirection::SouthEast, CursorShape::ResizeNwSe},
      {{400, 300}, std::nullopt, CursorShape::Default},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.p.x << "," << r.p.y);
    const auto zone = window_resize_zone(window, r.p);
    // Stops here on a mismatch, since the checks below read the expected direction.
    ASSERT_EQ(zone.has_value(), r.dir.has_value());
    if (zone) {
      EXPECT_EQ(zone->direction, *r.dir);
      EXPECT_EQ(zone->cursor, r.cursor);
    }
    // The zones handed to the window system agree (later zones win).
    Harness h;
    h.move_pointer(r.p);
    h.frame([](Ui& ui) { hit_test_window_edges(ui.ctx()); });
    std::optional<ResizeDirection> declared;
    for (const WindowHitZone& z : h.last().output.hit_zones) {
      // Overwrites on every match, so the last zone containing the point wins, as it does for the
      // window system.
      if (z.kind == WindowHitZone::Kind::Resize && z.contains(r.p.x, r.p.y)) declared = z.direction;
    }
    EXPECT_EQ(declared, r.dir);
    // With no zone under the pointer the cursor must be left at its default.
    EXPECT_EQ(h.last().output.cursor, r.cursor);
  }
}

TEST(WindowChrome, PressInACornerGoesToTheWindowSystemNotAWidgetDrag) {
  Harness h;
  std::vector<ResizeDirection> handled;
  Response drag;
  auto draw = [&](Ui& ui) {
    // Covers the whole screen and takes drags, so without the band the corner press would start
    // dragging it.
    drag = ui.interact(ui.ctx().screen_rect(), Id::from_text("canvas"), Sense::drag_only());
    hit_test_window_edges(ui.ctx(), [&](ResizeDirection d) { handled.push_back(d); });
  };
  h.move_pointer({5.0f, 5.0f});
  h.frame(draw);
  h.press();
  h.frame(draw);
  // One entry: the handler answers the press itself, not the hover in the frame before.
  EXPECT_EQ(handled, std::vector<ResizeDirection>{ResizeDirection::NorthWest});
  // A long move with the button held, enough to show a drag had one survived the press.
  h.move_pointer({60.0f, 60.0f});
  h.frame(draw);
  EXPECT_FALSE(drag.dragged);
  EXPECT_FALSE(h.ctx().dragged_id());
  h.release();
  h.frame(draw);
}

TEST(WindowChrome, MaximisedOrFullscreenWindowHasNoResizeBand) {
  for (bool fullscreen : {false, true}) {
    Harness h;
    WindowFlags flags;
    (fullscreen ? flags.fullscreen : flags.maximized) = true;
    h.set_window_flags(flags);
    bool called = false;
    // In an ordinary window this point is in the north-west corner zone, so only the window's
    // state can suppress the resize.
    h.move_pointer({3.0f, 3.0f});
    h.frame([&](Ui& ui) { hit_test_window_edges(ui.ctx(), [&](ResizeDirection) { called = true; }); });
    h.press();
    // Repeated with the button down, as the handler could be called only in a frame that sees a
    // press.
    h.frame([&](Ui& ui) { hit_test_window_edges(ui.ctx(), [&](ResizeDirection) { called = true; }); });
    EXPECT_TRUE(h.last().output.hit_zones.empty());
    EXPECT_EQ(h.last().output.cursor, CursorShape::Default);
    EXPECT_FALSE(called);
  }
}

TEST(WindowChrome, DragAreaIsDeclaredForTheWindowSystem) {
  Harness h;
  const Rect bar({0.0f, 0.0f}, {600.0f, 32.0f});
  h.frame([&](Ui& ui) { start_window_drag(ui.ctx(), bar); });
  ASSERT_EQ(h.last().output.hit_zones.size(), 1u);
  const WindowHitZone& z = h.last().output.hit_zones[0];
  EXPECT_EQ(z.kind, WindowHitZone::Kind::Move);
  EXPECT_TRUE(z.contains(300.0f, 16.0f));
  // 40 lies below the 32-point bar, so the area ends where the bar does.
  EXPECT_FALSE(z.contains(300.0f, 40.0f));
}

TEST(WindowChrome, TextRowWidth) {
  const std::array<float, 3> widths{30.0f, 40.0f, 50.0f};
  // 30 + 40 + 50 = 120, plus 42 of padding and 2 between neighbours.
  EXPECT_FLOAT_EQ(text_row_width(widths), 164.0f);
  EXPECT_FLOAT_EQ(text_row_width(std::span<const float>()), 0.0f);
  const std::array<float, 1> one{30.0f};
  // A single text has padding but no gap: 30 + 14.
  EXPECT_FLOAT_EQ(text_row_width(one), 44.0f);

  Harness h;
  h.frame([](Ui& ui) {
    const std::array<std::string_view, 3> titles{"File", "Capture", "Help"};
    // The same Button font the measuring code looks up; another font would give other widths.
    const FontId font = ui.style()->font(TextStyle::Button);
    float sum = 0.0f;
    for (auto t : titles) sum += ui.painter().fonts().text_width(t, font);
    EXPECT_GT(sum, 0.0f);
    // Three texts take 3 × 14 = 42 of padding and two gaps of 1.
    EXPECT_FLOAT_EQ(measure_text_row_width(ui, titles), sum + 42.0f + 2.0f);
    EXPECT_FLOAT_EQ(measure_text_row_width(ui, {}), 0.0f);
  });
}

}  // namespace
}  // namespace orvik
