/*
 * Runs the status bar, the message timer and the drop overlay in a test harness, then checks the
 * shapes, widgets and state each frame leaves behind. Bar tests build a model with model(), wrap
 * it with bar() and search the captured frame through pill(), tooltip_text() or the shared test
 * helpers. Positions are worked out for an 800 by 600 window, so a change to the bar's margins or
 * height must be carried into the constants below. Timer tests call status_timeout inside a frame,
 * because it reads the input time and requests repaints through the context.
 */
#include "orvik-core/components/status_bar/status_bar.h"

#include <gtest/gtest.h>

#include "orvik-core/components/testing/control_test_support.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::with_theme;

constexpr float kX0 = 14.0f;             // the panel's left margin in an 800-wide window
constexpr float kRowY = 600.0f - 29.0f;  // the bar's top
// The bar spans 571 to 600, so its middle is at 585.5.
constexpr float kCy = kRowY + 14.5f;

// The model only views the message, so the caller's string has to outlive the frames drawn with
// it. The fixed id lets successive frames be treated as the same bar, which the hover checks need.
StatusBarModel model(std::string_view message, StatusTone tone) {
  StatusBarModel m;
  m.message = message;
  m.tone = tone;
  m.id = Id::from_text("quillon-statusbar");
  return m;
}

testing::DrawFn bar(const StatusBarModel& m, const OrvikTheme& theme = make_dark_theme()) {
  // Model and theme are captured by value, so temporaries may be passed in; the text behind the
  // model's views is still borrowed.
  return [m, theme](Ui& ui) { with_theme(ui, theme, [&](Ui& t) { show_status_bar(t, m); }); };
}

std::optional<RectShape> pill(const FrameCapture& f) {
  for (const RectShape& r : testing::fills_in(f, Rect({0, kRowY}, {800, 600}))) {
    // Radius 6 tells the pill from the panel's own background, which these tests expect to be
    // square.
    if (r.corner_radius == CornerRadius::same(6)) return r;
  }
  return std::nullopt;
}

std::string tooltip_text(const FrameCapture& f) {
  for (const auto& s : f.shapes) {
    if (s.layer.order != Order::Tooltip) continue;
    // Returns the source string rather than the visible glyphs, so a shortened layout would still
    // compare equal to the full text. An empty result means no tooltip text was drawn.
    if (const auto* t = std::get_if<TextShape>(&s.shape)) return t->galley->source;
  }
  return {};
}

TEST(StatusTimeout, DeadlineIsFirstFramePlusFiveSecondsAndExpiresExactlyThere) {
  Harness h;
  StatusTimeoutState state;
  // Starts as the opposite of what is expected, so a frame that never ran the call would fail.
  bool expired = true;
  double first = 0.0;
  h.frame([&](Ui& ui) {
    first = ui.ctx().input().time();
    expired = status_timeout(state, ui.ctx(), StatusMessage{"Saved", ""});
  });
  EXPECT_FALSE(expired);
  // Exact equality works because the deadline is computed from the same input time that was
  // recorded in this frame.
  EXPECT_EQ(state.deadline, first + 5.0);
  ASSERT_TRUE(h.last().repaint_after.has_value());
  EXPECT_NEAR(*h.last().repaint_after, 5.0, 0.05);

  // Later frames keep the first frame's deadline; counting is in seconds, not frames.
  for (int i = 0; i < 100; ++i) h.frame([&](Ui& ui) { expired = status_timeout(state, ui.ctx(), StatusMessage{"Saved", ""}); });
  EXPECT_FALSE(expired);
  EXPECT_EQ(state.deadline, first + 5.0);

  // A frame exactly at the deadline expires, and leaves the state alone.
  h.frame([&](Ui& ui) {
    // Moving the deadline to the current time makes the remainder exactly 0, the edge that must
    // already count as expired.
    state.deadline = ui.ctx().input().time();
    expired = status_timeout(state, ui.ctx(), StatusMessage{"Saved", ""});
  });
  EXPECT_TRUE(expired);
  EXPECT_EQ(*state.text, "Saved");

  // The state still holds the same text, so calling again after expiry must not start a new five
  // seconds.
  h.advance_time(3.0);
  h.frame([&](Ui& ui) { expired = status_timeout(state, ui.ctx(), StatusMessage{"Saved", ""}); });
  EXPECT_TRUE(expired);
}

TEST(StatusTimeout, NewTextOrDetailRestartsAndNoMessageClears) {
  struct Step {
    double advance;
    std::optional<StatusMessage> message;
    bool expired;
    const char* why;
  };
  // The rows share one state and run in order, each advancing the clock before its frame. After
  // the detail changes, 4.9 seconds leave about 0.1 to go, and the next 0.2 crosses the deadline.
  // The row without a message then clears the state, which is why the same text afterwards gets a
  // full count again and is still alive 4 seconds later.
  const Step steps[] = {
      {0.0, StatusMessage{"Capture started", ""}, false, "first frame never expires"},
      {4.9, StatusMessage{"Capture started", ""}, false, "4.9 s in"},
      {0.0, StatusMessage{"Capture stopped", ""}, false, "new text restarts"},
      {4.9, StatusMessage{"Capture stopped", ""}, false, "4.9 s after the change"},
      {0.0, StatusMessage{"Capture stopped", "128 packets"}, false, "new detail restarts"},
      {4.9, StatusMessage{"Capture stopped", "128 packets"}, false, "4.9 s after the detail"},
      {0.2, StatusMessage{"Capture stopped", "128 packets"}, true, "past 5 s"},
      {0.0, std::nullopt, false, "no message"},
      {0.0, StatusMessage{"Capture stopped", "128 packets"}, false, "shown again: a fresh 5 s"},
      {4.0, StatusMessage{"Capture stopped", "128 packets"}, false, "4 s into the fresh count"},
  };
  Harness h;
  StatusTimeoutState state;
  for (const Step& s : steps) {
    h.advance_time(s.advance);
    // Set to the wrong answer first, so only the call itself can make the check pass.
    bool expired = !s.expired;
    h.frame([&](Ui& ui) { expired = status_timeout(state, ui.ctx(), s.message); });
    EXPECT_EQ(expired, s.expired) << s.why;
    if (!s.message) {
      // A false result alone could also mean that time is left, so the cleared text is checked
      // separately.
      EXPECT_FALSE(state.text.has_value()) << s.why;
    }
  }
}

TEST(StatusBar, TonedMessagesSitInAPill) {
  for (bool dark : {true, false}) {
    const OrvikTheme theme = dark ? make_dark_theme() : make_light_theme();
    for (StatusTone tone : {StatusTone::Accent, StatusTone::Success, StatusTone::Warning, StatusTone::Danger}) {
      SCOPED_TRACE(::testing::Message() << "tone " << int(tone) << " dark " << dark);
      Harness h;
      const FrameCapture& f = h.frame(bar(model("Capture running", tone), theme));
      const auto text = testing::text_shape(f, "Capture running");
      ASSERT_TRUE(text.has_value());
      // The text starts at 40: the margin of 14 plus the 26 that hold the icon.
      EXPECT_FLOAT_EQ(text->pos.x, kX0 + 26.0f);
      EXPECT_EQ(text->galley->font.size, 11.5f);
      const StatusToneLook look = status_tone_look(theme, tone);
      EXPECT_EQ(text->color, look.text);
      const auto p = pill(f);
      ASSERT_TRUE(p.has_value());
      EXPECT_FLOAT_EQ(p->rect.min.x, kX0);
      EXPECT_FLOAT_EQ(p->rect.height(), 21.0f);
      EXPECT_FLOAT_EQ(p->rect.center().y, kCy);
      // Holds only while the message fits, since the pill is sized from the smaller of the
      // message's width and the space left. Here the drawn width is the full one.
      EXPECT_FLOAT_EQ(p->rect.width(), 8.0f + text->galley->size.x + 26.0f);
      EXPECT_EQ(p->fill, look.base.gamma_multiply(dark ? 0.14f : 0.11f));
      // The border is a second shape on the same rectangle as the fill, so it is recognised by its
      // stroke.
      bool border = false;
      for (const RectShape& r : testing::shapes_in<RectShape>(f, p->rect)) {
        border = border || (r.rect == p->rect && r.stroke == Stroke(1.0f, look.base.gamma_multiply(dark ? 0.36f : 0.32f)) &&
                            r.stroke_kind == StrokeKind::Inside);
      }
      EXPECT_TRUE(border);
      EXPECT_EQ(look.icon, tone == StatusTone::Accent    ? IconId::Info
                           : tone == StatusTone::Success ? IconId::CheckCircle
                           : tone == StatusTone::Warning ? IconId::Warning
                                                         : IconId::AlertCircle);
    }
  }
}

TEST(StatusBar, NeutralAndUnknownTonesDrawADot) {
  // 5 and 9 match none of the four toned values and must look exactly like 0.
  for (uint8_t raw : {uint8_t{0}, uint8_t{5}, uint8_t{9}}) {
    SCOPED_TRACE(int(raw));
    Harness h;
    const OrvikTheme theme = make_dark_theme();
    const FrameCapture& f = h.frame(bar(model("Ready", static_cast<StatusTone>(raw)), theme));
    const auto text = testing::text_shape(f, "Ready");
    ASSERT_TRUE(text.has_value());
    EXPECT_FLOAT_EQ(text->pos.x, kX0 + 14.0f);
    EXPECT_EQ(text->color, mix_colors(theme.text, theme.text_muted, 0.35f));
    EXPECT_FALSE(pill(f).has_value());
    // Searching only the first 40 points keeps the check to the left end of the bar, where the
    // dot's centre is expected at 17.5.
    const auto dots = testing::shapes_in<CircleShape>(f, Rect({0, kRowY}, {40, 600}));
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_FLOAT_EQ(dots[0].radius, 3.2f);
    EXPECT_EQ(dots[0].center, Vec2(kX0 + 3.5f, kCy));
    EXPECT_EQ(dots[0].fill, theme.text_muted);
  }
}

TEST(StatusBar, RightTextJoinsSegmentsInMonospaceAtMostHalfTheRow) {
  StatusBarModel m = model("Ready", StatusTone::Neutral);
  m.right_segments = {"1,204 packets", "3 errors", "12.5 MB/s"};
  EXPECT_EQ(status_right_text(m), "1,204 packets \u00B7 3 errors \u00B7 12.5 MB/s");
  Harness h;
  const FrameCapture& f = h.frame(bar(m));
  const auto right = testing::text_shape(f, status_right_text(m));
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->galley->font, (FontId{11.0f, kMonospaceFamily}));
  // The row ends 12 points before the window's right edge, so the summary's last glyph should end
  // at 788.
  EXPECT_NEAR(right->pos.x + right->galley->size.x, 800.0f - 12.0f, 0.01f);
  // Message and summary are registered as separate labels, each found by its full text.
  ASSERT_NE(testing::widget_labelled(f, "Ready"), nullptr);
  EXPECT_EQ(testing::widget_labelled(f, "Ready")->role, WidgetRole::Label);
  EXPECT_NE(testing::widget_labelled(f, status_right_text(m)), nullptr);

  // right_text wins over the segments; a very long one is cut to half the row.
  const std::string long_text(400, 'x');
  // The segments are still set here, so this also proves which source has priority. The model only
  // views long_text, which therefore has to live until the frame is drawn.
  m.right_text = long_text;
  EXPECT_EQ(status_right_text(m), long_text);
  const FrameCapture& g = h.frame(bar(m));
  const auto cut = testing::text_shape(g, long_text);
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->galley->elided);
  // The row is 774 wide, so the summary gets at most 387 and cannot start left of 401.
  const float row = 800.0f - 14.0f - 12.0f;
  EXPECT_LE(cut->galley->size.x, row / 2.0f + 0.01f);
  EXPECT_GE(cut->pos.x, 800.0f - 12.0f - row / 2.0f - 0.01f);
}

TEST(StatusBar, LongMessageIsCutAndShownWholeInTheTooltip) {
  // The 200 repeated letters make the message wider than the 740 points that remain after the
  // pill's 34 points of icon space and padding.
  const std::string message = "Imported 1,204 packets from " + std::string(200, 'a') + ".pcapng";
  StatusBarModel m = model(message, StatusTone::Success);
  Harness h;
  // The pointer rests inside the bar before the first frame. The second of hover time and the
  // extra frames give the tooltip the chance to appear.
  h.move_pointer({100.0f, kCy});
  h.frame(bar(m));
  h.advance_time(1.0);
  h.frame(bar(m));
  const FrameCapture& f = h.frame(bar(m));
  bool cut = false;
  for (const TextShape& t : testing::shapes_in<TextShape>(f, Rect({0, kRowY}, {800, 600}))) {
    // Matches on the source string, which stays whole when the visible text is shortened.
    if (t.galley->source == message) cut = cut || t.galley->elided;
  }
  EXPECT_TRUE(cut);
  EXPECT_EQ(tooltip_text(f), message);

  // A message that fits shows no tooltip; a detail always does.
  StatusBarModel short_message = model("Ready", StatusTone::Neutral);
  h.frame(bar(short_message));
  h.advance_time(1.0);
  h.frame(bar(short_message));
  // The pointer has not moved and the same waiting was done, so an empty result means the tooltip
  // was withheld rather than still pending.
  EXPECT_EQ(tooltip_text(h.frame(bar(short_message))), "");
  // The message still fits; only the detail makes the tooltip appear, as a second line.
  short_message.detail = "usbmon0 readable";
  h.frame(bar(short_message));
  h.advance_time(1.0);
  h.frame(bar(short_message));
  EXPECT_EQ(tooltip_text(h.frame(bar(short_message))), "Ready\nusbmon0 readable");
}

TEST(StatusBar, PanelCornersFollowTheWindow) {
  struct Row {
    bool window_corners;
    std::optional<bool> maximized;
    CornerRadius want;
  };
  // The first row takes the branch that uses kWindowCornerRadius, so it holds only while that
  // constant yields 0. Giving windows a nonzero radius means changing this expectation too. The
  // second is square because the window is maximized, the third because the model does not ask for
  // rounding.
  const Row rows[] = {{true, false, CornerRadius{}},  // the window is square
                      {true, true, CornerRadius{}},
                      {false, false, CornerRadius{}}};
  for (const Row& r : rows) {
    Harness h;
    quillon::WindowFlags flags;
    flags.maximized = r.maximized;
    h.set_window_flags(flags);
    StatusBarModel m = model("Ready", StatusTone::Neutral);
    m.window_corners = r.window_corners;
    const OrvikTheme theme = make_dark_theme();
    const FrameCapture& f = h.frame(bar(m, theme));
    std::optional<RectShape> panel;
    for (const RectShape& s : testing::fills_in(f, Rect({0, kRowY}, {800, 600}))) {
      // The full window width singles out the panel from other fills in the surface colour.
      if (s.fill == theme.surface && s.rect.width() == 800.0f) panel = s;
    }
    ASSERT_TRUE(panel.has_value());
    EXPECT_FLOAT_EQ(panel->rect.height(), 29.0f);
    EXPECT_EQ(panel->corner_radius, r.want);
    // The top hairline in the border colour.
    bool line = false;
    for (const auto& s : f.shapes) {
      if (const auto* l = std::get_if<LineSegmentShape>(&s.shape)) {
        // Both endpoints are compared exactly: the line lies on the bar's top edge and ignores the
        // row's side margins.
        line = line || (l->a == Vec2(0, kRowY) && l->b == Vec2(800, kRowY) && l->stroke == Stroke(1.0f, theme.border));
      }
    }
    EXPECT_TRUE(line);
  }
}

TEST(StatusBar, ContentAboveStaysClearOfTheBar) {
  Harness h;
  float below = 0.0f;
  h.frame([&](Ui& ui) {
    show_status_bar(ui, model("Ready", StatusTone::Neutral));
    // Read after the bar is shown in the same Ui, since showing it is what lowers the parent's
    // maximum height.
    below = ui.available_rect().max.y;
  });
  EXPECT_FLOAT_EQ(below, kRowY);
}

TEST(DropOverlay, BackdropGradientBorderAndPill) {
  const Color32 accent = make_dark_theme().accent;
  auto run = [&](bool dark, std::string_view text) {
    Harness h;
    h.frame([&](Ui& ui) {
      paint_drop_overlay(ui.painter(), ui.ctx().screen_rect(), CornerRadius::same(10), dark, accent, text);
    });
    // Returns a copy of the capture, because the harness is destroyed when the lambda ends.
    return h.last();
  };
  {
    const FrameCapture f = run(true, "");
    // Shapes are captured in painting order, so the indices also verify that the backdrop lies
    // under the gradient and the border. Empty text must stop the painting before any shadow or
    // pill.
    ASSERT_EQ(f.shapes.size(), 3u);  // backdrop, gradient, border
    const auto& back = std::get<RectShape>(f.shapes[0].shape);
    EXPECT_EQ(back.fill, Color32::from_rgba_unmultiplied(11, 13, 18, 172));
    EXPECT_EQ(back.corner_radius, CornerRadius::same(10));
    EXPECT_TRUE(std::holds_alternative<MeshShape>(f.shapes[1].shape));
    const auto& border = std::get<RectShape>(f.shapes[2].shape);
    // The accent is unmultiplied before the new alpha is applied, the same way the overlay derives
    // its border colour.
    const auto a = accent.to_unmultiplied();
    EXPECT_EQ(border.stroke, Stroke(1.0f, Color32::from_rgba_unmultiplied(a.r, a.g, a.b, 110)));
  }
  {
    const FrameCapture f = run(false, "Drop capture.pcapng to open it");
    const auto back = std::get<RectShape>(f.shapes[0].shape);
    EXPECT_EQ(back.fill, Color32::from_rgba_unmultiplied(242, 245, 250, 188));
    const auto text = testing::text_shape(f, "Drop capture.pcapng to open it");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->galley->font.size, 15.0f);
    EXPECT_EQ(text->color, Color32::from_rgb(24, 28, 36));
    const auto shadows = testing::shadows_in(f, Rect({0, 0}, {800, 600}));
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0].fill.a, 36);
    std::optional<RectShape> pill_fill;
    for (const RectShape& r : testing::fills_in(f, Rect({0, 0}, {800, 600}))) {
      // Radius 12 belongs to the pill; the backdrop was given 10, so the two cannot be confused.
      if (r.corner_radius == CornerRadius::same(12)) pill_fill = r;
    }
    ASSERT_TRUE(pill_fill.has_value());
    EXPECT_EQ(pill_fill->fill, Color32::from_white_alpha(248));
    // The middle of the 800 by 600 screen, since the overlay was given the whole screen rectangle.
    EXPECT_EQ(pill_fill->rect.center(), Vec2(400.0f, 300.0f));
    EXPECT_FLOAT_EQ(pill_fill->rect.width(), text->galley->size.x + 40.0f);
    EXPECT_FLOAT_EQ(pill_fill->rect.height(), text->galley->size.y + 22.0f);
    // Half the text's size back from the centre, so the 40 and 22 of padding are split evenly on
    // opposite sides.
    EXPECT_EQ(text->pos, pill_fill->rect.center() - text->galley->size / 2.0f);
  }
}

}  // namespace
}  // namespace orvik
