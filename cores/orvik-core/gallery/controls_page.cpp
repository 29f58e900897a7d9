// The controls pages. "controls": the button in its five variants, four
// sizes and every state (rest, hover, pressed, focus, selected, disabled),
// with its dot, icons and shortcut hint; the icon button in its sizes and
// states; the badge in its tones. "controls-2": the switch, the segmented
// control and the tabs. Hover, pressed and focus looks are painted side by
// side through the controls' own painting; a window has one pointer and one
// focus. Pixel checks sample fills whose colours the theme fixes.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "orvik-core/components/badge/badge.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/icon_button/icon_button.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/components/switch/switch.h"
#include "orvik-core/components/tabs/tabs.h"
#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/theme/theme.h"

namespace orvik::gallery {
namespace {

// Rows start this far from the panel's x0 and end equally far from its right edge.
constexpr float kLeft = 16.0f;

// Where the sampled controls landed in the last frame, per panel (0 dark, 1 light).
struct Placed {
  // Copied from the live visuals at each draw, since the sampler has no Ui to ask. The 0.5 holds
  // only until the first draw.
  float disabled_alpha = 0.5f;
  // This line and the next are filled by the buttons page, the last line belongs to the switches
  // and tabs page. The two pages share the struct without overwriting each other's rects.
  Rect primary, ghost, ghost_hover, primary_pressed, primary_disabled, secondary_selected, primary_focus;
  Rect badge_success, icon_primary;
  Rect switch_on, switch_off, segment_chosen, segment_track, pill_tab, underline_tab, underline_strip;
};
// Internal to this source file through the unnamed namespace, so the array of the same name in the
// blocks page is a separate object.
std::array<Placed, 2> g_placed;

// A row of controls placed left to right at `y` of the panel.
void row(Ui& panel, float x0, float y, float height, const std::function<void(Ui&)>& contents) {
  // Items are centred across the row, so controls of different heights share one middle line. As
  // with the captions, y is fixed by the caller and does not follow from the row above.
  UiBuilder b;
  b.max_rect = Rect::from_min_size({x0 + kLeft, y}, {kPanelWidth - 2.0f * kLeft, height});
  b.layout = Layout::left_to_right(Align::Center);
  panel.scope(b, [&](Ui& r) { contents(r); });
}

// A region carrying `theme` as its region theme (used for the compact density).
void with_region_theme_scope(Ui& ui, const OrvikTheme& theme, const std::function<void(Ui&)>& contents) {
  UiBuilder b;
  // The snapshot pairs the region's present style with the given theme and travels in the scope's
  // stack info. Code inside that resolves its theme gets the replacement, while the surrounding
  // row keeps its own.
  b.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{ui.style(), theme});
  b.layout = Layout::left_to_right(Align::Center);
  b.max_size = Vec2(200.0f, 40.0f);
  ui.scope(b, [&](Ui& r) { contents(r); });
}

void caption(Ui& panel, float x0, float y, const char* text) {
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x0 + kLeft, y}, Align2::left_top(), text, FontId{11.0f, "proportional"}, t.text_muted);
}

void title(Ui& panel, float x0, const char* text, bool dark) {
  const OrvikTheme t = resolve_theme(panel);
  panel.painter().text({x0 + kLeft, 10.0f}, Align2::left_top(), std::string(text) + (dark ? " (dark)" : " (light)"),
                       FontId{16.0f, "proportional"}, t.text);
}

Button button(std::string_view label, ButtonVariant variant) {
  Button b;
  b.label = label;
  b.variant = variant;
  return b;
}

// Runs parallel to kVariantNames: the grid uses one index for both, so a variant added or moved
// here needs the same change there.
constexpr std::array<ButtonVariant, 5> kVariants{ButtonVariant::Primary, ButtonVariant::Secondary, ButtonVariant::Ghost,
                                                 ButtonVariant::DangerSoft, ButtonVariant::Danger};
constexpr std::array<const char*, 5> kVariantNames{"Primary", "Secondary", "Ghost", "Soft", "Danger"};

// ------------------------------------------------------------- buttons page ---

void draw_buttons(Ui& panel, float x0, bool dark) {
  Placed& placed = g_placed[dark ? 0 : 1];
  // Taken from the panel actually drawn, so the check on the dimmed button follows a changed style
  // by itself.
  placed.disabled_alpha = panel.visuals().disabled_alpha;
  title(panel, x0, "Buttons, icon buttons, badges", dark);

  // The five variants at rest, as the views draw them.
  caption(panel, x0, 36.0f, "Variants");
  row(panel, x0, 50.0f, 28.0f, [&](Ui& r) {
    placed.primary = show_button(r, button("Save", ButtonVariant::Primary)).rect;
    show_button(r, button("Cancel", ButtonVariant::Secondary));
    placed.ghost = show_button(r, button("Ghost", ButtonVariant::Ghost)).rect;
    show_button(r, button("Remove", ButtonVariant::DangerSoft));
    show_button(r, button("Delete", ButtonVariant::Danger));
  });

  // Every state of every variant: columns are variants, rows states.
  caption(panel, x0, 88.0f, "States");
  // The 56 points before the first column hold the state names. Cells are 78 by 28, so the steps
  // of 84 and 32 leave gaps of 6 and 4. The last row runs from 264 to 292 and ends just above the
  // caption at 300.
  const float grid_top = 104.0f, col0 = x0 + kLeft + 56.0f, col_step = 84.0f, row_step = 32.0f;
  // The positions here are the values of `s` tested below: 1 is hover, 2 pressed, 3 focus, 4
  // selected and 5 disabled. Reordering the names alone would mislabel the rows.
  const char* states[] = {"rest", "hover", "pressed", "focus", "selected", "disabled"};
  const OrvikTheme theme = resolve_theme(panel);
  for (size_t v = 0; v < kVariants.size(); ++v) {
    // Half the cell width of 78 is 39, which centres the name above its column.
    panel.painter().text({col0 + col_step * static_cast<float>(v) + 39.0f, grid_top - 2.0f}, Align2::center_bottom(),
                         kVariantNames[v], FontId{10.0f, "proportional"}, theme.text_muted);
  }
  for (int s = 0; s < 6; ++s) {
    const float y = grid_top + row_step * static_cast<float>(s);
    panel.painter().text({x0 + kLeft, y + 14.0f}, Align2::left_center(), states[s], FontId{11.0f, "proportional"},
                         theme.text_muted);
    for (size_t v = 0; v < kVariants.size(); ++v) {
      const Rect cell = Rect::from_min_size({col0 + col_step * static_cast<float>(v), y}, {78.0f, 28.0f});
      Button b = button("Apply", kVariants[v]);
      // Selection is a property of the button, while hover, pressed and focus go through
      // ControlState and disabling goes through the scope.
      b.selected = s == 4;
      ControlState state;
      state.hover = s == 1 || s == 3 ? 1.0f : 0.0f;  // focus lights a control up like hover
      state.pressed = s == 2;
      state.focused = s == 3;
      UiBuilder cb;
      cb.max_rect = cell;
      // Disabled comes from the surrounding scope, so the button is painted at rest and then
      // dimmed by the Ui. That is why the matching check blends with disabled_alpha.
      cb.disabled = s == 5;
      panel.scope(cb, [&](Ui& c) { paint_button(c, cell, b, state); });
      // Of the thirty cells only the five that the checks look at are kept, each picked by its
      // variant and row number.
      if (kVariants[v] == ButtonVariant::Ghost && s == 1) placed.ghost_hover = cell;
      if (kVariants[v] == ButtonVariant::Primary && s == 2) placed.primary_pressed = cell;
      if (kVariants[v] == ButtonVariant::Primary && s == 3) placed.primary_focus = cell;
      if (kVariants[v] == ButtonVariant::Primary && s == 5) placed.primary_disabled = cell;
      if (kVariants[v] == ButtonVariant::Secondary && s == 4) placed.secondary_selected = cell;
    }
  }

  caption(panel, x0, 300.0f, "Sizes: small, medium, large, auto in a compact theme");
  row(panel, x0, 316.0f, 34.0f, [&](Ui& r) {
    // Only the first pair needs its type written out, because the element type of the list is
    // deduced from it and the others convert. std::pair turns the label into a const char*, so
    // texts of different lengths fit one type.
    for (auto [size, label] : {std::pair{ButtonSize::Small, "Small"}, {ButtonSize::Medium, "Medium"},
                               {ButtonSize::Large, "Large"}}) {
      Button b = button(label, ButtonVariant::Secondary);
      b.size = size;
      b.icon = IconId::Search;
      show_button(r, b);
    }
    // A copy, so clearing the flag changes only the region opened below and not the panel's theme.
    OrvikTheme compact = resolve_theme(r);
    compact.comfortable = false;
    with_region_theme_scope(r, compact, [&](Ui& c) {
      // No size is set here. The button is meant to take its height from the compact theme, and a
      // fixed size would hide that.
      Button b = button("Compact", ButtonVariant::Primary);
      b.icon = IconId::Search;
      show_button(c, b);
    });
  });

  caption(panel, x0, 358.0f, "Dot, icons, trailing icon, shortcut hint, icon only");
  row(panel, x0, 372.0f, 28.0f, [&](Ui& r) {
    Button live = button("Live", ButtonVariant::Secondary);
    live.dot = StatusTone::Success;
    show_button(r, live);
    Button rec = button("Record", ButtonVariant::Primary);
    rec.dot = StatusTone::Danger;
    show_button(r, rec);
    Button open = button("Open", ButtonVariant::Ghost);
    open.icon = IconId::FolderOpen;
    show_button(r, open);
    Button exp = button("Export", ButtonVariant::Secondary);
    exp.trailing_icon = IconId::ChevronDown;
    show_button(r, exp);
    Button next = button("Next", ButtonVariant::Ghost);
    next.shortcut = KeyboardShortcut{Modifiers::ctrl_only(), Key::ArrowDown};
    show_button(r, next);
    // An empty label together with an icon gives the icon-only form.
    Button icon_only = button("", ButtonVariant::Secondary);
    icon_only.icon = IconId::Gear;
    show_button(r, icon_only);
  });
  row(panel, x0, 408.0f, 28.0f, [&](Ui& r) {
    Button wide = button("Filter by endpoint", ButtonVariant::Secondary);
    wide.icon = IconId::Filter;
    wide.trailing_icon = IconId::ChevronDown;
    wide.shortcut = KeyboardShortcut{Modifiers::ctrl_only(), Key::F};
    // With full width the button takes the whole row, so label, both icons and the shortcut hint
    // can be seen spread over one control.
    wide.full_width = true;
    show_button(r, wide);
  });

  caption(panel, x0, 446.0f, "Icon buttons: sizes 0-4, variants, selected, dot, hover, pressed, focus, disabled");
  row(panel, x0, 460.0f, 34.0f, [&](Ui& r) {
    for (IconButtonSize size : {IconButtonSize::Auto, IconButtonSize::Small, IconButtonSize::Medium,
                                IconButtonSize::Wide, IconButtonSize::Large}) {
      IconButton b;
      b.icon = IconId::Search;
      b.size = size;
      b.variant = ButtonVariant::Secondary;
      b.tooltip = "Search";
      show_icon_button(r, b);
    }
    for (ButtonVariant v : kVariants) {
      IconButton b;
      b.icon = IconId::Trash;
      b.variant = v;
      b.tooltip = "Delete";
      const Response resp = show_icon_button(r, b);
      // The rect is kept for the primary variant alone, whose solid fill the sampler can compare
      // with the palette.
      if (v == ButtonVariant::Primary) placed.icon_primary = resp.rect;
    }
  });
  row(panel, x0, 500.0f, 28.0f, [&](Ui& r) {
    IconButton sel;
    sel.icon = IconId::Filter;
    sel.selected = true;
    sel.tooltip = "Filter";
    show_icon_button(r, sel);
    IconButton dot;
    dot.icon = IconId::Bell;
    dot.dot = StatusTone::Warning;
    dot.tooltip = "Notices";
    show_icon_button(r, dot);
    // Hover, pressed and focus painted in place; then a disabled one.
    for (int s = 0; s < 3; ++s) {
      IconButton b;
      b.icon = IconId::Search;
      // The paint call is handed a finished rect, so the room is reserved first. Without this the
      // three cells would have no places of their own in the row.
      const Rect cell = r.allocate_space({28.0f, 28.0f});
      // The fields are hover, pressed and focused. Step 0 is hover alone, step 1 pressed alone,
      // and step 2 focus together with hover, the same pairing as in the grid above.
      paint_icon_button(r, cell, b, ControlState{s == 0 || s == 2 ? 1.0f : 0.0f, s == 1, s == 2});
    }
    // The disabled example is a real control inside a disabled scope, unlike the three cells
    // painted just before.
    r.scope(UiBuilder().disable(), [&](Ui& d) {
      IconButton b;
      b.icon = IconId::Search;
      b.variant = ButtonVariant::Primary;
      show_icon_button(d, b);
    });
  });

  caption(panel, x0, 540.0f, "Badges: neutral, accent, success, warning, danger");
  row(panel, x0, 554.0f, 24.0f, [&](Ui& r) {
    show_badge(r, {"idle", StatusTone::Neutral});
    show_badge(r, {"live", StatusTone::Accent});
    // This badge is sampled because its tint can be worked out from the theme's success colour
    // over the bare panel.
    placed.badge_success = show_badge(r, {"OK", StatusTone::Success}).rect;
    show_badge(r, {"stall", StatusTone::Warning});
    show_badge(r, {"error", StatusTone::Danger});
    show_badge(r, {"0", StatusTone::Neutral});
  });

  caption(panel, x0, 592.0f, "A label wider than its button is cut off");
  row(panel, x0, 606.0f, 28.0f, [&](Ui& r) {
    // Must come before the button. Full width then means 160 points, too little for the label,
    // which forces the cut that the caption describes.
    r.set_max_width(160.0f);
    Button b = button("Descriptor workspace of the device", ButtonVariant::Secondary);
    b.full_width = true;
    b.trailing_icon = IconId::ChevronRight;
    show_button(r, b);
  });
}

// ----------------------------------------------------- switches, segments, tabs ---

bool g_switch_values[2][4] = {{false, true, false, true}, {false, true, false, true}};
// The first index is the panel, the second the control: three sizes, icons, generator, none
// chosen. The last holds 7, beyond the three segments it is used with, so no segment matches. The
// others are valid positions.
size_t g_segment_choice[2][6] = {{0, 1, 2, 0, 0, 7}, {0, 1, 2, 0, 0, 7}};
// One entry for each tab strip, in drawing order. The first two start at 0, and the checks on the
// pill and on the underline bar count on the first tab being the chosen one.
size_t g_tab_choice[2][6] = {{0, 0, 0, 1, 0, 1}, {0, 0, 0, 1, 0, 1}};
// Keeps the focus request to a single draw. Asking again in each frame would pull the focus back
// whenever the user moved it away.
bool g_focus_requested = false;

void draw_choices(Ui& panel, float x0, bool dark) {
  const int p = dark ? 0 : 1;
  Placed& placed = g_placed[p];
  title(panel, x0, "Switches, segmented controls, tabs", dark);

  caption(panel, x0, 36.0f, "Switch: off, on, disabled off and on; track alone; hover, pressed, focus, half way");
  row(panel, x0, 50.0f, 28.0f, [&](Ui& r) {
    // The checks expect the entries at 0 and 1 to be off and on, as g_switch_values starts them.
    // Switching either one by hand before sampling would make its check fail.
    placed.switch_off = show_switch(r, Switch{g_switch_values[p][0], "Stop on error", true}).rect;
    placed.switch_on = show_switch(r, Switch{g_switch_values[p][1], "Payload", true}).rect;
    r.scope(UiBuilder().disable(), [&](Ui& d) {
      show_switch(d, Switch{g_switch_values[p][2], "Locked", true});
      show_switch(d, Switch{g_switch_values[p][3], "Locked", true});
    });
  });
  row(panel, x0, 86.0f, 28.0f, [&](Ui& r) {
    // A local, so this switch starts as on at each draw whatever happened to it in the frame
    // before.
    bool tooltip_only = true;
    show_switch(r, Switch{tooltip_only, "Follow new packets", false});
    // Positions of the switch for the four painted cells: hover is shown on an off switch, pressed
    // and focus on an on switch, and 0.5 catches the move half way.
    const float checked[] = {0.0f, 1.0f, 1.0f, 0.5f};
    for (int s = 0; s < 4; ++s) {
      const Rect cell = r.allocate_space({32.0f, 28.0f});
      // Step 3 matches none of the state tests, so the half-way switch is painted at rest.
      paint_switch(r, cell, "", false, checked[s], ControlState{s == 0 ? 1.0f : 0.0f, s == 1, s == 2});
    }
  });

  caption(panel, x0, 126.0f, "Segmented: small, medium, large; icons; a disabled segment; narrow; none chosen");
  const Segment modes[] = {{"Text"}, {"Hex"}, {"Regex"}};
  const Segment with_icons[] = {{"Search", IconId::Search}, {"Filter", IconId::Filter}};
  // The third field of the last segment turns it off, which gives the row its disabled segment.
  const Segment with_disabled[] = {{"pyusb"}, {"libusb"}, {"nusb", IconId::None, false}};
  float y = 140.0f;
  const ButtonSize sizes[] = {ButtonSize::Small, ButtonSize::Medium, ButtonSize::Large};
  row(panel, x0, y, 34.0f, [&](Ui& r) {
    for (int i = 0; i < 3; ++i) {
      // The three controls share the text "modes", so the loop index is mixed into the salt to
      // keep their ids apart.
      SegmentedControl c{std::nullopt, Id::from_text("modes").with(i), true, sizes[i]};
      // Worked out before the control is shown, from the same Ui and salt that it is shown with,
      // so the focus request below can name one of its segments.
      const Id control_id = segmented_control_id(r, c.id_salt);
      // The dark panel's medium control shows the keyboard focus ring.
      if (dark && i == 1 && !g_focus_requested) {
        // Segment 1 is also the one this medium control starts with, so the ring appears on the
        // chosen segment.
        r.ctx().request_focus(segment_id(control_id, 1));
        g_focus_requested = true;
      }
      const Response resp = show_segmented_control(r, c, g_segment_choice[p][i], modes);
      // The large control starts with its last segment chosen, so its left edge shows bare track
      // and suits the track check.
      if (i == 2) placed.segment_track = resp.rect;
    }
  });
  // From here y is moved on by fixed steps, 184 and then 222 for the next two rows. A change in
  // one step shifts the rows after it, down to the tabs, where y is set afresh.
  y += 44.0f;
  row(panel, x0, y, 28.0f, [&](Ui& r) {
    SegmentedControl icons{std::nullopt, Id::from_text("icons"), true, ButtonSize::Auto};
    const Response resp = show_segmented_control(r, icons, g_segment_choice[p][3], with_icons);
    placed.segment_chosen = resp.rect.shrink(2.0f);  // the first segment, chosen, starts here
    SegmentedControl gen{std::nullopt, Id::from_text("generator"), true, ButtonSize::Auto};
    show_segmented_control(r, gen, g_segment_choice[p][4], with_disabled);
  });
  y += 38.0f;
  row(panel, x0, y, 28.0f, [&](Ui& r) {
    const Segment long_texts[] = {{"Descriptors"}, {"Endpoints"}, {"Interfaces"}};
    // Local and zero at each draw, so the narrow control always starts on its first segment.
    size_t zero = 0;
    // The width of 150 is fixed and tight for three long names, which shows how the labels behave
    // when space runs out.
    show_segmented_control(r, SegmentedControl{150.0f, Id::from_text("narrow"), true, ButtonSize::Auto}, zero,
                           long_texts);
    // Uses the entry holding 7 with three segments, the case where nothing is chosen.
    show_segmented_control(r, SegmentedControl{std::nullopt, Id::from_text("none"), true, ButtonSize::Auto},
                           g_segment_choice[p][5], modes);
  });

  caption(panel, x0, 272.0f, "Tabs: pill with icons and counts and a disabled tab; underline; sizes; full width");
  // The first field is an optional count given as text. The false at the end of the "Code" entry
  // makes that tab the disabled one.
  const Tab pages[] = {{std::nullopt, "Decoded", IconId::Layers},
                       {"128", "Hex"},
                       {std::nullopt, "Code", IconId::None, false},
                       {"3", "Notes"}};
  // Set absolutely, to match the caption at 272. The steps after it lead to 326, 372, 418 and 458.
  y = 286.0f;
  row(panel, x0, y, 28.0f, [&](Ui& r) {
    const Response resp =
        show_tabs(r, Tabs{pages, Id::from_text("pill"), g_tab_choice[p][0], ButtonSize::Auto, TabStyle::Pill, false});
    placed.pill_tab = resp.rect;  // the first tab, chosen, starts 2 points inside
  });
  y += 40.0f;
  row(panel, x0, y, 34.0f, [&](Ui& r) {
    const Response resp = show_tabs(
        r, Tabs{pages, Id::from_text("underline"), g_tab_choice[p][1], ButtonSize::Auto, TabStyle::Underline, false});
    // The rect of the whole strip, not of one tab. The sampler finds the bar from its left and
    // bottom edges, which works while the first tab is chosen.
    placed.underline_strip = resp.rect;
  });
  y += 46.0f;
  const Tab two[] = {{std::nullopt, "Trace", IconId::List}, {std::nullopt, "Descriptors", IconId::Layers}};
  row(panel, x0, y, 34.0f, [&](Ui& r) {
    show_tabs(r, Tabs{two, Id::from_text("small"), g_tab_choice[p][2], ButtonSize::Small, TabStyle::Pill, false});
    show_tabs(r, Tabs{two, Id::from_text("large"), g_tab_choice[p][3], ButtonSize::Large, TabStyle::Pill, false});
  });
  y += 46.0f;
  row(panel, x0, y, 28.0f, [&](Ui& r) {
    // The final true makes the two tabs share the full width of the row.
    show_tabs(r, Tabs{two, Id::from_text("full"), g_tab_choice[p][4], ButtonSize::Auto, TabStyle::Pill, true});
  });
  y += 40.0f;
  row(panel, x0, y, 38.0f, [&](Ui& r) {
    show_tabs(r, Tabs{pages, Id::from_text("underline-large"), g_tab_choice[p][5], ButtonSize::Large,
                      TabStyle::Underline, true});
  });
}

// ---------------------------------------------------------------- samples ---

// Colour `c` at `alpha` over an opaque `below`, as the screen shows it.
std::array<int, 3> over(Color32 below, Color32 c, float alpha) {
  // Here the colour is not premultiplied, so both sides are weighted. With 200 over 20 at an alpha
  // of 0.25 the sum is 50 + 15 = 65. No cap is needed, as a blend of two bytes with an alpha from
  // 0 to 1 cannot pass 255.
  auto ch = [&](uint8_t b, uint8_t v) { return static_cast<int>(v * alpha + b * (1.0f - alpha) + 0.5f); };
  return {ch(below.r, c.r), ch(below.g, c.g), ch(below.b, c.b)};
}

// Coordinates lose their fraction in the cast. The lambda holds copies of the colour and
// tolerance, because it is called long after this function has returned.
Sample expect(std::string what, Vec2 at, Color32 c, int tol = 2) {
  return {std::move(what), static_cast<int>(at.x), static_cast<int>(at.y),
          [=](const uint8_t* px) { return near(px, c.r, c.g, c.b, tol); }};
}
// Takes the int triple from over() and allows one step more by default, since a blended value may
// be rounded differently on screen.
Sample expect_rgb(std::string what, Vec2 at, std::array<int, 3> c, int tol = 3) {
  return {std::move(what), static_cast<int>(at.x), static_cast<int>(at.y),
          [=](const uint8_t* px) { return near(px, c[0], c[1], c[2], tol); }};
}
// A point `dx` inside the left edge at mid-height, away from rounded corners. Small values of `dx`
// stay left of the label or icon.
Vec2 left_mid(const Rect& r, float dx) { return {r.left() + dx, r.center().y}; }

void button_samples(std::vector<Sample>& samples, const uint8_t*, int, int) {
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    // Valid only once the buttons page has been drawn, as both the rects and disabled_alpha come
    // from that draw.
    const Placed& at = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    const ButtonPalette primary = button_palette(t, ButtonVariant::Primary, false);
    samples.push_back(expect(name + "primary fill", left_mid(at.primary, 4.0f), primary.fill));
    // A ghost button has no fill of its own at rest, so the panel background is what must be seen.
    samples.push_back(expect(name + "ghost at rest shows the panel", left_mid(at.ghost, 4.0f), t.bg));
    samples.push_back(expect(name + "ghost hover fill", left_mid(at.ghost_hover, 4.0f), t.hover));
    // Pressed is expected as a darker or lighter step from the hover fill, not from the resting
    // fill.
    samples.push_back(expect(name + "primary pressed", left_mid(at.primary_pressed, 4.0f),
                             shade_color(primary.hover_fill, dark, 0.08f)));
    // Just one point in, because the ring runs along the edge. The line is thin and its edges
    // blend with its neighbours, hence the wide tolerance of 24.
    samples.push_back(expect(name + "primary focus ring in the text colour", left_mid(at.primary_focus, 1.0f), t.text, 24));
    // Disabling fades the whole control, so the expected colour is the normal fill laid over the
    // panel at the recorded alpha.
    samples.push_back(expect_rgb(name + "disabled primary dimmed over the panel", left_mid(at.primary_disabled, 4.0f),
                                 over(t.bg, primary.fill, at.disabled_alpha)));
    samples.push_back(expect(name + "selected secondary", left_mid(at.secondary_selected, 4.0f), t.accent_soft));
    // The tint is the success colour at 20 of 255, about 8 percent, so most of what is read is the
    // panel itself.
    samples.push_back(expect_rgb(name + "badge tint", left_mid(at.badge_success, 2.0f), over(t.bg, t.success, 20.0f / 255.0f)));
    samples.push_back(expect(name + "primary icon button", left_mid(at.icon_primary, 4.0f), primary.fill));
  }
}

void choice_samples(std::vector<Sample>& samples, const uint8_t*, int, int) {
  for (int p = 0; p < 2; ++p) {
    const bool dark = p == 0;
    const OrvikTheme t = dark ? make_dark_theme() : make_light_theme();
    const Placed& at = g_placed[p];
    const std::string name = dark ? "dark " : "light ";
    // An on switch has its knob at the right, so four points in from the left is bare track. For
    // an off switch the knob is at the left, which is why the next check goes 27 points in.
    samples.push_back(expect(name + "switch on: accent track", left_mid(at.switch_on, 4.0f), t.accent));
    samples.push_back(expect(name + "switch off: neutral track", left_mid(at.switch_off, 27.0f),
                             mix_colors(t.surface, t.border, dark ? 0.72f : 0.85f)));
    // Nine points in hits the knob of the off switch, expected to be white in both themes.
    samples.push_back(expect(name + "switch knob", left_mid(at.switch_off, 9.0f), Color32::white(), 4));
    // One point in is still inside the two-point inset before the first segment, so the track is
    // read and no segment.
    samples.push_back(expect(name + "segmented track", left_mid(at.segment_track, 1.0f),
                             dark ? mix_colors(t.bg, t.surface, 0.48f) : t.surface));
    // The rect was already shrunk by 2, so this lands five points from the control's edge, on the
    // first segment. It must be the chosen one, as the entry at index 3 starts it.
    samples.push_back(expect(name + "chosen segment pill", left_mid(at.segment_chosen, 3.0f),
                             dark ? mix_colors(t.surface_raised, t.hover, 0.65f) : t.surface_raised));
    // The tab starts two points inside the strip, so five points in is three points into the tab.
    samples.push_back(expect(name + "chosen pill tab", left_mid(at.pill_tab, 5.0f), t.surface_raised));
    // One point above the strip's lower edge and twelve in from the left, which falls on the bar
    // under the first tab.
    samples.push_back(expect(name + "underline accent bar",
                             {at.underline_strip.left() + 12.0f, at.underline_strip.bottom() - 1.0f}, t.accent));
  }
}

// The lambda drops the style argument, which the drawing does not need because it resolves the
// theme from the panel.
const GalleryPageRegistration kControls{GalleryPage{
    "controls", [](Ui& root, float x0, StylePtr, bool dark) { draw_buttons(root, x0, dark); }, button_samples}};
// Pairs the drawing with its own sampler. Crossing the two samplers would check rects that this
// page never fills.
const GalleryPageRegistration kChoices{GalleryPage{
    "controls-2", [](Ui& root, float x0, StylePtr, bool dark) { draw_choices(root, x0, dark); }, choice_samples}};

}  // namespace
}  // namespace orvik::gallery
