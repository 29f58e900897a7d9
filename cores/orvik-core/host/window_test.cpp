/*
 * Drives the UI context through a test harness, one simulated frame at a time, and checks what
 * each frame hands to the window shell and what it draws. A test feeds input to the harness
 * (clipboard, window flags, dropped files, pointer, clock, input-method text), runs a frame with a
 * small draw function, then reads the capture that `frame` returns or `last` gives. Several tests
 * run a further frame to show that a request or an input lasts for one frame only.
 */
#include <gtest/gtest.h>

#include "orvik-core/host/area.h"
#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

TEST(Window, CommandsZonesCursorAndClipboardReachTheShell) {
  Harness h;
  h.set_clipboard("pasted");
  std::string read;
  const auto& cap = h.frame([&](Ui& ui) {
    Context& ctx = ui.ctx();
    ctx.send_window_command(quillon::WindowCommand::set_maximized(true));
    ctx.add_window_drag_area(Rect({0, 0}, {800, 32}));
    ctx.add_window_resize_area(Rect({0, 0}, {12, 12}), quillon::ResizeDirection::NorthWest);
    ctx.set_cursor(quillon::CursorShape::ResizeNwSe);
    ctx.copy_text("copied");
    ctx.open_url("https://example.invalid/");
    read = ctx.clipboard_text();
  });
  EXPECT_EQ(read, "pasted");
  // ASSERT stops the test here, because the next line indexes the list and would read past its end
  // if it were empty.
  ASSERT_EQ(cap.output.commands.size(), 1u);
  EXPECT_EQ(cap.output.commands[0], quillon::WindowCommand::set_maximized(true));
  // Zones come out in the order of the calls: the drag area first, then the resize corner.
  ASSERT_EQ(cap.output.hit_zones.size(), 2u);
  EXPECT_EQ(cap.output.hit_zones[0].kind, quillon::WindowHitZone::Kind::Move);
  EXPECT_EQ(cap.output.hit_zones[1].direction, quillon::ResizeDirection::NorthWest);
  EXPECT_EQ(cap.output.cursor, quillon::CursorShape::ResizeNwSe);
  EXPECT_EQ(cap.output.copied_text, "copied");
  EXPECT_EQ(cap.output.open_urls, std::vector<std::string>{"https://example.invalid/"});
  // Nothing carries over into the next frame.
  const auto& next = h.frame([](Ui&) {});
  EXPECT_TRUE(next.output.commands.empty());
  EXPECT_TRUE(next.output.hit_zones.empty());
  EXPECT_EQ(next.output.cursor, quillon::CursorShape::Default);
}

TEST(Window, FlagsAndDroppedFilesOfThePass) {
  Harness h;
  quillon::WindowFlags flags;
  flags.maximized = true;
  h.set_window_flags(flags);
  h.drop_file("/captures/a.pcapng");
  h.drop_file("/captures/b.pcapng");
  std::vector<std::string> dropped;
  // Optionals keep a flag that was never set apart from one set to false: `maximized` must hold
  // true, while `focused` must hold nothing.
  std::optional<bool> maximized, focused;
  h.frame([&](Ui& ui) {
    dropped = ui.ctx().dropped_files();
    maximized = ui.ctx().window_flags().maximized;
    focused = ui.ctx().window_flags().focused;
  });
  EXPECT_EQ(dropped.size(), 2u);
  EXPECT_EQ(maximized, true);
  EXPECT_FALSE(focused);  // unknown
  h.frame([&](Ui& ui) { dropped = ui.ctx().dropped_files(); });
  EXPECT_TRUE(dropped.empty());
}

TEST(Window, DesktopPreferenceIsReadFromThePort) {
  Harness h;
  // No frame runs in this test: the preference is asked of the port at each call, so a change
  // there shows at once.
  EXPECT_EQ(h.ctx().desktop_theme_preference(), quillon::ThemePreference::Unknown);
  h.port().set_theme_preference(quillon::ThemePreference::Light);
  EXPECT_EQ(h.ctx().desktop_theme_preference(), quillon::ThemePreference::Light);
}

TEST(Tooltip, ShowsAfterThePointerRestsForTheDelay) {
  Harness h;
  Response r;
  // Draws the same widget in every frame and keeps the latest response in `r`, so the checks after
  // a frame see that frame's hover state.
  auto draw = [&](Ui& ui) {
    r = ui.allocate_exact_size({60, 20}, Sense::click_and_focus()).second;
    r.on_hover_text("Close");
  };
  // Counts the shapes the last frame put on the tooltip layer; zero means that no tooltip was
  // drawn.
  auto tooltip_shapes = [&] {
    size_t n = 0;
    for (const auto& s : h.last().shapes) n += s.layer.order == Order::Tooltip ? 1 : 0;
    return n;
  };
  h.frame(draw);
  h.move_pointer({30, 10});
  h.frame(draw);
  EXPECT_TRUE(r.hovered);
  EXPECT_EQ(tooltip_shapes(), 0u);
  // A repaint is asked for the moment the delay ends.
  ASSERT_TRUE(h.last().repaint_after);
  EXPECT_GT(*h.last().repaint_after, 0.3);
  EXPECT_LE(*h.last().repaint_after, h.ctx().style()->interaction.tooltip_delay + 0.01);
  // The clock moves before the two frames: the first only measures the tooltip, so its shapes are
  // counted after the second.
  h.advance_time(0.5);
  h.frame(draw);  // measured
  h.frame(draw);
  EXPECT_GT(tooltip_shapes(), 0u);
  bool has_text = false;
  for (const auto& s : h.last().shapes) {
    if (const auto* t = std::get_if<TextShape>(&s.shape)) has_text = has_text || t->galley->source == "Close";
  }
  EXPECT_TRUE(has_text);
  // Pressing a button hides it.
  h.press();
  h.frame(draw);
  EXPECT_EQ(tooltip_shapes(), 0u);
}

TEST(Ime, CompositionIsDrawnAtTheCaretAndTheCaretReachesTheShell) {
  Harness h;
  const Rect caret = Rect::from_min_size({120, 40}, {1, 16});
  auto draw = [&](Ui& ui) { ui.ctx().set_ime_caret(caret); };
  h.ime_preedit("nihao", 5);
  const auto& cap = h.frame(draw);
  ASSERT_TRUE(cap.output.ime);
  EXPECT_EQ(cap.output.ime->x, 120.0f);
  EXPECT_EQ(cap.output.ime->y, 40.0f);
  bool drawn = false;
  for (const auto& s : cap.shapes) {
    if (const auto* t = std::get_if<TextShape>(&s.shape)) {
      // One single text shape must meet all three conditions: the composed text, the caret's top
      // left corner as its position, and a visible underline.
      drawn = drawn || (t->galley->source == "nihao" && t->pos == caret.min && !t->underline.is_empty());
    }
  }
  EXPECT_TRUE(drawn);
  EXPECT_EQ(h.ctx().ime_preedit(), "nihao");
  h.ime_commit("你好");
  h.frame(draw);
  EXPECT_EQ(h.ctx().ime_preedit(), "");
  // Without a text field the input method is off.
  EXPECT_FALSE(h.frame([](Ui&) {}).output.ime);
}

TEST(WidgetInfo, RecordedPerPass) {
  Harness h;
  const auto& cap = h.frame([](Ui& ui) {
    ui.label("Settings");
    ui.button("Apply", true);
    // The button inherits its disabled state from the scope; nothing in its own call says so.
    ui.scope(UiBuilder().disable(), [](Ui& d) { d.button("Remove"); });
  });
  ASSERT_EQ(cap.widgets.size(), 3u);
  EXPECT_EQ(cap.widgets[0].role, WidgetRole::Label);
  EXPECT_EQ(cap.widgets[0].label, "Settings");
  EXPECT_EQ(cap.widgets[1].role, WidgetRole::Button);
  EXPECT_EQ(cap.widgets[1].selected, true);
  EXPECT_TRUE(cap.widgets[1].rect.is_positive());
  EXPECT_FALSE(cap.widgets[2].enabled);
  EXPECT_FALSE(cap.widgets[2].selected);
}

}  // namespace
}  // namespace orvik
