// The theme page: the fourteen colours of the theme in force for each panel
// (the dark and the light preset), the button palettes, a mix strip and
// vertical gradients, with pixel checks of swatches and gradient rows.
#include <array>
#include <string>
#include <vector>

#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/theme/gradient.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// A label and a pointer to a theme member. Drawing and checks both walk the same list, so a swatch
// and its expected colour cannot get out of step.
struct Slot {
  const char* name;
  Color32 OrvikTheme::*field;
};
// The position in the list decides the place on the page: seven to a line, two lines. A fifteenth
// entry would begin a third line at y = 184 and run into the button heading at 194.
constexpr std::array<Slot, 14> kSlots{{
    {"bg", &OrvikTheme::bg},
    {"surface", &OrvikTheme::surface},
    {"raised", &OrvikTheme::surface_raised},
    {"text", &OrvikTheme::text},
    {"muted", &OrvikTheme::text_muted},
    {"border", &OrvikTheme::border},
    {"accent", &OrvikTheme::accent},
    {"accent text", &OrvikTheme::accent_text},
    {"on accent", &OrvikTheme::on_accent},
    {"accent soft", &OrvikTheme::accent_soft},
    {"hover", &OrvikTheme::hover},
    {"danger", &OrvikTheme::danger},
    {"success", &OrvikTheme::success},
    {"warning", &OrvikTheme::warning},
}};

constexpr float kLeft = 22.0f;
constexpr Vec2 kSwatch{60.0f, 36.0f};
// Swatch width plus a gap of 8; the seventh one ends at 22 + 6 × 68 + 60 = 490.
constexpr float kSwatchStep = 68.0f;
constexpr float kSwatchTop = 56.0f;
// Leaves 28 below each swatch of 36 for its name.
constexpr float kSwatchRowStep = 64.0f;
constexpr float kButtonsTop = 214.0f;
constexpr Vec2 kButton{88.0f, 28.0f};
constexpr float kButtonStep = 96.0f;
constexpr float kMixTop = 300.0f;
// Eleven cells side by side take 473 points, from 22 to 495.
constexpr Vec2 kMixCell{43.0f, 22.0f};
// The three gradient shapes are given relative to their panel; drawing moves them by the panel's
// origin and the checks add ox.
const Rect kGradient = Rect::from_min_size({kLeft, 372.0f}, {300.0f, 160.0f});
constexpr uint8_t kGradientRadius = 16;
const Rect kPill = Rect::from_min_size({340.0f, 372.0f}, {150.0f, 44.0f});
const Rect kTint = Rect::from_min_size({340.0f, 432.0f}, {150.0f, 100.0f});

Rect swatch_rect(size_t i) {
  const float col = static_cast<float>(i % 7), row = static_cast<float>(i / 7);
  return Rect::from_min_size({kLeft + kSwatchStep * col, kSwatchTop + kSwatchRowStep * row}, kSwatch);
}

void draw_theme(Ui& root, float x0, bool dark) {
  // The theme as a component would find it here: the panel's region theme.
  const OrvikTheme t = resolve_theme(root);
  Painter p = root.painter();
  // Everything is painted straight at fixed positions, without layout, so this offset is what
  // separates the two panels.
  const Vec2 o{x0, 0.0f};
  const FontId small{11.0f, "proportional"};
  const FontId body{13.0f, "proportional"};
  p.text(o + Vec2(kLeft, 16.0f), Align2::left_top(), dark ? "Dark theme" : "Light theme", FontId{18.0f, "proportional"},
         t.text);

  for (size_t i = 0; i < kSlots.size(); ++i) {
    const Rect r = swatch_rect(i).translate(o);
    // The border goes outside the rectangle, so the whole swatch area keeps the pure theme colour.
    p.rect(r, CornerRadius::same(6), t.*kSlots[i].field, Stroke(1.0f, t.border), StrokeKind::Outside);
    p.text(Vec2(r.center().x, r.max.y + 4.0f), Align2::center_top(), kSlots[i].name, small, t.text_muted);
  }

  p.text(o + Vec2(kLeft, kButtonsTop - 20.0f), Align2::left_top(), "Button palettes (rest / hover)", body, t.text);
  // Must follow the order of ButtonVariant, as the loop turns its counter into a variant by a
  // cast.
  const char* names[] = {"Primary", "Secondary", "Ghost", "Soft", "Danger"};
  for (int v = 0; v < 5; ++v) {
    // The fill goes into the upper row and hover_fill into the lower one, so both states are
    // visible without a pointer.
    const ButtonPalette bp = button_palette(t, static_cast<ButtonVariant>(v), false);
    const Rect r = Rect::from_min_size(o + Vec2(kLeft + kButtonStep * static_cast<float>(v), kButtonsTop), kButton);
    // The entry at index 2, Ghost, gets an outline to make its extent visible on the panel.
    p.rect(r, CornerRadius::same(6), bp.fill, v == 2 ? Stroke(1.0f, t.border) : Stroke(), StrokeKind::Inside);
    p.text(r.center(), Align2::center_center(), names[v], body, bp.text);
    // 34 further down: the button's height of 28 and a gap of 6. This row ends at 276, just above
    // the next heading at 280.
    const Rect hover = r.translate({0.0f, kButton.y + 6.0f});
    p.rect(hover, CornerRadius::same(6), bp.hover_fill, Stroke(), StrokeKind::Inside);
    p.text(hover.center(), Align2::center_center(), names[v], body, bp.text);
  }

  p.text(o + Vec2(kLeft, kMixTop - 20.0f), Align2::left_top(), "mix_colors(surface, accent, t), t = 0 ... 1", body,
         t.text);
  // Runs up to and including 10, so that both pure ends appear; cell 5 is the exact half that the
  // checks sample.
  for (int i = 0; i <= 10; ++i) {
    const Rect r = Rect::from_min_size(o + Vec2(kLeft + kMixCell.x * static_cast<float>(i), kMixTop), kMixCell);
    p.rect_filled(r, CornerRadius(), mix_colors(t.surface, t.accent, static_cast<float>(i) / 10.0f));
  }

  p.text(o + Vec2(kLeft, kGradient.min.y - 20.0f), Align2::left_top(), "Vertical gradients", body, t.text);
  paint_vertical_gradient(p, kGradient.translate(o), CornerRadius::same(kGradientRadius), t.accent, t.success);
  // Asks for a radius of 40 although a height of 44 leaves room for 22 at most, which shows how an
  // oversized radius is handled.
  paint_vertical_gradient(p, kPill.translate(o), CornerRadius::same(40), t.warning, t.danger);
  // A translucent accent tint fading out, as the drop overlay paints it.
  paint_vertical_gradient(p, kTint.translate(o), CornerRadius{12, 12, 0, 0}, t.accent.gamma_multiply(0.6f),
                          Color32::transparent());
}

// Where the gradient's rows are sampled: inside the straight middle part.
constexpr int kGradientTopRowY = 372 + 1;
// Pixel rows 373 and 530 are one row in from the shape's first and last rows. The numbers repeat
// kGradient's top of 372 and height of 160 and have to be changed with it.
constexpr int kGradientBottomRowY = 372 + 160 - 2;

// Computes the positions from the same constants as the drawing, so nothing has to be recorded
// between the two.
void theme_samples(std::vector<Sample>& samples, const uint8_t*, int, int) {
  for (int panel = 0; panel < 2; ++panel) {
    const bool dark = panel == 0;
    // The dark panel lies at the left and the light one directly beside it; this has to match the
    // x0 each panel is drawn with.
    const int ox = panel * static_cast<int>(kPanelWidth);
    // Expected colours come from the presets, while the panel draws with the theme it resolves.
    // The checks thus also notice a panel that resolves to the wrong theme.
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const std::string name = dark ? "dark " : "light ";
    for (size_t i = 0; i < kSlots.size(); ++i) {
      const Color32 c = t.*kSlots[i].field;
      const Vec2 centre = swatch_rect(i).center();
      // A flat fill should come out exactly; the tolerance of 1 leaves room for rounding.
      samples.push_back({name + "swatch " + kSlots[i].name, ox + static_cast<int>(centre.x), static_cast<int>(centre.y),
                         [=](const uint8_t* px) { return near(px, c.r, c.g, c.b, 1); }});
    }
    const ButtonPalette primary = button_palette(t, ButtonVariant::Primary, false);
    // 6 right and 4 down from the button's corner is inside the rounded shape of radius 6 and away
    // from the centred label.
    samples.push_back({name + "primary button fill", ox + static_cast<int>(kLeft) + 6, static_cast<int>(kButtonsTop) + 4,
                       [=](const uint8_t* px) { return near(px, primary.fill.r, primary.fill.g, primary.fill.b, 1); }});
    const Color32 half = mix_colors(t.surface, t.accent, 0.5f);
    // The middle of cell 5: 22 + 215 + 21.5 = 258.5, cut to 258. That cell spans 237 to 280, so
    // the neighbours do not show.
    const int mix_x = static_cast<int>(kLeft + kMixCell.x * 5.0f + kMixCell.x / 2.0f);
    samples.push_back({name + "mix at t = 0.5", ox + mix_x, static_cast<int>(kMixTop + kMixCell.y / 2.0f),
                       [=](const uint8_t* px) { return near(px, half.r, half.g, half.b, 1); }});

    // The gradient: the top colour at the top, the bottom colour at the
    // bottom, the plain average halfway down.
    const int gx = ox + static_cast<int>(kGradient.center().x);
    const Color32 top = t.accent, bottom = t.success;
    // Sampled in the horizontal middle, away from the corners. One row in, the colour has already
    // moved a little: over 160 rows a channel changes by at most 1.6 per row, hence a tolerance of
    // 4.
    samples.push_back({name + "gradient top row", gx, kGradientTopRowY,
                       [=](const uint8_t* px) { return near(px, top.r, top.g, top.b, 4); }});
    samples.push_back({name + "gradient bottom row", gx, kGradientBottomRowY,
                       [=](const uint8_t* px) { return near(px, bottom.r, bottom.g, bottom.b, 4); }});
    samples.push_back({name + "gradient halfway is the average", gx, static_cast<int>(kGradient.center().y),
                       [=](const uint8_t* px) {
                         // Adding 1 before halving rounds up: 10 and 13 give 12.
                         return near(px, (top.r + bottom.r + 1) / 2, (top.g + bottom.g + 1) / 2,
                                     (top.b + bottom.b + 1) / 2, 3);
                       }});
    // The point 2, 2 is about 19 from the corner circle's centre at 16, 16, more than the radius
    // of 16, so the panel's background must show.
    samples.push_back({name + "gradient corner is rounded off", ox + static_cast<int>(kGradient.min.x) + 2,
                       static_cast<int>(kGradient.min.y) + 2,
                       [=](const uint8_t* px) { return near(px, t.bg.r, t.bg.g, t.bg.b, 2); }});
    // The counterpart to the corner check: at the same x but halfway down, the pixel must differ
    // from the background. Together they tell a rounded corner from a shape that is merely shifted
    // or missing.
    samples.push_back({name + "gradient edge beside the corner is filled", ox + static_cast<int>(kGradient.min.x) + 2,
                       static_cast<int>(kGradient.center().y),
                       [=](const uint8_t* px) { return !near(px, t.bg.r, t.bg.g, t.bg.b, 8); }});
    // The last row of the tint, where it has faded to nearly nothing and the background is
    // expected again.
    samples.push_back({name + "tint fades to the panel", ox + static_cast<int>(kTint.center().x),
                       static_cast<int>(kTint.max.y) - 1,
                       [=](const uint8_t* px) { return near(px, t.bg.r, t.bg.g, t.bg.b, 3); }});
  }
}

// No frame count is given here, so the page takes the default.
const GalleryPageRegistration kThemePage{GalleryPage{
    "theme", [](Ui& root, float x0, StylePtr, bool dark) { draw_theme(root, x0, dark); }, theme_samples}};

}  // namespace
}  // namespace orvik::gallery
