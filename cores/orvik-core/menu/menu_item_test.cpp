/*
 * Draws menu items inside a real menu body and checks the result three ways: the returned
 * responses, the shapes captured from the frame and the menu's navigation record. A test fills
 * `items`, runs one or more frames and then looks up texts or fills by content and position.
 * Several frames are needed where state carries over, as with the remembered width, hover and the
 * fade.
 */
#include "orvik-core/menu/menu_item.h"

#include <gtest/gtest.h>

#include "orvik-core/host/testing/harness.h"
#include "orvik-core/menu/behavior_menu.h"
#include "orvik-core/theme/theme.h"

namespace orvik {
namespace {

const Id kMenu = Id::from_text("item-test-menu");

MenuItem make_item(std::string label) {
  MenuItem i;
  i.label = std::move(label);
  return i;
}

// Draws `items` as the rows of a menu region 232 points wide.
struct ItemFixture {
  testing::Harness h;
  std::vector<MenuItem> items;
  std::vector<Response> responses;

  const testing::FrameCapture& frame() {
    return h.frame([&](Ui& root) {
      // Cleared inside the draw closure, so responses[i] belongs to items[i] of the latest draw.
      responses.clear();
      UiBuilder b;
      b.id = kMenu;
      b.info.kind = UiKind::Menu;
      b.max_rect = Rect::from_min_size({40.0f, 40.0f}, {kMenuMinWidth, 400.0f});
      root.scope(b, [&](Ui& m) {
        // Feeds the width settled in an earlier pass back into the region; this is how one long
        // row widens its neighbours a frame later.
        m.set_min_width(recall_menu_width(m.ctx(), kMenu));
        // No opener, parent or bar: these tests do not close the menu or move across a bar.
        run_menu_body(m, MenuContext{Id(), kMenu, Id(), Id()}, [&](Ui& body) {
          for (const MenuItem& item : items) responses.push_back(show_menu_item(body, item));
        });
      });
    });
  }
  // Matches the whole source string, so searching for "Open" does not find a longer label that
  // contains it.
  std::vector<TextShape> texts(const std::string& source) const {
    std::vector<TextShape> out;
    for (const LoggedShape& s : h.last().shapes) {
      if (auto t = std::get_if<TextShape>(&s.shape); t && t->galley->source == source) out.push_back(*t);
    }
    return out;
  }
  // Picks filled rectangles by their centre. The alpha test leaves out shapes without a visible
  // fill, such as a bare outline.
  std::vector<RectShape> fills_in(const Rect& r) const {
    std::vector<RectShape> out;
    for (const LoggedShape& s : h.last().shapes) {
      if (auto rs = std::get_if<RectShape>(&s.shape); rs && r.contains(rs->rect.center()) && rs->fill.a > 0) out.push_back(*rs);
    }
    return out;
  }
  // Measures with the fonts of the harness, so expected widths follow from the same layout as the
  // row's own.
  float text_width(const std::string& text, float size) {
    return h.ctx().fonts().layout(text, FontId{size, "proportional"}, Color32::white())->size.x;
  }
};

TEST(MenuItem, RowMetricsLabelHintAndWidthReport) {
  ItemFixture f;
  MenuItem open = make_item("Open");
  open.shortcut = KeyboardShortcut{Modifiers::ctrl_only(), Key::O};
  f.items = {open};
  f.frame();
  ASSERT_EQ(f.responses.size(), 1u);
  const Rect row = f.responses[0].rect;
  EXPECT_FLOAT_EQ(row.height(), 28.0f);
  // Two widths are at work: the row wants its minimum of 200 and reports that, as checked below,
  // but is drawn 232 wide to fill the menu.
  EXPECT_FLOAT_EQ(row.width(), kMenuMinWidth) << "short rows take the menu's width";

  const auto label = f.texts("Open");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_FLOAT_EQ(label[0].pos.x, row.min.x + 30.0f);
  EXPECT_NEAR(label[0].pos.y + label[0].galley->size.y / 2.0f, row.center().y, 0.01f);
  const auto hint = f.texts("Ctrl+O");
  ASSERT_EQ(hint.size(), 1u);
  EXPECT_FLOAT_EQ(hint[0].pos.x + hint[0].galley->size.x, row.max.x - 9.0f);

  const auto nav = load_menu_navigation(f.h.ctx(), kMenu);
  ASSERT_TRUE(nav);
  EXPECT_FLOAT_EQ(nav->pass_width, kMenuRowMinWidth) << "the desired width never goes below 200";
  ASSERT_EQ(nav->rows.size(), 1u);
  EXPECT_EQ(nav->rows[0].id, f.responses[0].id);
}

TEST(MenuItem, LongRowWantsLabelPlusHintPlus64AndWidensTheMenu) {
  ItemFixture f;
  MenuItem wide = make_item("Export the whole capture as a report");
  wide.shortcut = KeyboardShortcut{Modifiers{false, true, true, false, true}, Key::E};
  f.items = {make_item("A"), wide};
  f.frame();
  // Repeats the row's formula with its two font sizes, 13 for the label and 12 for the hint, plus
  // the fixed 64 points.
  const float desired = f.text_width(wide.label, 13.0f) + f.text_width("Ctrl+Shift+E", 12.0f) + 64.0f;
  // Guards the test itself: a text that fitted into the minimum width would prove nothing about
  // widening.
  ASSERT_GT(desired, kMenuMinWidth);
  EXPECT_FLOAT_EQ(load_menu_navigation(f.h.ctx(), kMenu)->pass_width, desired);
  // In the first frame the short row "A" was drawn before the long one had reported; only now can
  // it get the full width.
  f.frame();
  EXPECT_FLOAT_EQ(f.responses[0].rect.width(), desired) << "the next pass gives every row the widest width";
  EXPECT_FLOAT_EQ(f.responses[1].rect.width(), desired);
}

TEST(MenuItem, CheckMarkReplacesTheIconAndIconCentresAt15) {
  ItemFixture f;
  MenuItem checked = make_item("Follow");
  checked.icon = IconId::Home;
  checked.checked = true;
  MenuItem iconic = make_item("Home");
  iconic.icon = IconId::Home;
  f.items = {checked};
  f.frame();
  // Copied, because the next frame replaces the last capture.
  std::vector<LoggedShape> with_check = f.h.last().shapes;
  f.items = {iconic};
  f.frame();
  std::vector<LoggedShape> with_icon = f.h.last().shapes;
  // Both paint exactly one icon (its shapes differ), around (left + 15, centre).
  auto icon_bounds = [](const std::vector<LoggedShape>& shapes) {
    // Starts from the empty rectangle and grows by paths, circles and line segments only. Texts
    // and rectangles are left out, so the label and any hover fill do not count towards the icon.
    Rect r = Rect::nothing();
    for (const LoggedShape& s : shapes) {
      if (std::holds_alternative<PathShape>(s.shape) || std::holds_alternative<CircleShape>(s.shape) ||
          std::holds_alternative<LineSegmentShape>(s.shape))
        r = r.union_with(shape_bounds(s.shape));
    }
    return r;
  };
  const Rect row = f.responses[0].rect;
  const Rect a = icon_bounds(with_check);
  const Rect b = icon_bounds(with_icon);
  ASSERT_TRUE(a.is_finite());
  ASSERT_TRUE(b.is_finite());
  EXPECT_NE(a, b) << "the check mark, not the row's icon";
  for (const Rect& r : {a, b}) {
    // The icon box is 16 points wide around left + 15 and so spans 7 to 23; the limits of 6 and 24
    // leave one point on either side.
    EXPECT_GE(r.min.x, row.min.x + 15.0f - 9.0f);
    EXPECT_LE(r.max.x, row.min.x + 15.0f + 9.0f);
    EXPECT_NEAR(r.center().y, row.center().y, 3.0f);
  }
}

TEST(MenuItem, DisabledRowIsDimmedSkipsHoverAndDoesNotReact) {
  ItemFixture f;
  MenuItem off = make_item("Off");
  off.enabled = false;
  off.shortcut = KeyboardShortcut{Modifiers::ctrl_only(), Key::Q};
  f.items = {off};
  f.frame();
  const Rect row = f.responses[0].rect;
  f.h.move_pointer(row.center());
  f.frame();
  f.frame();
  EXPECT_FALSE(f.responses[0].hovered);
  EXPECT_TRUE(f.fills_in(row).empty()) << "no hover fill under the pointer";
  const OrvikTheme theme = resolve_context_theme(f.h.ctx());
  // The dimming applies twice: the row halves the muted text colour, and the disabled region it is
  // drawn in multiplies by the style's disabled_alpha.
  const Color32 dimmed =
      theme.text_muted.gamma_multiply(0.5f).gamma_multiply(f.h.ctx().style()->visuals.disabled_alpha);
  ASSERT_EQ(f.texts("Off").size(), 1u);
  EXPECT_EQ(f.texts("Off")[0].color, dimmed);
  EXPECT_EQ(f.texts("Ctrl+Q")[0].color, dimmed);
  // Press and release get a frame each, the sequence that would make an enabled row report a
  // click.
  f.h.press();
  f.frame();
  f.h.release();
  f.frame();
  EXPECT_FALSE(f.responses[0].clicked);
}

TEST(MenuItem, HoverFillFadesInOverATenthOfASecond) {
  ItemFixture f;
  f.items = {make_item("Row")};
  f.frame();
  const Rect row = f.responses[0].rect;
  f.h.move_pointer(row.center());
  f.frame();
  f.frame();
  const auto early = f.fills_in(row);
  ASSERT_EQ(early.size(), 1u);
  const OrvikTheme theme = resolve_context_theme(f.h.ctx());
  // The fill is already there but weaker than its final colour, which shows that the fade has
  // started and not finished.
  EXPECT_LT(early[0].fill.a, theme.accent_soft.a) << "still fading in";
  EXPECT_EQ(early[0].rect, Rect({row.min.x + 4.0f, row.min.y + 1.0f}, {row.max.x - 4.0f, row.max.y - 1.0f}));
  // Enough further frames for the fade to end; the fill must then equal the theme colour exactly.
  for (int i = 0; i < 10; ++i) f.frame();
  EXPECT_EQ(f.fills_in(row)[0].fill, theme.accent_soft);
}

TEST(MenuItem, ShortcutHintUsesArrowSymbols) {
  // The rows write their hints as the buttons do.
  const std::pair<KeyboardShortcut, const char*> cases[] = {
      {{Modifiers::ctrl_only(), Key::O}, "Ctrl+O"},
      {{Modifiers::ctrl_only(), Key::ArrowDown}, "Ctrl+\xE2\x86\x93"},
      {{Modifiers{}, Key::ArrowLeft}, "\xE2\x86\x90"},
  };
  ItemFixture f;
  for (const auto& [shortcut, text] : cases) {
    MenuItem item = make_item("Go");
    item.shortcut = shortcut;
    f.items.push_back(item);
  }
  // One frame draws all the rows. Each hint text is different, so finding each exactly once ties
  // it to its own shortcut.
  f.frame();
  for (const auto& [shortcut, text] : cases) {
    EXPECT_EQ(f.texts(text).size(), 1u) << text;
    // The row's hint and the shared formatting function must agree, so a change to one alone fails
    // here.
    EXPECT_EQ(format_shortcut_label(f.h.ctx(), shortcut), text);
  }
}

}  // namespace
}  // namespace orvik
