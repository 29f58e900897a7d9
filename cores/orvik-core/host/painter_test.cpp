/*
 * Checks colours, painters, layers, tessellation, text layout and icons against known numbers.
 * Most cases run a frame through a Harness whose callback does the painting, then read the
 * recorded shapes, the drawn layers or ImGui's draw data once the frame has returned. The colour
 * and tessellation cases call the functions directly, and the text case takes just the fonts from
 * its harness.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/host/testing/harness.h"

namespace orvik {
namespace {

using testing::Harness;

// Straight alpha is recovered by dividing each channel by the alpha: 115 * 255 / 128 rounds to 229
// and 20 * 255 / 128 to 40. White at alpha 51 is stored as 51 in all channels and comes back as
// 255.
TEST(Colors, PremultipliedToImGuiStraightAlpha) {
  struct Case {
    Color32 c;
    uint32_t packed;
  };
  const Case cases[] = {
      {Color32::from_rgb(10, 20, 30), IM_COL32(10, 20, 30, 255)},
      {Color32::from_rgba_premultiplied(115, 20, 20, 128), IM_COL32(229, 40, 40, 128)},
      {Color32::from_black_alpha(64), IM_COL32(0, 0, 0, 64)},
      {Color32::from_white_alpha(51), IM_COL32(255, 255, 255, 51)},
      {Color32::transparent(), 0u},
      // An additive tint (alpha 0) has no straight-alpha form.
      {Color32::from_rgba_premultiplied(5, 5, 5, 0), 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(to_imgui_color(c.c), c.packed);
  // The way in rounds too: 230 * 128 / 255 is about 115.5 and is stored as 115. That is why 230
  // and 229 both meet at the same premultiplied value.
  EXPECT_EQ(Color32::from_rgba_unmultiplied(230, 40, 40, 128), Color32::from_rgba_premultiplied(115, 20, 20, 128));
  EXPECT_EQ(from_imgui_color(IM_COL32(229, 40, 40, 128)), Color32::from_rgba_premultiplied(115, 20, 20, 128));
  // Fading multiplies all four channels; linear fading works in linear light.
  EXPECT_EQ(Color32::from_rgb(200, 100, 0).gamma_multiply(0.5f), Color32::from_rgba_premultiplied(100, 50, 0, 128));
  const Color32 lin = Color32::from_rgb(200, 100, 0).linear_multiply(0.5f);
  EXPECT_EQ(lin.a, 128);
  EXPECT_GT(lin.r, 100);  // half the light is more than half the sRGB value
}

// Finds vertex colours of the draw data inside a rectangle.
std::vector<uint32_t> vertex_colours_in(const ImDrawData* dd, const Rect& r) {
  // Selects by vertex position alone and keeps duplicates, so a caller can ask whether a colour
  // occurs but not how many shapes produced it.
  std::vector<uint32_t> out;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
      if (r.contains({v.pos.x, v.pos.y})) out.push_back(v.col);
    }
  }
  return out;
}

// Paints a shadow and then a card, and checks them twice: as entries in the shape log, where
// values are still exact, and as ImGui vertices, where colours have been converted and the stroke
// has become geometry. The four radii differ so that a swapped corner would show.
TEST(Painter, ShapeLogOfACardFrame) {
  Harness h;
  const Rect card = Rect::from_min_size({100, 100}, {200, 120});
  const CornerRadius radii{2, 10, 18, 30};
  const Color32 fill = Color32::from_rgba_unmultiplied(40, 60, 200, 128);
  const Color32 ring = Color32::from_rgb(79, 93, 240);
  const Shadow shadow{{0, 8}, 16, 2, Color32::from_black_alpha(96)};
  h.frame([&](Ui& ui) {
    ui.painter().shadow(card, radii, shadow);
    ui.painter().rect(card, radii, fill, Stroke(1.5f, ring), StrokeKind::Inside);
  });
  const auto& log = h.last().shapes;
  // An assertion rather than an expectation, because the lines below index both entries.
  ASSERT_EQ(log.size(), 2u);
  const auto* s = std::get_if<RectShape>(&log[0].shape);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_shadow());
  EXPECT_EQ(s->rect, card.translate({0, 8}).expand(2));
  EXPECT_EQ(s->blur_width, 16.0f);
  EXPECT_EQ(s->fill, Color32::from_black_alpha(96));
  const auto* r = std::get_if<RectShape>(&log[1].shape);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->is_shadow());
  EXPECT_EQ(r->corner_radius, radii);
  EXPECT_EQ(r->stroke_kind, StrokeKind::Inside);
  EXPECT_EQ(r->stroke, Stroke(1.5f, ring));
  EXPECT_EQ(r->fill, fill);
  EXPECT_EQ(log[1].layer, LayerId::background());

  // In ImGui's geometry the fill's colour is straight alpha and the inside
  // stroke lies within the card.
  const auto colours = vertex_colours_in(h.draw_data(), card.expand(1));
  // Blue goes 200 * 128 / 255 = 100.4, stored as 100, and returns as 100 * 255 / 128 = 199.2, so
  // 199. Red and green survive the same trip as 40 and 60.
  const uint32_t straight = IM_COL32(40, 60, 199, 128);  // 200 loses a step in the premultiplied form
  EXPECT_NE(std::find(colours.begin(), colours.end(), straight), colours.end());
  // Matching the exact ring colour picks out the opaque vertices, as those of the fringe have a
  // different alpha. The 0.01 margin absorbs float error on the card's edge.
  bool ring_outside = false;
  for (int i = 0; i < h.draw_data()->CmdListsCount; ++i) {
    for (const ImDrawVert& v : h.draw_data()->CmdLists[i]->VtxBuffer) {
      // Opaque ring vertices (not the feathered fringe) never leave the card.
      if (v.col == to_imgui_color(ring) && !card.expand(0.01f).contains({v.pos.x, v.pos.y})) ring_outside = true;
    }
  }
  EXPECT_FALSE(ring_outside);
}

// Covers what a derived painter carries along: the halved opacity reaches both the circle and the
// shape put in the slot, and a second clip can narrow the first but not widen it.
TEST(Painter, OpacityClipAndReservedSlots) {
  Harness h;
  const Rect clip = Rect::from_min_size({10, 10}, {50, 50});
  h.frame([&](Ui& ui) {
    Painter p = ui.painter().with_clip_rect(clip);
    p.multiply_opacity(0.5f);
    const ShapeIdx slot = p.add_slot();
    p.circle_filled({30, 30}, 10, Color32::from_rgb(200, 100, 50));
    // Filled after the circle was added, yet expected at index 0 of the log, because the slot was
    // taken first.
    p.set(slot, RectShape{clip, CornerRadius::same(4), Color32::white(), Stroke(), StrokeKind::Inside, 0});
    Painter narrower = p.with_clip_rect(Rect::from_min_size({0, 0}, {20, 20}));
    narrower.line_segment({0, 0}, {100, 100}, Stroke(1, Color32::black()));
  });
  const auto& log = h.last().shapes;
  ASSERT_EQ(log.size(), 3u);
  // The slot keeps its place below the circle painted after it was reserved.
  const auto* bg = std::get_if<RectShape>(&log[0].shape);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->fill, Color32::white().gamma_multiply(0.5f));
  const auto* c = std::get_if<CircleShape>(&log[1].shape);
  ASSERT_TRUE(c);
  // Half of 200, 100 and 50, with alpha 255 * 0.5 = 127.5 rounded up to 128.
  EXPECT_EQ(c->fill, Color32::from_rgba_premultiplied(100, 50, 25, 128));
  EXPECT_EQ(log[1].clip, clip);
  // The clip from (10, 10) to (60, 60) meets the one from (0, 0) to (20, 20) in the square from
  // (10, 10) to (20, 20). The line itself runs far beyond it, which does not affect the recorded
  // clip.
  EXPECT_EQ(log[2].clip, Rect::from_min_size({10, 10}, {10, 10}));
}

// The renderer truncates a clip rectangle's corner and width to whole pixels,
// so a clip that starts and ends inside pixels would lose columns on its
// right: clips reach ImGui widened to the pixels they touch.
TEST(Painter, ClipsReachTheRendererAsTheWholePixelsTheyTouch) {
  Harness h;
  const Rect clip({100.6f, 20.3f}, {145.4f, 48.7f});
  // The rectangle is larger than the clip, so the clip decides what is drawn.
  h.frame([&](Ui& ui) { ui.painter().with_clip_rect(clip).rect_filled(clip.expand(4), CornerRadius::same(0), Color32::white()); });
  bool found = false;
  for (int i = 0; i < h.draw_data()->CmdListsCount; ++i) {
    for (const ImDrawCmd& cmd : h.draw_data()->CmdLists[i]->CmdBuffer) {
      // Skips empty commands and those whose clip starts further left, such as one covering the
      // whole window.
      if (cmd.ElemCount == 0 || cmd.ClipRect.x < 90.0f) continue;
      found = true;
      // Left and top round down, right and bottom round up: 100.6 to 100, 20.3 to 20, 145.4 to 146
      // and 48.7 to 49.
      EXPECT_EQ(cmd.ClipRect.x, 100.0f);
      EXPECT_EQ(cmd.ClipRect.y, 20.0f);
      EXPECT_EQ(cmd.ClipRect.z, 146.0f);
      EXPECT_EQ(cmd.ClipRect.w, 49.0f);
    }
  }
  // Without this the test would pass when no command got through the filter above.
  EXPECT_TRUE(found);
}

// Runs the same drawing four times while changing the stacking between frames. The layers are
// painted from top to bottom, so the expected bottom-to-top order cannot simply be the order of
// the paint calls.
TEST(Painter, LayersDrawByOrderAndStackingAndSublayers) {
  Harness h;
  const LayerId low{Order::Foreground, Id::from_text("low")};
  const LayerId high{Order::Foreground, Id::from_text("high")};
  const LayerId tip{Order::Tooltip, Id::from_text("tip")};
  bool raise_low = false;
  bool sublayer = false;
  auto draw = [&](Ui& ui) {
    Context& ctx = ui.ctx();
    ctx.layer_painter(tip).circle_filled({5, 5}, 2, Color32::white());
    ctx.layer_painter(high).circle_filled({5, 5}, 2, Color32::white());
    ctx.layer_painter(low).circle_filled({5, 5}, 2, Color32::white());
    ui.painter().circle_filled({5, 5}, 2, Color32::white());
    // Low is registered before high, and the first frame expects high above it. These rectangles
    // also answer layer_id_at: (5, 5) lies in both and yields the upper one, while (50, 50) lies
    // in neither and falls to the background.
    ctx.register_layer_rect(low, Rect::from_min_size({0, 0}, {10, 10}), true);
    ctx.register_layer_rect(high, Rect::from_min_size({0, 0}, {10, 10}), true);
    if (raise_low) ctx.move_to_top(low);
    if (sublayer) ctx.set_sublayer(low, tip);
  };
  h.frame(draw);
  auto order = [&] { return h.ctx().drawn_layers(); };
  EXPECT_EQ(order(), (std::vector<LayerId>{LayerId::background(), low, high, tip}));
  EXPECT_EQ(h.ctx().layer_id_at({5, 5}), high);
  EXPECT_EQ(h.ctx().layer_id_at({50, 50}), LayerId::background());
  raise_low = true;
  h.frame(draw);
  // The raise is requested for one frame only. The later frames still expect low above high, so
  // the stacking has to persist in the context.
  raise_low = false;
  EXPECT_EQ(order(), (std::vector<LayerId>{LayerId::background(), high, low, tip}));
  EXPECT_EQ(h.ctx().layer_id_at({5, 5}), low);
  sublayer = true;
  h.frame(draw);
  // Low is already the topmost foreground layer here, so the order looks the same with or without
  // the sublayer. Raising high afterwards is what tells the two cases apart.
  EXPECT_EQ(order(), (std::vector<LayerId>{LayerId::background(), high, low, tip}));
  h.ctx().move_to_top(high);
  h.frame(draw);
  // The tooltip-class layer is drawn right above its parent.
  EXPECT_EQ(order(), (std::vector<LayerId>{LayerId::background(), low, tip, high}));
}

// The callback runs twice within one h.frame call. The first pass asks to be discarded and then
// leaves a shape, a window command, copied text and a drag area; the second paints one circle. The
// capture must hold the circle and none of the rest.
TEST(Painter, DiscardedPassLeavesNoDrawingAndNoRequests) {
  Harness h;
  std::vector<int> pass_indices;
  auto draw = [&](Ui& ui) {
    Context& ctx = ui.ctx();
    pass_indices.push_back(ctx.pass_index());
    if (ctx.pass_index() == 0) {
      // Visibility is read on both sides of the request, since it has to change at once within the
      // same pass.
      EXPECT_TRUE(ui.is_visible());
      ctx.request_discard("measure the newly hovered menu");
      EXPECT_TRUE(ctx.will_discard());
      EXPECT_FALSE(ui.is_visible());
      ui.painter().rect_filled(Rect::from_min_size({0, 0}, {10, 10}), {}, Color32::white());
      ctx.send_window_command(quillon::WindowCommand::minimize(true));
      ctx.copy_text("from the discarded pass");
      ctx.add_window_drag_area(Rect::from_min_size({0, 0}, {100, 30}));
    } else {
      ui.painter().circle_filled({50, 50}, 5, Color32::white());
    }
  };
  const auto& cap = h.frame(draw);
  EXPECT_EQ(pass_indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(cap.passes, 2);
  EXPECT_EQ(cap.discard_reasons, std::vector<std::string>{"measure the newly hovered menu"});
  ASSERT_EQ(cap.shapes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<CircleShape>(cap.shapes[0].shape));
  EXPECT_TRUE(cap.output.commands.empty());
  EXPECT_FALSE(cap.output.copied_text);
  EXPECT_TRUE(cap.output.hit_zones.empty());
  // Cumulative pass numbers count both passes.
  EXPECT_EQ(h.ctx().pass_number(), 2u);
}

TEST(Tessellation, RoundedOutlinesAndConcaveFills) {
  // Radii larger than half the shorter side are limited to it.
  const auto pts = rounded_rect_outline(Rect::from_min_size({0, 0}, {20, 10}), 30, 0, 0, 0, 4);
  // A radius of 30 on a 20 by 10 rectangle is cut to 5, so the corner arc ends at mid-height, y =
  // 5, on the left edge. The search looks for that point, and the huge start value makes the check
  // fail if no point lies there.
  float min_x = 1e9f;
  for (Vec2 p : pts) {
    if (std::fabs(p.y - 5.0f) < 1e-3f) min_x = std::min(min_x, p.x);
  }
  EXPECT_NEAR(min_x, 0.0f, 1e-3f);
  // Ear clipping covers a concave outline exactly once.
  const std::vector<std::vector<Vec2>> shapes = {
      {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
      {{0, 0}, {10, 0}, {10, 10}, {5, 4}, {0, 10}},             // notch
      {{0, 10}, {5, 4}, {10, 10}, {10, 0}, {0, 0}},             // same, other winding
      {{0, 0}, {4, 0}, {4, 6}, {8, 6}, {8, 0}, {12, 0}, {12, 10}, {0, 10}},  // U shape
  };
  for (const auto& s : shapes) {
    float area = 0.0f;
    // The shoelace formula gives a signed area whose sign depends on the winding, hence the
    // absolute value below. The notched square gives 100 - 30 = 70 and the U shape 120 - 24 = 96.
    for (size_t i = 0; i < s.size(); ++i) area += s[i].x * s[(i + 1) % s.size()].y - s[(i + 1) % s.size()].x * s[i].y;
    area = std::fabs(area) / 2.0f;
    const auto tris = triangulate_polygon(s);
    ASSERT_EQ(tris.size() % 3, 0u);
    // A simple polygon of n corners splits into n - 2 triangles, so the U shape with 8 corners
    // needs 6.
    EXPECT_EQ(tris.size() / 3, s.size() - 2);
    float covered = 0.0f;
    for (size_t t = 0; t < tris.size(); t += 3) {
      const Vec2 a = s[tris[t]], b = s[tris[t + 1]], c = s[tris[t + 2]];
      covered += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0f;
    }
    // Absolute triangle areas are summed, so triangles spilling over a notch make the total too
    // large. A plain fan from the first corner of the notched square would give 50 + 5 + 25 = 80
    // instead of 70.
    EXPECT_NEAR(covered, area, 1e-3f);
  }
  EXPECT_TRUE(is_convex(shapes[0]));
  EXPECT_FALSE(is_convex(shapes[1]));
}

TEST(TextLayout, OneLineWrappedAndElided) {
  Harness h;
  const Fonts& fonts = h.ctx().fonts();
  const FontId font{13.0f, "proportional"};
  const std::string text = "The quick brown fox jumps over the lazy dog";
  auto one = fonts.layout(text, font, Color32::white());
  ASSERT_EQ(one->rows.size(), 1u);
  EXPECT_NEAR(one->size.x, fonts.text_width(text, font), 0.01f);
  EXPECT_FLOAT_EQ(one->size.y, 13.0f);

  // A third of the full width forces several rows whatever the font's exact metrics are, so no
  // pixel width is written into the test.
  const float width = one->size.x / 3.0f;
  auto wrapped = fonts.layout(text, font, Color32::white(), TextWrap::wrap(width));
  EXPECT_GE(wrapped->rows.size(), 3u);
  EXPECT_TRUE(wrapped->wrapped);
  std::string joined;
  for (const auto& r : wrapped->rows) {
    EXPECT_LE(r.width, width + 0.01f);
    // A row does not keep the space it was broken at, so joining the rows with one space must
    // restore the text.
    joined += (joined.empty() ? "" : " ") + r.text;
  }
  EXPECT_EQ(joined, text);

  auto elided = fonts.layout(text, font, Color32::white(), TextWrap::elide(width));
  ASSERT_EQ(elided->rows.size(), 1u);
  EXPECT_TRUE(elided->elided);
  EXPECT_LE(elided->size.x, width + 0.01f);
  const std::string& row = elided->rows[0].text;
  EXPECT_EQ(row.substr(row.size() - 3), "...");  // the default font has no ellipsis glyph
  auto fits = fonts.layout("short", font, Color32::white(), TextWrap::elide(width));
  EXPECT_FALSE(fits->elided);
  auto two_rows = fonts.layout(text, font, Color32::white(), TextWrap::elide(width, 2));
  EXPECT_EQ(two_rows->rows.size(), 2u);
  EXPECT_TRUE(two_rows->elided);
  // Line breaks start new rows; a one-line layout keeps them as rows too.
  EXPECT_EQ(fonts.layout("a\nb", font, Color32::white())->rows.size(), 2u);
  // Elision never cuts inside a UTF-8 character.
  auto cjk = fonts.layout("简体中文简体中文简体中文", font, Color32::white(), TextWrap::elide(30.0f));
  const std::string& cut = cjk->rows[0].text;
  // Each of these characters takes 3 bytes in UTF-8. After the 3 bytes of the closing dots are
  // taken off, a remainder other than 0 would mean a character was cut.
  EXPECT_EQ((cut.size() - 3) % 3, 0u);

  // A text of megabytes (from a file) elides as its first screenful does:
  // only what fits is laid out.
  const std::string huge_line(3 << 20, 'x');
  for (int rows : {1, 2}) {
    auto big = fonts.layout(huge_line, font, Color32::white(), TextWrap::elide(width, rows));
    // The first 400 characters already overflow the allowed rows, so the prefix must give the same
    // rows as the 3 MiB line. The source still keeps the full length.
    auto small = fonts.layout(huge_line.substr(0, 400), font, Color32::white(), TextWrap::elide(width, rows));
    ASSERT_EQ(big->rows.size(), small->rows.size());
    for (std::size_t i = 0; i < big->rows.size(); ++i) EXPECT_EQ(big->rows[i].text, small->rows[i].text);
    EXPECT_TRUE(big->elided);
    EXPECT_EQ(big->source.size(), huge_line.size());
  }
  std::string many_lines;
  // Here the row limit ends the layout rather than the width, because each line is short and
  // 100000 of them exist.
  for (int i = 0; i < 100000; ++i) many_lines += "line\n";
  auto lines = fonts.layout(many_lines, font, Color32::white(), TextWrap::elide(width, 2));
  EXPECT_EQ(lines->rows.size(), 2u);
  EXPECT_TRUE(lines->elided);
}

}  // namespace
}  // namespace orvik

namespace orvik {
namespace {

// Paints one real icon, the None icon and an icon in a rectangle of zero width, then checks that
// whatever was logged lies near the square, carries the painter's clip and uses the given colour.
TEST(Icons, DrawThroughTheRegionPainterInKitColours) {
  testing::Harness h;
  const Rect square = Rect::from_min_size({40, 40}, {20, 20});
  const Color32 muted = Color32::from_rgba_unmultiplied(156, 162, 178, 200);
  h.frame([&](Ui& ui) {
    Painter p = ui.painter().with_clip_rect(Rect::from_min_size({0, 0}, {100, 100}));
    paint_icon(IconId::Search, p, square, muted);
    paint_icon(IconId::None, p, square, muted);
    // Anything drawn for this rectangle would sit at the left edge, far from the square at 40, and
    // fail the bounds check below.
    paint_icon(IconId::Search, p, Rect::from_min_size({0, 0}, {0, 20}), muted);
  });
  const auto& log = h.last().shapes;
  ASSERT_FALSE(log.empty());
  for (const auto& s : log) {
    EXPECT_TRUE(shape_bounds(s.shape).intersects(square.expand(2)));
    EXPECT_EQ(s.clip, Rect::from_min_size({0, 0}, {100, 100}));
    // Every colour arrives premultiplied as the kit gave it.
    if (const auto* c = std::get_if<CircleShape>(&s.shape)) {
      EXPECT_TRUE(c->stroke.is_empty() || c->stroke.color == muted);
      EXPECT_TRUE(c->fill == Color32::transparent() || c->fill == muted);
    }
    if (const auto* path = std::get_if<PathShape>(&s.shape)) {
      EXPECT_TRUE(path->stroke.is_empty() || path->stroke.color == muted);
    }
  }
  // Back to straight alpha, within the rounding of the premultiplied form.
  const IconColor back = to_icon_color(muted);
  // Premultiplying by 200 / 255 loses up to a step: 178 becomes 139.6, stored as 140, and returns
  // as 178.5. Alpha is never scaled, so it must match exactly.
  EXPECT_NEAR(back.r, 156, 1);
  EXPECT_NEAR(back.g, 162, 1);
  EXPECT_NEAR(back.b, 178, 1);
  EXPECT_EQ(back.a, 200);
}

}  // namespace
}  // namespace orvik
