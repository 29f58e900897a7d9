// The gallery's first page: the host layer's painting primitives, a frame
// and the toolkit's own buttons, with pixel checks of shapes whose colours
// are known.
#include <cmath>
#include <vector>

#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// Where the sampled shapes go, relative to a panel's left edge.
const Rect kCard = Rect::from_min_size({30.0f, 70.0f}, {200.0f, 120.0f});
// Placed on the bare panel to the right of the card, so the colour under it is the panel's fill
// and the blend can be computed.
const Rect kTranslucent = Rect::from_min_size({270.0f, 70.0f}, {60.0f, 60.0f});
// The extremes serve the corner checks: 4 units in from both edges, a radius of 2 still shows the
// card, while a radius of 30 has already cut it away.
const CornerRadius kCardRadius{2, 10, 18, 30};  // nw, ne, sw, se
// Wide enough to be sampled in its middle, and narrow enough that the point 4 units in is past it
// and on the fill.
constexpr float kCardStroke = 3.0f;
const Color32 kAccent = Color32::from_rgb(79, 93, 240);
// Given with straight channels; primitive_samples repeats 230, 40, 40 and 128 by hand, so the two
// must change together.
const Color32 kTranslucentColor = Color32::from_rgba_unmultiplied(230, 40, 40, 128);
// Card fills far from both panel colours, so that corner samples can tell
// fill from background.
const Color32 kDarkCard = Color32::from_rgb(58, 64, 92);
// Which of the two fills is drawn follows the style's dark mode, while the checks choose by panel
// index; both give the dark card on the left.
const Color32 kLightCard = Color32::from_rgb(214, 222, 250);

void draw_primitives(Ui& root, float x0, StylePtr style, const char* title) {
  Context& ctx = root.ctx();
  const Rect panel = Rect::from_min_size({x0, 0.0f}, {kPanelWidth, kHeight});
  UiBuilder b;
  // The margin of 16 applies to what the region lays out, such as the title. Shapes painted at
  // explicit coordinates are bounded by the clip, which is the whole panel.
  b.max_rect = panel.shrink(16.0f);
  b.style = style;
  b.clip_rect = panel;
  root.scope(b, [&](Ui& ui) {
    const Style& st = *style;
    const Color32 text = st.visuals.text_color();
    Painter p = ui.painter();
    ui.label_colored(title, text, FontId{18.0f, "proportional"});

    // A card: soft shadow, four different corner radii, stroke inside the edge.
    const Rect card = kCard.translate({x0, 0.0f});
    // Painted before the card, which then covers the middle of it. The offset of 8 downwards is
    // what makes the shadow show below the bottom edge, where it is sampled.
    p.shadow(card, kCardRadius, Shadow{{0.0f, 8.0f}, 16.0f, 0.0f, Color32::from_black_alpha(st.visuals.dark_mode ? 160 : 60)});
    // With the stroke inside, the border takes up x from 30 to 33 of the panel and nothing left of
    // 30, which two of the checks rely on.
    p.rect(card, kCardRadius, st.visuals.dark_mode ? kDarkCard : kLightCard, Stroke(kCardStroke, kAccent),
           StrokeKind::Inside);
    // The caption sits at the card's centre, so the samples on the card's fill have to stay clear
    // of that line.
    p.text(card.center(), Align2::center_center(), "inside stroke", FontId{14.0f, "proportional"}, text);

    // Premultiplied translucent fill over the panel.
    p.rect_filled(kTranslucent.translate({x0, 0.0f}), CornerRadius::same(6), kTranslucentColor);
    // Stroke outside the edge.
    const Rect outside = Rect::from_min_size({x0 + 360.0f, 74.0f}, {52.0f, 52.0f});
    // The box is 52 wide; a stroke of 4 outside it makes the drawn shape 60 wide.
    p.rect(outside, CornerRadius::same(8), Color32::transparent(), Stroke(4.0f, Color32::from_rgb(52, 211, 153)),
           StrokeKind::Outside);
    // A thin line centred on the same rect marks the true edge, so it is visible that the green
    // stroke begins there.
    p.rect(outside, CornerRadius::same(8), Color32::transparent(), Stroke(1.0f, text), StrokeKind::Middle);

    // Circles, lines and a filled concave path.
    const float cy = 250.0f;
    p.circle_filled({x0 + 60.0f, cy}, 26.0f, Color32::from_rgb(251, 191, 36));
    p.circle_stroke({x0 + 130.0f, cy}, 26.0f, Stroke(3.0f, kAccent));
    p.line_segment({x0 + 175.0f, cy - 24.0f}, {x0 + 225.0f, cy + 24.0f}, Stroke(2.0f, text));
    p.line({{x0 + 235.0f, cy + 20.0f}, {x0 + 255.0f, cy - 20.0f}, {x0 + 275.0f, cy + 20.0f}, {x0 + 295.0f, cy - 20.0f}},
           Stroke(2.0f, Color32::from_rgb(251, 113, 133)));
    std::vector<Vec2> star;
    for (int i = 0; i < 10; ++i) {
      // Starts straight up at minus a quarter turn and moves on by a tenth of a turn (36 degrees)
      // a step. Even steps use radius 30 and odd ones 12, giving five points: i = 0 lands at (x0 +
      // 350, 220), i = 5 opposite it at (x0 + 350, 262).
      const float a = -1.5707964f + static_cast<float>(i) * 0.62831855f;
      const float r = i % 2 == 0 ? 30.0f : 12.0f;
      star.push_back({x0 + 350.0f + r * std::cos(a), cy + r * std::sin(a)});
    }
    p.path(star, true, Color32::from_rgb(244, 114, 182), Stroke(1.0f, text));

    // A mesh with a colour per vertex.
    const Rect grad = Rect::from_min_size({x0 + 400.0f, cy - 26.0f}, {80.0f, 52.0f});
    MeshShape mesh;
    // Corners run clockwise from the top left, and the indices below depend on that order. The
    // last vertex is translucent, so the panel shows through towards the bottom left.
    mesh.vertices = {{grad.left_top(), {}, Color32::from_rgb(239, 68, 68)},
                     {grad.right_top(), {}, Color32::from_rgb(59, 130, 246)},
                     {grad.right_bottom(), {}, Color32::from_rgb(16, 185, 129)},
                     {grad.left_bottom(), {}, Color32::from_rgba_unmultiplied(250, 204, 21, 90)}};
    // Two triangles sharing the diagonal from the top left (0) to the bottom right (2).
    mesh.indices = {0, 1, 2, 0, 2, 3};
    p.mesh(mesh);

    // Text: one line, wrapped, shortened with an ellipsis.
    const FontId body{14.0f, "proportional"};
    const float ty = 310.0f;
    p.galley({x0 + 30.0f, ty}, p.layout("One line of text", body, text));
    p.galley({x0 + 30.0f, ty + 24.0f},
             p.layout("A longer paragraph that wraps inside a narrow column of text.", body,
                      st.visuals.weak_text(), TextWrap::wrap(190.0f)));
    const Rect elide_box = Rect::from_min_size({x0 + 260.0f, ty}, {150.0f, 18.0f});
    // Drawn 2 units larger on every side than the width given to the layout, so the frame does not
    // touch the text it bounds.
    p.rect_stroke(elide_box.expand(2.0f), CornerRadius::same(3), Stroke(1.0f, st.visuals.window_stroke.color));
    p.galley(elide_box.min, p.layout("Text cut to fit with an ellipsis at the end", body, text,
                                     TextWrap::elide(elide_box.width())));

    // A reserved slot filled after the text above it was painted.
    const ShapeIdx slot = p.add_slot();
    const Rect tag = Rect::from_min_size({x0 + 260.0f, ty + 40.0f}, {150.0f, 28.0f});
    p.text(tag.center(), Align2::center_center(), "slot filled later", body, Color32::white());
    // The rect takes the place in the paint order that was reserved before the text, so it lies
    // under the words. Painted as a new shape at this point it would cover them.
    p.set(slot, RectShape{tag, CornerRadius{14, 14, 14, 14}, kAccent, Stroke(), StrokeKind::Inside, 0.0f});

    // Opacity and a narrower clip.
    Painter faded = p;
    // Changes the copy, so p keeps its full opacity for the icons painted further down.
    faded.multiply_opacity(0.4f);
    faded.rect_filled(Rect::from_min_size({x0 + 30.0f, 430.0f}, {90.0f, 40.0f}), CornerRadius::same(8), kAccent);
    Painter clipped = p.with_clip_rect(Rect::from_min_size({x0 + 140.0f, 430.0f}, {60.0f, 40.0f}));
    // The circle is 68 across and the clip 60 by 40, so it is cut on all four sides.
    clipped.circle_filled({x0 + 170.0f, 450.0f}, 34.0f, Color32::from_rgb(52, 211, 153));

    // Icons drawn through the region's painter.
    for (int i = 0; i < 18; ++i) {
      // Squares of 20 at steps of 26 leave gaps of 6; the last of the 18 ends at x0 + 492.
      const Rect square = Rect::from_min_size({x0 + 30.0f + 26.0f * static_cast<float>(i), 560.0f}, {20.0f, 20.0f});
      // Takes every twelfth icon id from 0 to 204, so reordering the ids changes which icons the
      // page shows. Every third one is in the accent colour.
      paint_icon(static_cast<IconId>(i * 12), p, square, i % 3 == 0 ? kAccent : text);
    }

    // A frame, a plain button and a label laid out by a region.
    UiBuilder lb;
    // A region of its own puts the widgets at a fixed place instead of below the title, where the
    // outer layout would continue.
    lb.max_rect = Rect::from_min_size({x0 + 230.0f, 420.0f}, {260.0f, 200.0f});
    ui.scope(lb, [&](Ui& col) {
      Frame::popup(st).show(col, [&](Ui& inner) {
        inner.label("A popup frame");
        inner.horizontal([&](Ui& row) {
          row.button("Button");
          row.button("Selected", true);
        });
      });
    });
    (void)ctx;
  });
}

void primitive_samples(std::vector<Sample>& samples, const uint8_t*, int, int) {
  // The second panel starts one panel width to the right, and samples are whole pixels, so the
  // layout is taken to be drawn at one pixel per unit.
  const int L = static_cast<int>(kPanelWidth);
  const Rect card = kCard;
  // The card's centre is (130, 130). Moving down 28 to y = 158 avoids the caption and still lies
  // above the bottom-left curve, which starts at 172, so the left edge is straight there.
  const int cx = static_cast<int>(card.center().x), cy = static_cast<int>(card.center().y) + 28;
  const int tx = static_cast<int>(kTranslucent.center().x), ty = static_cast<int>(kTranslucent.center().y);
  for (int panel = 0; panel < 2; ++panel) {
    const int ox = panel * L;
    const bool dark = panel == 0;
    const std::string name = dark ? "dark " : "light ";
    const auto bg = (dark ? make_dark_theme() : make_light_theme()).bg;
    const auto fill = dark ? kDarkCard : kLightCard;
    // Eight units from the left and bottom edges, inside the margin where the page paints nothing.
    samples.push_back({name + "panel background", ox + 8, static_cast<int>(kHeight) - 8,
                       [=](const uint8_t* p) { return near(p, bg.r, bg.g, bg.b, 3); }});
    samples.push_back({name + "card fill", ox + cx, cy, [=](const uint8_t* p) { return near(p, fill.r, fill.g, fill.b, 3); }});
    // Column 31, the middle of the stroke that spans 30 to 33, and so free of blended edges.
    samples.push_back({name + "inside stroke", ox + static_cast<int>(card.min.x) + 1, cy,
                       [](const uint8_t* p) { return near(p, kAccent.r, kAccent.g, kAccent.b, 12); }});
    // Column 28 may be tinted by the shadow, so the check does not ask for the background colour,
    // just for something far from the accent.
    samples.push_back({name + "nothing of the stroke outside the edge", ox + static_cast<int>(card.min.x) - 2, cy,
                       [](const uint8_t* p) { return !near(p, kAccent.r, kAccent.g, kAccent.b, 60); }});
    // At (34, 74), past the stroke of 3 and inside the corner of radius 2. If the radii were
    // applied in the wrong order, a larger one could cut this point off.
    samples.push_back({name + "small top-left corner keeps the fill", ox + static_cast<int>(card.min.x) + 4,
                       static_cast<int>(card.min.y) + 4,
                       [=](const uint8_t* p) { return near(p, fill.r, fill.g, fill.b, 12); }});
    // The point is 26 units from the corner circle's centre on both axes, a distance of about 36.8
    // against a radius of 30, so neither the fill nor the stroke may reach it.
    samples.push_back({name + "large bottom-right corner is cut off", ox + static_cast<int>(card.max.x) - 4,
                       static_cast<int>(card.max.y) - 4,
                       [=](const uint8_t* p) {
                         return !near(p, fill.r, fill.g, fill.b, 12) && !near(p, kAccent.r, kAccent.g, kAccent.b, 60);
                       }});
    // Six below the card and within the shadow's reach. The margin of 3 requires a visible
    // darkening, so a rounding difference does not pass.
    samples.push_back({name + "shadow below the card", ox + cx, static_cast<int>(card.max.y) + 6,
                       [=](const uint8_t* p) {
                         const uint8_t b3[3] = {bg.r, bg.g, bg.b};
                         return luminance(p) + 3 < luminance(b3);
                       }});
    // Straight (230, 40, 40) at alpha 128 over the panel.
    const float a = 128.0f / 255.0f;
    // Normal blending of a straight colour: over a background channel of 20, red is 115.45 + 9.96,
    // rounded to 125. Applying the alpha twice would give about 68, far outside the tolerance of
    // 6.
    const int er = static_cast<int>(std::lround(230 * a + bg.r * (1 - a)));
    const int eg = static_cast<int>(std::lround(40 * a + bg.g * (1 - a)));
    const int eb = static_cast<int>(std::lround(40 * a + bg.b * (1 - a)));
    samples.push_back({name + "premultiplied colour blended correctly", ox + tx, ty,
                       [=](const uint8_t* p) { return near(p, er, eg, eb, 6); }});
  }
}

// The lambda turns the dark flag into the panel's title. The checks need nothing recorded by the
// drawing, because they work out their positions from the constants above.
const GalleryPageRegistration kPrimitives{GalleryPage{
    "primitives",
    [](Ui& root, float x0, StylePtr style, bool dark) { draw_primitives(root, x0, style, dark ? "Dark" : "Light"); },
    primitive_samples}};

}  // namespace
}  // namespace orvik::gallery
