// The content-block pages. "blocks": the breadcrumb bar, toolbar separators,
// title blocks (plain and prominent, eyebrows upper-cased beyond ASCII), the
// compact empty-state header, key-value rows with dividers and the window
// outline. "cards": cards at rest, raised, selected and outlined, the large
// empty-state header, and settings rows side by side and stacked. Pixel
// checks sample fills and lines whose colours the theme fixes.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/breadcrumbs/breadcrumbs.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/card/card.h"
#include "orvik-core/components/hairline/hairline.h"
#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/settings_row/settings_row.h"
#include "orvik-core/components/title_block/title_block.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// Left margin in points, measured from each panel's own x0. Page widths are kPanelWidth minus
// twice this value, so the same gap stays free on the right.
constexpr float kLeft = 16.0f;

// Where the sampled blocks landed in the last frame, per panel (0 dark, 1 light).
struct Placed {
  // These rects already include the panel's x0, so the checks can use them as pixel positions
  // without adding an offset. This line is filled by the blocks page, the next one by the cards
  // page.
  Rect separator, title_divider, halo, badge, kv_divider, row_divider;
  Rect card_plain, card_raised, card_selected, card_outlined, card_tile, settings_tile, large_badge;
};
// Written while a page is drawn and read when its samples are built. A page must therefore be
// drawn first, or the checks would aim at default rects.
std::array<Placed, 2> g_placed;
// Chosen index into the "Dark", "Light", "System" segments, one per panel so that the panels stay
// independent. It lives at file scope because a local would start over at each draw.
std::array<size_t, 2> g_theme_choice{0, 0};

// A column region of the panel at `y`, `width` wide.
void column(Ui& panel, float x0, float y, float width, float height, const std::function<void(Ui&)>& contents) {
  // Each region gets an absolute rect, so the end of one block does not set the start of the next.
  // The height is room offered, not space taken: the title blocks get 134 to 304 although the next
  // caption stands at 290. A block that grows may need the y values below it moved by hand.
  UiBuilder b;
  b.max_rect = Rect::from_min_size({x0 + kLeft, y}, {width, height});
  b.layout = Layout::top_down(Align::Min);
  panel.scope(b, [&](Ui& r) { contents(r); });
}

// Painted at a fixed point instead of being laid out, with y as the top of the text. The theme is
// resolved from the panel, so one function serves both the dark and the light side.
void caption(Ui& panel, float x0, float y, const char* text) {
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x0 + kLeft, y}, Align2::left_top(), text, FontId{11.0f, "proportional"}, t.text_muted);
}

// The suffix comes from the flag while the colour comes from the panel's theme, so the caller must
// pass the flag that fits the panel.
void title(Ui& panel, float x0, const char* text, bool dark) {
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x0 + kLeft, 10.0f}, Align2::left_top(), std::string(text) + (dark ? " (dark)" : " (light)"),
                       FontId{16.0f, "proportional"}, t.text);
}

Button small_button(std::string_view label, ButtonVariant variant = ButtonVariant::Secondary) {
  Button b;
  b.label = label;
  b.variant = variant;
  b.size = ButtonSize::Small;
  return b;
}

// ------------------------------------------------------------- blocks page ---

void draw_blocks(Ui& panel, float x0, bool dark) {
  // Index 0 is dark and 1 is light, the order that the sample loops rely on.
  Placed& placed = g_placed[dark ? 0 : 1];
  const float width = kPanelWidth - 2.0f * kLeft;
  title(panel, x0, "Breadcrumbs, title blocks, headers, rows", dark);
  // The window's outline, once per frame.
  if (dark) paint_root_hairline(panel.ctx());

  caption(panel, x0, 38.0f, "Breadcrumb bar with a leading icon; toolbar groups with separators");
  column(panel, x0, 52.0f, width, 60.0f, [&](Ui& c) {
    const std::string_view path[] = {"Device", "Configuration 1", "Interface 0", "Endpoint 0x81"};
    show_breadcrumbs(c, Breadcrumbs{1, path, IconId::Usb});
    c.horizontal([&](Ui& row) {
      show_button(row, small_button("Start", ButtonVariant::Primary));
      show_button(row, small_button("Stop"));
      // Only this first separator is recorded for the checks; the second one below is just drawn.
      placed.separator = paint_vertical_separator(row).rect;
      show_button(row, small_button("Open"));
      show_button(row, small_button("Save"));
      paint_vertical_separator(row);
      show_button(row, small_button("Export"));
    });
  });

  caption(panel, x0, 118.0f, "Title blocks: plain with icon, trailing badge and divider; prominent");
  column(panel, x0, 134.0f, width, 170.0f, [&](Ui& c) {
    TitleBlock block;
    // The é lies outside ASCII, so upper-casing that handles only a to z would visibly leave it
    // small.
    block.eyebrow = "décodé";
    block.title = "Device descriptor";
    block.icon = IconId::Cpu;
    block.subtitle = "18 bytes, USB 2.0";
    block.divider = true;
    show_title_block(c, block, [](Ui& t) { show_badge(t, Badge{"valid", StatusTone::Success}); });
    // Must be read before anything else is added to the column. At this moment the bottom of
    // min_rect is the bottom of the title block, so its last one-point row is the divider; after
    // add_space or the second block it would point elsewhere.
    placed.title_divider = Rect::from_min_size({c.min_rect().left(), c.min_rect().bottom() - 1.0f}, {width, 1.0f});
    c.add_space(10.0f);
    TitleBlock big;
    // Cyrillic text, so upper-casing is also seen on a script other than Latin.
    big.eyebrow = "журнал";
    big.title = "Capture log";
    big.icon = IconId::Cpu;  // not shown in the prominent form
    big.prominent = true;
    big.subtitle = "Every event of this session";
    show_title_block(c, big, [](Ui& t) { show_button(t, small_button("Clear")); });
  });

  caption(panel, x0, 290.0f, "Empty state (compact)");
  column(panel, x0, 304.0f, width, 170.0f, [&](Ui& c) {
    const Response r = show_section_header(
        c, SectionHeader{"Ready to capture", "Choose a device and press Start to see its traffic here.", IconId::Usb, 1});
    // The flag has to agree with the form of the header drawn above, compact here, or the rects
    // derived from these metrics would miss the shapes.
    const SectionHeaderMetrics m = section_header_metrics(true);
    // The response covers the whole header, so the halo is worked out from it: centred across the
    // width, starting one top margin below the upper edge.
    placed.halo = Rect::from_min_size({r.rect.center().x - m.halo / 2.0f, r.rect.top() + m.margin.top}, Vec2::splat(m.halo));
    // The badge shares the halo's centre and is smaller, which leaves a ring of bare halo that can
    // be sampled.
    placed.badge = Rect::from_center_size(placed.halo.center(), Vec2::splat(m.badge));
  });

  caption(panel, x0, 466.0f, "Key-value rows (the second with a divider) and a row divider");
  column(panel, x0, 480.0f, width, 175.0f, [&](Ui& c) {
    show_key_value_row(c, "Packet", "1042", true, false);
    show_key_value_row(c, "Status", "Success", false, true);
    // Taken between the second and third rows on purpose, since the bottom of the column is the
    // second row's divider only until the next row is added.
    placed.kv_divider = Rect::from_min_size({c.min_rect().left(), c.min_rect().bottom() - 1.0f}, {width, 1.0f});
    show_key_value_row(c, "Endpoint", "0x81 IN", true, false);
    paint_row_divider(c);
    // The same reading once more, now that the separately painted divider is the last thing in the
    // column.
    placed.row_divider = Rect::from_min_size({c.min_rect().left(), c.min_rect().bottom() - 1.0f}, {width, 1.0f});
  });
}

// -------------------------------------------------------------- cards page ---

void card_body(Ui& c, const char* text) {
  // Resolved from the body's own Ui rather than from the panel, so the text follows whatever theme
  // holds inside the card.
  const OrvikTheme t = resolve_theme(c);
  c.label_colored(text, t.text_muted, FontId{12.0f, "proportional"});
}

void draw_cards(Ui& panel, float x0, bool dark) {
  Placed& placed = g_placed[dark ? 0 : 1];
  // The same index as for `placed`, needed again for the panel's entry in g_theme_choice.
  const size_t p = dark ? 0 : 1;
  const float width = kPanelWidth - 2.0f * kLeft;
  title(panel, x0, "Cards, settings rows, empty state", dark);

  caption(panel, x0, 38.0f, "Card with heading and trailing content; raised; selected; outlined in a colour");
  column(panel, x0, 54.0f, width, 110.0f, [&](Ui& c) {
    Card card;
    card.title = "Descriptor fields";
    card.subtitle = "Device";
    card.icon = IconId::ListTree;
    // The first callback fills the trailing side of the heading, the second the body. The returned
    // rect is kept because the fill, border and tile checks are all measured from it.
    placed.card_plain = show_card(c, card, [](Ui& t) { show_badge(t, Badge{"14", StatusTone::Accent}); },
                                  [](Ui& b) { card_body(b, "bLength 18, bDescriptorType 1, bcdUSB 2.00"); })
                            .rect;
    // The tile's place is copied from the card's inner layout: 13 right and 11 down from the
    // card's corner, 28 square. If the card's padding or icon size changes, these numbers must
    // follow, or the tile check reads the wrong pixel.
    placed.card_tile = Rect::from_min_size(placed.card_plain.min + Vec2(13.0f, 11.0f), Vec2::splat(28.0f));
  });
  column(panel, x0, 140.0f, width, 100.0f, [&](Ui& c) {
    c.horizontal([&](Ui& row) {
      // Set before the cards are added, since spacing acts on what follows. The row needs 150 +
      // 150 + 140 plus two gaps of 16, 472 in all, which fits the 488 named in the settings
      // caption. The gaps also leave room for the halo around the selected card.
      row.spacing_mut().item_spacing.x = 16.0f;
      Card raised;
      raised.title = "Raw bytes";
      raised.elevated = true;
      raised.width = 150.0f;
      raised.min_height = 80.0f;
      // Each card in its own column, so that its heading and body stack.
      row.vertical([&](Ui& v) {
        // The empty braces mean that this card has no trailing content.
        placed.card_raised = show_card(v, raised, {}, [](Ui& b) { card_body(b, "12 01 00 02"); }).rect;
      });
      Card selected;
      selected.title = "Findings";
      selected.selected = true;
      selected.hoverable = true;
      selected.width = 150.0f;
      selected.min_height = 80.0f;
      row.vertical([&](Ui& v) {
        placed.card_selected = show_card(v, selected, {}, [](Ui& b) { card_body(b, "2 warnings"); }).rect;
      });
      Card outlined;
      outlined.title = "Children";
      // A fixed orange that is not taken from the theme, so it is the same on both panels.
      outlined.outline_color = Color32::from_rgb(230, 160, 40);
      outlined.width = 140.0f;
      outlined.min_height = 80.0f;
      row.vertical([&](Ui& v) {
        placed.card_outlined = show_card(v, outlined, {}, [](Ui& b) { card_body(b, "3 interfaces"); }).rect;
      });
    });
  });

  caption(panel, x0, 252.0f, "Settings rows: side by side (488 wide) and stacked (300 wide)");
  // The order matters, because g_theme_choice stores a position in this list.
  const Segment themes[] = {{"Dark"}, {"Light"}, {"System"}};
  column(panel, x0, 268.0f, width, 80.0f, [&](Ui& c) {
    settings_row_with_control(c, "Theme", "How the window looks", IconId::Palette, [&](Ui& r) {
      show_segmented_control(r, SegmentedControl{std::nullopt, Id::from_text("theme"), true, ButtonSize::Auto},
                             g_theme_choice[p], themes);
    });
    settings_row_with_control(c, "Snapshot length", "", IconId::None,
                              [&](Ui& r) { show_button(r, small_button("65535 bytes")); });
  });
  placed.settings_tile = Rect::from_min_size({x0 + kLeft, 0.0f}, Vec2::splat(24.0f));
  // The same kind of row as above. Only the narrower column of 300 makes it stack its control
  // under the text, so this width must stay below the point where the row changes form.
  column(panel, x0, 350.0f, 300.0f, 100.0f, [&](Ui& c) {
    settings_row_with_control(c, "Language", "Menus, dialogs and messages", IconId::Globe, [&](Ui& r) {
      show_button(r, small_button("English"));
    });
  });

  caption(panel, x0, 450.0f, "Empty state (large)");
  column(panel, x0, 462.0f, width, 200.0f, [&](Ui& c) {
    const Response r =
        show_section_header(c, SectionHeader{"No device", "Pick a device to see its descriptors.", IconId::ListTree, 0});
    const SectionHeaderMetrics m = section_header_metrics(false);
    // The centre is found directly here, without keeping a halo rect: half a halo below the top
    // margin. It is the same point that the compact header reaches through its halo.
    placed.large_badge = Rect::from_center_size(
        {r.rect.center().x, r.rect.top() + m.margin.top + m.halo / 2.0f}, Vec2::splat(m.badge));
  });
}

// ---------------------------------------------------------------- samples ---

// Colour `c` (premultiplied) over an opaque `below`, as the screen shows it.
std::array<int, 3> over(Color32 below, Color32 c) {
  // Because `c` is premultiplied, its channels are added as they are and only the background is
  // scaled. With a background of 40, a channel of 10 and an alpha of 51, keep is 0.8 and the
  // result is 10 + 32 = 42.
  const float keep = 1.0f - c.a / 255.0f;
  // Adding 0.5 turns the truncating cast into rounding. The cap at 255 covers a channel that is
  // larger than its alpha allows.
  auto ch = [&](uint8_t b, uint8_t v) { return std::min(static_cast<int>(v + b * keep + 0.5f), 255); };
  return {ch(below.r, c.r), ch(below.g, c.g), ch(below.b, c.b)};
}

// Positions are cut to whole pixels, so 12.9 reads column 12. The check captures by value because
// it runs after this function has returned and its arguments are gone.
Sample expect(std::string what, Vec2 at, Color32 c, int tol = 3) {
  return {std::move(what), static_cast<int>(at.x), static_cast<int>(at.y),
          [=](const uint8_t* px) { return near(px, c.r, c.g, c.b, tol); }};
}
// The same for colours computed by over(), which come as plain ints and not as a Color32.
Sample expect_rgb(std::string what, Vec2 at, std::array<int, 3> c, int tol = 3) {
  return {std::move(what), static_cast<int>(at.x), static_cast<int>(at.y),
          [=](const uint8_t* px) { return near(px, c[0], c[1], c[2], tol); }};
}

void block_samples(std::vector<Sample>& samples, const uint8_t*, int, int height) {
  // The themes are built afresh instead of being read from a Ui, as none exists at this point. The
  // expected colours hold only while the panels are drawn with these same two themes.
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const Placed& at = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    // The tolerance is 12 instead of the usual 3, which leaves room for a thin line blended a
    // little with the background beside it.
    samples.push_back(expect(name + "separator line", {at.separator.center().x, at.separator.center().y}, t.border, 12));
    // Forty points in from the left keeps the sample clear of the end of the line.
    samples.push_back(expect(name + "title divider", {at.title_divider.left() + 40.0f, at.title_divider.top()}, t.border));
    // Two points inside the left edge at mid-height is on the halo but still outside the smaller
    // badge. The halo is translucent, accent at 18 of 255 on dark, so the expected colour is
    // worked out over the panel background.
    samples.push_back(expect_rgb(name + "empty-state halo", at.halo.min + Vec2(2.0f, at.halo.height() / 2.0f),
                                 over(t.bg, Color32::from_rgba_unmultiplied(t.accent.r, t.accent.g, t.accent.b,
                                                                            dark ? 18 : 12))));
    // Three points in keeps to the badge's own fill, left of the icon in its middle.
    samples.push_back(expect(name + "empty-state badge", at.badge.min + Vec2(3.0f, at.badge.height() / 2.0f),
                             mix_colors(t.surface, t.accent, dark ? 0.16f : 0.10f)));
    // The divider is the border colour at reduced strength and lets the panel show through, hence
    // over() and not a plain comparison with t.border.
    samples.push_back(expect_rgb(name + "key-value divider", {at.kv_divider.left() + 40.0f, at.kv_divider.top()},
                                 over(t.bg, t.border.linear_multiply(0.75f)), 4));
    samples.push_back(expect_rgb(name + "row divider", {at.row_divider.left() + 40.0f, at.row_divider.top()},
                                 over(t.bg, t.border.linear_multiply(0.55f)), 4));
  }
  // The outline: a faint white line half a pixel in from the window's left
  // edge, so it shares its coverage between the first two pixel columns;
  // each is lighter than the dark panel, neither by more than the full line.
  const OrvikTheme t = make_dark_theme();
  // luminance() reads three bytes through a pointer. The temporary array lives until the end of
  // this statement, so passing its data is valid here, but the pointer must not be kept.
  const int bg = luminance(std::array<uint8_t, 3>{t.bg.r, t.bg.g, t.bg.b}.data());
  for (int x : {0, 1}) {
    samples.push_back({"window outline, column " + std::to_string(x), x, height / 2, [bg](const uint8_t* px) {
                         const int l = luminance(px);
                         // The lower limit shows that the line reached this column, the upper one
                         // that it stayed faint. With a background luminance of 20, values from 25
                         // to 48 pass.
                         return l >= bg + 5 && l <= bg + 28;
                       }});
  }
}

void card_samples(std::vector<Sample>& samples, const uint8_t*, int, int) {
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const Placed& at = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    // Five points in from the lower left corner lies inside the border and away from the heading
    // and the body text, so bare fill is read.
    const auto inside = [](const Rect& r) { return Vec2(r.left() + 5.0f, r.bottom() - 5.0f); };
    samples.push_back(expect(name + "card fill", inside(at.card_plain), t.surface));
    samples.push_back(expect(name + "card border", {at.card_plain.left() + 40.0f, at.card_plain.top()},
                             mix_colors(t.surface, t.border, dark ? 0.42f : 0.34f), 4));
    // Fourteen is half the tile's height of 28 and three keeps left of the icon. Counted from the
    // card's corner, the sample sits at 16, 25.
    samples.push_back(expect(name + "card icon tile", at.card_tile.min + Vec2(3.0f, 14.0f),
                             mix_colors(t.surface, t.accent, dark ? 0.14f : 0.09f)));
    samples.push_back(expect(name + "raised card fill", inside(at.card_raised), t.surface_raised));
    samples.push_back(expect(name + "selected card fill", inside(at.card_selected),
                             mix_colors(t.surface, t.accent_soft, dark ? 0.65f : 0.52f)));
    samples.push_back(expect(name + "selected card border", {at.card_selected.left() + 40.0f, at.card_selected.top()},
                             mix_colors(t.border, t.accent, 0.78f), 4));
    // The halo lies outside the card, so the sample is taken above the top edge and blended over
    // the panel, not the card. With a card top at 140, 137.5 is cut to pixel row 137.
    samples.push_back(expect_rgb(name + "selected card halo",
                                 {at.card_selected.left() + 40.0f, at.card_selected.top() - 2.5f},
                                 over(t.bg, Color32::from_rgba_unmultiplied(t.accent.r, t.accent.g, t.accent.b,
                                                                            dark ? 36 : 26)), 4));
    samples.push_back(expect(name + "large empty-state badge", at.large_badge.min + Vec2(3.0f, at.large_badge.height() / 2.0f),
                             mix_colors(t.surface, t.accent, dark ? 0.16f : 0.10f)));
  }
}

// A namespace-scope object, so the page is registered by its construction and needs no call from
// elsewhere. Drawing and sampling are tied together under one name because the sampler reads what
// this page's drawing recorded.
const GalleryPageRegistration kBlocks{GalleryPage{
    "blocks", [](Ui& root, float x0, StylePtr, bool dark) { draw_blocks(root, x0, dark); }, block_samples}};
const GalleryPageRegistration kCards{GalleryPage{
    "cards", [](Ui& root, float x0, StylePtr, bool dark) { draw_cards(root, x0, dark); }, card_samples}};

}  // namespace
}  // namespace orvik::gallery
