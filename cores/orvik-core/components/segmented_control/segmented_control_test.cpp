/*
 * Draws the control and the one-line text helpers in a test harness and checks what came out of a
 * frame: the response, the widget records and the painted shapes. Expected text widths are
 * measured with the harness's own fonts, not written down as numbers. The control tests share a
 * fixture that keeps the choice and the settings from frame to frame, so a test changes a field or
 * sends input, draws again and reads the result. Some draw one frame more before reading, since
 * focus and fades show their outcome only later.
 */
#include "orvik-core/components/segmented_control/segmented_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "orvik-core/components/testing/control_test_support.h"

namespace orvik {
namespace {

using testing::FrameCapture;
using testing::Harness;
using testing::with_theme;

// Checks both sides of the limit: the shortened text fits, and the same text with one more
// character does not.
TEST(TextLine, TruncationKeepsTheLongestFittingPrefixOfWholeCharacters) {
  Harness h;
  const Fonts& fonts = h.ctx().fonts();
  const FontId font{13.0f, "proportional"};
  const std::string text = "Descriptors and endpoints";
  const float full = layout_text_line(fonts, text, font)->size.x;
  const float ellipsis = layout_text_line(fonts, "…", font)->size.x;

  // Fits (with half a point to spare): unchanged.
  auto [same, cut] = truncate_text_line(fonts, text, font, full - 0.4f);
  // The width is 0.4 short of the text, which is within the half point of tolerance, so nothing is
  // cut.
  EXPECT_FALSE(cut);
  EXPECT_EQ(same->source, text);
  EXPECT_EQ(same->color, Color32::white());

  // Every narrower width: a prefix plus "…" that fits, and one more character would not.
  for (float w = ellipsis; w < full; w += 7.0f) {
    auto [g, shortened] = truncate_text_line(fonts, text, font, w);
    ASSERT_TRUE(shortened);
    const std::string s = g->source;
    // The ellipsis takes three bytes in UTF-8. This check keeps the subtraction of 3 below from
    // wrapping round on a shorter string.
    ASSERT_GE(s.size(), std::string("…").size());
    ASSERT_EQ(s.substr(s.size() - 3), "…");
    const std::string prefix = s.substr(0, s.size() - 3);
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_LE(g->size.x, w + 0.5f);
    // The sample text is plain ASCII, so one more byte is one more character. The longer candidate
    // must exceed the width even with the half point added, or the cut came too early.
    if (prefix.size() < text.size()) {
      const std::string longer = text.substr(0, prefix.size() + 1) + "…";
      EXPECT_GT(layout_text_line(fonts, longer, font)->size.x, w + 0.5f) << "at width " << w;
    }
  }

  // Too narrow even for "…": the ellipsis alone.
  auto [dots, dots_cut] = truncate_text_line(fonts, text, font, ellipsis - 1.0f);
  EXPECT_TRUE(dots_cut);
  EXPECT_EQ(dots->source, "…");
  // A width of zero still gives the ellipsis and not an empty string.
  auto [zero, zero_cut] = truncate_text_line(fonts, text, font, 0.0f);
  EXPECT_TRUE(zero_cut);
  EXPECT_EQ(zero->source, "…");
}

TEST(TextLine, TruncationNeverSplitsACharacter) {
  Harness h;
  const Fonts& fonts = h.ctx().fonts();
  const FontId font{12.0f, "proportional"};
  // Mixes characters of one, two and three bytes, so a cut counted in bytes would soon land inside
  // one of them.
  const std::string text = "Größe ÄÖÜ 接口描述符 ✓✓";
  const float full = layout_text_line(fonts, text, font)->size.x;
  for (float w = 0.0f; w < full; w += 3.0f) {
    const std::string s = truncate_text_line(fonts, text, font, w).first->source;
    // Where the whole text still fits, there is no ellipsis and the three bytes dropped here are
    // the last "✓", so the checks below hold in that case too.
    const std::string prefix = s.substr(0, s.size() - 3);
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    // The prefix ends on a character boundary: the next byte starts a character.
    if (prefix.size() < text.size()) {
      // In UTF-8 the bytes after a character's first have the form 10xxxxxx, and the mask 0xC0
      // turns those into 0x80. Any other result means the cut lies between two characters.
      EXPECT_NE(static_cast<unsigned char>(text[prefix.size()]) & 0xC0, 0x80) << "at width " << w;
    }
  }
}

TEST(TextLine, PaintForcesTheColourAndFadesOnce) {
  Harness h;
  h.frame([&](Ui& ui) {
    Painter p = ui.painter();
    p.multiply_opacity(0.5f);
    paint_text_line(p, layout_text_line(ui.ctx().fonts(), "abc", FontId{}), {10.0f, 20.0f},
                    Color32::from_rgb(200, 100, 0));
  });
  auto t = testing::text_shape(h.last(), "abc");
  ASSERT_TRUE(t);
  // The painter is at half opacity, so the colour must be halved exactly once; fading both the
  // colour and the shape would leave a quarter.
  EXPECT_EQ(t->color, Color32::from_rgb(200, 100, 0).gamma_multiply(0.5f));
  EXPECT_EQ(t->pos, Vec2(10.0f, 20.0f));
}

// The state of one control under test. The function from draw() holds a pointer to this object, so
// the object must stay in place while it is used, and a field changed between frames counts from
// the next draw.
struct Control {
  OrvikTheme theme = make_dark_theme();
  // The tests rely on these positions: 1 has an icon, 2 is disabled, and 0 and 3 are plain enabled
  // segments.
  std::vector<Segment> segments{{"Text"}, {"Hex", IconId::Search}, {"Off", IconId::None, false}, {"Regex"}};
  SegmentedControl config{std::nullopt, Id::from_text("search-mode"), true, ButtonSize::Auto};
  size_t chosen = 0;
  float region_width = 600.0f;
  bool disabled = false;
  Response r;
  int changes = 0;
  bool later_saw_enter = false;

  testing::DrawFn draw() {
    return [this](Ui& ui) {
      with_theme(ui, theme, [&](Ui& u) {
        u.set_max_width(region_width);
        r = show_segmented_control(u, config, chosen, segments);
        // Adds 1 for a frame that reports a change, so a test can tell one change from a repeated
        // one.
        changes += r.changed;
        // Read after the control has run, so it is true only if the control left the Enter press
        // in the input.
        later_saw_enter = u.ctx().input().key_pressed(Key::Enter);
      }, disabled);
    };
  }
  const WidgetInfo& segment(const FrameCapture& f, size_t i) const {
    const WidgetInfo* w = testing::widget_labelled(f, std::string(segments[i].text));
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // Recognises focus rings by their stroke width of 1.5. The search area is the rectangle of the
  // latest draw, so pass the capture of that same frame.
  std::vector<RectShape> rings(const FrameCapture& f) const {
    std::vector<RectShape> out;
    for (const RectShape& s : testing::shapes_in<RectShape>(f, r.rect)) {
      if (s.stroke.width == 1.5f) out.push_back(s);
    }
    return out;
  }
};

// The rows show that Auto follows the comfortable setting (28 or 24 high), while a named size
// gives its own height whatever the setting.
TEST(SegmentedControl, MetricsAndProportionalSegments) {
  struct Row {
    bool comfortable;
    ButtonSize size;
    float height, font;
    uint8_t segment_radius, track_radius;
  };
  const Row rows[] = {{true, ButtonSize::Auto, 28, 12.5f, 4, 6},  {false, ButtonSize::Auto, 24, 12, 4, 6},
                      {true, ButtonSize::Small, 24, 12, 4, 6},    {false, ButtonSize::Medium, 28, 12.5f, 4, 6},
                      {true, ButtonSize::Large, 34, 12.5f, 5, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "size " << int(row.size) << " comfortable " << row.comfortable);
    const SegmentedMetrics m = segmented_metrics(row.size, row.comfortable);
    EXPECT_EQ(m.height, row.height);
    EXPECT_EQ(m.font_size, row.font);
    EXPECT_EQ(m.segment_radius, row.segment_radius);
    EXPECT_EQ(m.track_radius, row.track_radius);

    Harness h;
    Control c;
    c.theme.comfortable = row.comfortable;
    c.config.size = row.size;
    // Puts the pill on the segment with the icon, whose rectangle is checked below.
    c.chosen = 1;
    h.frame(c.draw());
    EXPECT_EQ(c.r.rect.height(), row.height);
    // Natural width: text + 22, or + 38 with an icon, plus 4 for the track.
    const Fonts& fonts = h.ctx().fonts();
    float natural = 4.0f;
    // For the four segments here the additions are 22 + 38 + 22 + 22 = 104, so the control is 108
    // wide plus its measured texts.
    for (const Segment& s : c.segments) {
      natural += layout_text_line(fonts, s.text, FontId{row.font, "proportional"})->size.x +
                 (s.icon < IconId::None ? 38.0f : 22.0f);
    }
    EXPECT_FLOAT_EQ(c.r.rect.width(), natural);
    const WidgetInfo& hex = c.segment(h.last(), 1);
    // The track shows 4 points in total above and below, so a control 28 high has segments 24
    // high.
    EXPECT_EQ(hex.rect.height(), row.height - 4.0f);
    // Chosen pill: raised colour at the segment radius.
    auto fills = testing::fills_in(h.last(), hex.rect);
    ASSERT_GE(fills.size(), 2u);  // the track, then the pill
    EXPECT_EQ(fills[1].rect, hex.rect);
    EXPECT_EQ(fills[1].corner_radius, CornerRadius::same(row.segment_radius));
    EXPECT_EQ(fills[1].fill, mix_colors(c.theme.surface_raised, c.theme.hover, 0.65f));
    EXPECT_EQ(fills[0].corner_radius, CornerRadius::same(row.track_radius));
    EXPECT_EQ(fills[0].fill, mix_colors(c.theme.bg, c.theme.surface, 0.48f));
  }
}

TEST(SegmentedControl, IconSizeFollowsTheSegmentHeight) {
  for (auto [size, icon] : {std::pair{ButtonSize::Small, 13.5f}, {ButtonSize::Medium, 15.0f}, {ButtonSize::Large, 15.0f}}) {
    Harness h;
    Control c;
    c.config.size = size;
    h.frame(c.draw());
    const WidgetInfo& hex = c.segment(h.last(), 1);
    auto text = testing::text_shape(h.last(), "Hex");
    ASSERT_TRUE(text);
    // Content (icon + 6 + text) is centred in the segment.
    const float content = icon + 6.0f + text->galley->size.x;
    // With a 15 point icon and a text 20 wide, the content is 41 wide and starts 20.5 left of the
    // centre, which puts the text 0.5 right of it. A wrong icon size would shift the text and fail
    // here.
    EXPECT_FLOAT_EQ(text->pos.x, hex.rect.center().x - content / 2.0f + icon + 6.0f) << "size " << int(size);
  }
}

TEST(SegmentedControl, NarrowControlScalesSegmentsAndShortensTexts) {
  Harness h;
  Control c;
  c.segments = {{"Descriptors"}, {"Endpoints"}, {"Interfaces"}};
  c.config.width = 120.0f;
  h.frame(c.draw());
  EXPECT_EQ(c.r.rect.width(), 120.0f);
  float total = 0.0f;
  bool any_cut = false;
  for (size_t i = 0; i < c.segments.size(); ++i) {
    total += c.segment(h.last(), i).rect.width();
  }
  // The segments share the 120 points less the 4 of the track, with nothing left over or
  // overlapping.
  EXPECT_FLOAT_EQ(total, 116.0f);
  for (const TextShape& t : testing::shapes_in<TextShape>(h.last(), c.r.rect)) {
    const std::string& s = t.galley->source;
    any_cut = any_cut || (s.size() >= 3 && s.substr(s.size() - 3) == "…");
  }
  EXPECT_TRUE(any_cut);

  // Wider than the region: clamped to the available width; never under 4.
  c.config.width = 900.0f;
  c.region_width = 300.0f;
  h.frame(c.draw());
  EXPECT_EQ(c.r.rect.width(), 300.0f);
  c.config.width = 1.0f;
  h.frame(c.draw());
  // At this width the track takes all 4 points and the segments have no room, so each text falls
  // back to the bare ellipsis.
  EXPECT_EQ(c.r.rect.width(), 4.0f);
  for (const TextShape& t : testing::shapes_in<TextShape>(h.last(), c.r.rect)) EXPECT_EQ(t.galley->source, "…");
}

TEST(SegmentedControl, ArrowKeysWrapOverEnabledSegmentsOnly) {
  Harness h;
  Control c;
  // Enabled are 0, 1 and 3. The disabled 2 lies between two enabled ones and the disabled 4 comes
  // last, so both stepping over a gap and stopping End short of the list's end are covered.
  c.segments = {{"A"}, {"B"}, {"C", IconId::None, false}, {"D"}, {"E", IconId::None, false}};
  const auto draw = c.draw();
  h.frame(draw);
  // Segment 0 is already chosen; the click is there to give it the keyboard focus that the arrow
  // keys need.
  h.click(c.segment(h.last(), 0).rect.center(), draw);
  ASSERT_EQ(c.chosen, 0u);
  ASSERT_EQ(c.rings(h.last()).size(), 1u);  // focus stays with a click by default

  struct Step {
    Key key;
    size_t expect;
  };
  // From 0, Left wraps to 3 and Right wraps back to 0; Right then goes to 1 and jumps over 2 to 3.
  // End also lands on 3, as 4 is disabled.
  const Step steps[] = {{Key::ArrowLeft, 3},  {Key::ArrowRight, 0}, {Key::ArrowRight, 1}, {Key::ArrowRight, 3},
                        {Key::Home, 0},       {Key::End, 3},        {Key::ArrowLeft, 1}};
  for (const Step& s : steps) {
    const int before = c.changes;
    h.key(s.key);
    h.frame(draw);
    EXPECT_EQ(c.chosen, s.expect) << "key " << int(s.key);
    EXPECT_EQ(c.changes, before + 1);
    // One more frame without input: a second focus move made by the toolkit for the same key would
    // show up here.
    h.frame(draw);
    // Focus moved with the choice, and the toolkit did not move it further.
    EXPECT_EQ(c.rings(h.last()).size(), 1u);
    // The ring is 1.5 wide and drawn half that width inside the segment, so its outer edge meets
    // the segment's edge.
    EXPECT_EQ(c.rings(h.last())[0].rect, c.segment(h.last(), s.expect).rect.shrink(0.75f));
  }
  // A key with a modifier is left alone.
  h.key(Key::ArrowRight, Modifiers::shift_only());
  h.frame(draw);
  EXPECT_EQ(c.chosen, 1u);
}

TEST(SegmentedControl, DisabledSegmentIsDimmedInTheFullTextColourAndNeverChosen) {
  Harness h;
  Control c;
  const auto draw = c.draw();
  h.frame(draw);
  const WidgetInfo off = c.segment(h.last(), 2);
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.role, WidgetRole::RadioButton);
  // Fades the full text colour to 45 %, not the muted colour that an enabled but unchosen segment
  // uses.
  EXPECT_EQ(testing::text_shape(h.last(), "Off")->color, c.theme.text.gamma_multiply(0.45f));
  EXPECT_EQ(testing::text_shape(h.last(), "Text")->color, c.theme.text);        // chosen
  EXPECT_EQ(testing::text_shape(h.last(), "Regex")->color, c.theme.text_muted);  // not chosen
  h.click(off.rect.center(), draw);
  EXPECT_EQ(c.chosen, 0u);
  EXPECT_EQ(c.changes, 0);
}

TEST(SegmentedControl, ClickWithoutFocusOnClickChoosesButLeavesNoRing) {
  Harness h;
  Control c;
  c.config.focus_on_click = false;
  const auto draw = c.draw();
  h.frame(draw);
  // The chosen value must change here even though the click gives no focus.
  h.click(c.segment(h.last(), 3).rect.center(), draw);
  EXPECT_EQ(c.chosen, 3u);
  EXPECT_TRUE(c.r.changed);
  h.frame(draw);
  EXPECT_TRUE(c.rings(h.last()).empty());
  // Arrow keys do nothing without focus.
  h.key(Key::ArrowLeft);
  h.frame(draw);
  EXPECT_EQ(c.chosen, 3u);
}

TEST(SegmentedControl, EnterOnAFocusedSegmentChoosesItAndIsSwallowed) {
  Harness h;
  Control c;
  const auto draw = c.draw();
  h.frame(draw);
  // The first Tab focuses the first segment and the next one the second, each needing a frame to
  // take effect.
  h.key(Key::Tab);
  h.frame(draw);
  h.key(Key::Tab);  // the second segment
  h.frame(draw);
  h.frame(draw);
  // Moving focus with Tab does not choose; only the Enter below does.
  ASSERT_EQ(c.chosen, 0u);
  h.key(Key::Enter);
  h.frame(draw);
  EXPECT_EQ(c.chosen, 1u);
  EXPECT_EQ(c.changes, 1);
  EXPECT_FALSE(c.later_saw_enter);
}

TEST(SegmentedControl, ChoiceOutOfRangeShowsNothingChosen) {
  Harness h;
  Control c;
  c.chosen = 7;
  h.frame(c.draw());
  // The control leaves an index beyond its four segments as it is and does not pull it into range.
  EXPECT_EQ(c.chosen, 7u);
  for (size_t i = 0; i < c.segments.size(); ++i) EXPECT_EQ(c.segment(h.last(), i).selected, std::optional<bool>(false));
  EXPECT_EQ(testing::fills_in(h.last(), c.r.rect).size(), 1u);  // the track only
}

TEST(SegmentedControl, PillFadesOverTheSelectionTimeUnlessMotionIsReduced) {
  for (bool reduced : {false, true}) {
    Harness h;
    Control c;
    if (reduced) c.theme = testing::no_motion(c.theme);
    const auto draw = c.draw();
    h.frame(draw);
    h.click(c.segment(h.last(), 3).rect.center(), draw);
    // The choice itself changes at once; only the pill's colour takes time.
    ASSERT_EQ(c.chosen, 3u);
    h.frame(draw);
    const Rect regex = c.segment(h.last(), 3).rect;
    auto pill = testing::fills_in(h.last(), regex);
    // The first fill is the track behind the segment, the second the pill.
    ASSERT_EQ(pill.size(), 2u);
    const Color32 full = mix_colors(c.theme.surface_raised, c.theme.hover, 0.65f);
    if (reduced) EXPECT_EQ(pill[1].fill, full);
    else EXPECT_LT(pill[1].fill.a, full.a);
    // Moves the clock past the end of the fade, so the pill must have reached its full colour.
    h.advance_time(0.2);
    h.frame(draw);
    pill = testing::fills_in(h.last(), regex);
    ASSERT_EQ(pill.size(), 2u);
    EXPECT_EQ(pill[1].fill, full);
    // The old pill has gone.
    EXPECT_EQ(testing::fills_in(h.last(), c.segment(h.last(), 0).rect).size(), 1u);
  }
}

TEST(SegmentedControl, DisabledRegionTakesNoInput) {
  Harness h;
  Control c;
  c.disabled = true;
  const auto draw = c.draw();
  h.frame(draw);
  h.click(c.segment(h.last(), 1).rect.center(), draw);
  h.key(Key::ArrowRight);
  h.frame(draw);
  EXPECT_EQ(c.chosen, 0u);
  // The records report segments as disabled when the region is, including those whose own flag is
  // on.
  for (size_t i = 0; i < c.segments.size(); ++i) EXPECT_FALSE(c.segment(h.last(), i).enabled);
}

}  // namespace
}  // namespace orvik
