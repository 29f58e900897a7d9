/*
 * Lays out and paints the strip at the top of the window, from left to right, in one pass. The
 * space left of the window buttons is a fixed budget: the brand takes its share first, the menus
 * start where the brand ended, and the session title is fitted between the menus and the end of
 * the budget. Whatever stays empty is then declared as zones that move the window. That step has
 * to come last, because it needs the width the menus really took. Colours, language and window
 * state are read again on each call, so nothing is kept between passes.
 */
#include "ui/title_bar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "orvik-core/components/window_chrome/window_chrome.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/i18n/window.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "ui/app_catalog.h"
#include "ui/menu_bar.h"

namespace quillon {
namespace {

using orvik::Color32;
using orvik::Rect;
using orvik::Vec2;

constexpr float kRowHeight = 26.0f;
constexpr float kMarginLeft = 14.0f;
constexpr float kMarginRight = 12.0f;
// The margin above and below plus kRowHeight has to add up to kTitleBarHeight: 9 + 26 + 9 = 44.
// Changing one of the three alone makes the row taller or shorter than the widgets sized for it.
constexpr float kMarginY = 9.0f;
constexpr char kProductName[] = "Quillon";
constexpr char kUnsavedDot[] = "\u25CF";

// Takes 0xRRGGBB. Each cast keeps only the low eight bits of the shifted value: 0x13191F >> 8 is
// 0x1319, which becomes 0x19 for green.
Color32 rgb(std::uint32_t hex) {
  return Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                           static_cast<std::uint8_t>(hex));
}
Color32 rgba(std::uint32_t hex, std::uint8_t alpha) {
  return Color32::from_rgba_unmultiplied(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                                         static_cast<std::uint8_t>(hex), alpha);
}

// Returns a view into the caller's characters, so it must not outlive them. Text made of blanks
// alone comes back empty; the empty() tests also guard front() and back(), which are undefined on
// an empty view. Only ASCII blanks are cut, so a UTF-8 sequence is never split.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

orvik::Response draw_brand_header(orvik::Ui& ui, bool dark) {
  auto [rect, response] = ui.allocate_exact_size({28.0f, kRowHeight}, orvik::Sense::hover());
  // The 24 by 24 mark sits centred in the 28 by 26 cell, which leaves 2 points at each side and 1
  // above and below.
  if (ui.is_rect_visible(rect)) paint_brand_mark(ui.painter(), Rect::from_center_size(rect.center(), {24.0f, 24.0f}), dark);
  response.on_hover_text(kProductName);
  return response;
}

// The title, elided to `width`, and the warning-coloured dot after it.
void draw_title_label(orvik::Ui& ui, std::string_view title, bool unsaved, Color32 title_color, Color32 dot_color) {
  const orvik::FontId font{12.5f, orvik::kProportionalFamily};
  // The same 16 points that place_session_title adds for the dot. With a title 100 wide and
  // unsaved changes the label gets 128, so 112 remain for the text and it is not elided. If the
  // two numbers drift apart, titles are cut too early or the dot loses its room.
  const float dot_room = unsaved ? 16.0f : 0.0f;
  const float text_room = std::max(ui.available_width() - dot_room, 0.0f);
  auto galley = ui.painter().layout(title, font, title_color, orvik::TextWrap::elide(text_room));
  auto [rect, response] = ui.allocate_exact_size({galley->size.x, galley->size.y}, orvik::Sense::hover());
  ui.painter().galley(rect.min, galley, title_color);
  // The full title is offered on hover only when the laid-out text came out narrower than the
  // unelided one. The half point absorbs rounding, so a title that fits gets no tooltip.
  if (galley->size.x + 0.5f < ui.painter().fonts().text_width(title, font)) response.on_hover_text(title);
  if (!unsaved) return;
  // The layout's own item spacing is taken off, so that the gap before the dot is meant to be 4 in
  // total. The value is negative when the spacing is larger than 4.
  ui.add_space(4.0f - ui.spacing().item_spacing.x);
  ui.label_colored(kUnsavedDot, dot_color, orvik::FontId{8.0f, orvik::kProportionalFamily});
}

// A move zone, cut short above an open menu that reaches over the bar, so a
// press on the menu's top edge stays with the menu.
void declare_move_zone(orvik::Context& ctx, Rect zone) {
  if (const std::optional<orvik::Id> popup = ctx.open_popup_id()) {
    if (const auto area = ctx.area_state(*popup); area && area->size) {
      const Rect menu = Rect::from_min_size(area->pos, *area->size);
      // The cut shortens the zone over its whole width, not just above the menu. A zone from y 0
      // to 44 under a menu starting at y 40 ends at 40. If the menu starts above the zone, the max
      // leaves a height of zero and the zone is dropped below.
      if (menu.min.x < zone.max.x && menu.max.x > zone.min.x && menu.min.y < zone.max.y) {
        zone.max.y = std::max(zone.min.y, menu.min.y);
      }
    }
  }
  // Callers may pass empty or inverted rectangles, for example when the menus reach past the start
  // of the window buttons; those declare nothing.
  if (zone.width() > 0.0f && zone.height() > 0.0f) orvik::start_window_drag(ctx, zone);
}

}  // namespace

// Works on plain numbers, without the UI, so it can be tested alone. With a menu area from 100 to
// 1300, menus 300 wide, the centre at 690 and a title of 100, left_limit is 416, the width 112,
// right_limit 1180 and the left edge 690 - 56 = 634.
std::optional<TitlePlacement> place_session_title(float menu_left, float menu_right, float menu_width,
                                                  float window_centre, float title_width, bool unsaved) {
  // Exactly 180 points beside the menus still counts as too narrow; the title needs more than
  // that.
  if (menu_right - menu_left <= 180.0f + menu_width) return std::nullopt;
  const float dot = unsaved ? 16.0f : 0.0f;
  const float left_limit = menu_left + menu_width + 16.0f;
  const float width = std::min(title_width + dot + 12.0f, std::max(menu_right - left_limit, 80.0f));
  // Raised to left_limit because std::clamp is undefined when its lower bound exceeds the upper
  // one. A title that takes all the room shows it: the width is 1300 - 416 = 884, so 1300 - 884 -
  // 8 = 408 falls below 416.
  const float right_limit = std::max(menu_right - width - 8.0f, left_limit);
  const float left = std::clamp(window_centre - width / 2.0f, left_limit, right_limit);
  return TitlePlacement{left, width};
}

void paint_brand_mark(const orvik::Painter& painter, const Rect& rect, bool dark) {
  const float w = rect.width();
  const float h = rect.height();
  // Maps fractions of the square to points, so the drawing scales with `rect`. The fractions used
  // below are whole steps of a 64-unit grid: 0.21875 is 14/64 and 0.78125 is 50/64.
  auto at = [&](float fx, float fy) { return Vec2(rect.min.x + fx * w, rect.min.y + fy * h); };
  const Color32 tile = rgb(dark ? 0x13191F : 0xE1ECF4);
  const Color32 outline = dark ? rgba(0x34D399, 84) : rgba(0x0F8A56, 110);
  const Color32 bus = rgb(dark ? 0x38BDF8 : 0x0284C7);
  const Color32 stem = rgb(dark ? 0x22C55E : 0x0F8A56);
  const Color32 node = rgb(dark ? 0xF1F5F9 : 0x121C28);
  const Color32 left_leaf = rgb(dark ? 0x86EFAC : 0x16A34A);
  const Color32 right_leaf = rgb(dark ? 0x7DD3FC : 0x0369A1);

  // Clamped before the cast because the radius is stored in eight bits and a large value would
  // wrap. At a width of 24 it is 6.48, rounded to 6.
  const auto radius = static_cast<std::uint8_t>(std::clamp(std::lround(0.27f * w), 0L, 255L));
  painter.rect_filled(rect, orvik::CornerRadius::same(radius), tile);
  painter.rect_stroke(rect, orvik::CornerRadius::same(radius), orvik::Stroke(1.0f, outline), orvik::StrokeKind::Inside);

  // Line widths follow the 64-unit grid but have a floor, so the mark stays legible when small. At
  // a width of 24 the scaled values are 1.35 and 1.95, and the floors of 1.5 and 2 apply.
  const float thin = std::max(3.6f * w / 64.0f, 1.5f);
  const float thick = std::max(5.2f * w / 64.0f, 2.0f);
  painter.line_segment(at(0.21875f, 0.5f), at(0.78125f, 0.5f), orvik::Stroke(thick, bus));
  painter.line_segment(at(0.5f, 0.265625f), at(0.5f, 0.734375f), orvik::Stroke(thin, stem));
  painter.line_segment(at(0.328125f, 0.359375f), at(0.328125f, 0.5f), orvik::Stroke(thin, stem));
  painter.line_segment(at(0.671875f, 0.359375f), at(0.671875f, 0.5f), orvik::Stroke(thin, stem));

  const float r = std::max(4.5f * w / 64.0f, 2.0f);
  const float s = std::max(3.8f * w / 64.0f, 1.7f);
  // The circles come after the lines so that they cover the line ends. Their radii have floors as
  // well: at a width of 24, 1.69 becomes 2 and 1.43 becomes 1.7.
  painter.circle_filled(at(0.21875f, 0.5f), r, bus);
  painter.circle_filled(at(0.5f, 0.265625f), s, stem);
  painter.circle_filled(at(0.5f, 0.734375f), s, node);
  painter.circle_filled(at(0.328125f, 0.359375f), 0.85f * s, left_leaf);
  painter.circle_filled(at(0.671875f, 0.359375f), 0.85f * s, right_leaf);
  painter.circle_filled(at(0.78125f, 0.5f), 0.9f * s, node);
}

bool draw_title_bar(orvik::Ui& root, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  orvik::Context& ctx = root.ctx();
  const orvik::OrvikTheme theme = orvik::resolve_theme(root);
  const orvik::WindowControlColors colors = orvik::read_window_control_colors(ctx);
  const orvik::Language language = orvik::get_active_language(ctx);
  const orvik::Catalog kit = orvik::kit_catalog_in(language);
  const orvik::Catalog app = app_catalog_in(language);
  // Used only to measure how wide the menus are expected to be; draw_menu_bar_host is not given
  // these strings. A title changed there has to be changed here too, or the session title is
  // placed by a wrong width.
  const std::array<std::string_view, 6> titles{orvik::translate(kit, "menu.file"),    orvik::translate(app, "menu.capture"),
                                               orvik::translate(app, "menu.view"),    orvik::translate(app, "menu.export"),
                                               orvik::translate(app, "menu.tools"),   orvik::translate(kit, "menu.help")};
  const orvik::WindowControlLabels labels = orvik::label_window_control(language);
  const orvik::WindowState window = orvik::read_window_state(ctx);
  // A flag that is not reported counts as not maximized and, on the next line, as focused.
  const bool maximized = ctx.window_flags().maximized.value_or(false);
  const bool focused = ctx.window_flags().focused.value_or(true);

  // The panel.
  const Rect space = root.available_rect();
  const Rect bar({space.min.x, space.min.y}, {space.max.x, space.min.y + kTitleBarHeight});
  const std::uint8_t corner = orvik::compute_window_corner_radius(ctx);
  root.painter().rect_filled(bar, orvik::CornerRadius{corner, corner, 0, 0}, colors.panel_fill);
  const Rect row({bar.min.x + kMarginLeft, bar.min.y + kMarginY}, {bar.max.x - kMarginRight, bar.max.y - kMarginY});

  // Set inside the nested scopes through the reference capture and returned at the end.
  bool close_clicked = false;
  orvik::UiBuilder panel_builder;
  panel_builder.max_rect = row;
  panel_builder.clip_rect = bar;
  panel_builder.layout = orvik::Layout::left_to_right(orvik::Align::Center);
  panel_builder.id_salt = "morvane-window-titlebar";
  root.scope(panel_builder, [&](orvik::Ui& panel) {
    panel.spacing_mut().interact_size.y = kRowHeight;
    // The whole row reacts first; the widgets drawn over it take their own clicks.
    const orvik::Response drag =
        panel.interact(row, orvik::Id::from_text("morvane-titlebar-drag"), orvik::Sense::click_and_drag());
    if (drag.clicked && drag.double_clicked) {
      ctx.send_window_command(quillon::WindowCommand::set_maximized(!maximized));
    }

    const float spacing = panel.spacing().item_spacing.x;
    // What the brand, menus and session title share: the row without the button strip and one gap.
    // The floor of 0 keeps the rectangles built from it from turning inside out in a very narrow
    // window.
    const float budget = std::max(row.width() - orvik::kWindowControlStrip.x - spacing, 0.0f);
    // Spans the full height of the bar, not just the row, so used as a clip it limits the children
    // sideways without cropping them at the row's edges.
    const Rect left_block({row.min.x, bar.min.y}, {row.min.x + budget, bar.max.y});

    // Brand.
    orvik::UiBuilder brand_builder;
    brand_builder.max_rect = Rect({left_block.min.x, row.min.y}, {left_block.max.x, row.max.y});
    brand_builder.clip_rect = left_block;
    brand_builder.layout = orvik::Layout::left_to_right(orvik::Align::Center);
    brand_builder.id_salt = "brand";
    orvik::Ui brand_ui = panel.new_child(brand_builder);
    draw_brand_header(brand_ui, theme.dark);
    brand_ui.label_colored(kProductName, colors.text_color, orvik::FontId{13.0f, orvik::kProportionalFamily});
    // Read after the brand is drawn, since its width depends on the font. The cap keeps the menus
    // from starting beyond the budget.
    const float brand_width = std::min(brand_ui.min_rect().width(), budget);

    // Menu bar.
    const float menu_left =
        std::min(row.min.x + brand_width + (brand_width > 0.0f ? spacing : 0.0f), row.min.x + budget);
    const float menu_right = row.min.x + budget;
    orvik::UiBuilder menu_builder;
    menu_builder.max_rect = Rect({menu_left, row.min.y}, {menu_right, row.max.y});
    menu_builder.clip_rect = left_block;
    menu_builder.layout = orvik::Layout::left_to_right(orvik::Align::Center);
    menu_builder.id_salt = "menu-area";
    orvik::Ui menu_ui = panel.new_child(menu_builder);
    // An estimate that serves the title's placement only. The move zones use titles_right, taken
    // from what was really drawn.
    const float menu_width = orvik::measure_text_row_width(menu_ui, titles) + 12.0f;
    draw_menu_bar_host(menu_ui, view, draft, actions);
    const float titles_right = std::max(menu_left, menu_ui.min_rect().max.x);

    // Session title.
    const std::string_view title = trim(shown_session_title(app, view.model));
    const bool unsaved = view.model.unsaved_changes;
    // Has to be the font draw_title_label lays the text out with, or the reserved width does not
    // match the text.
    const float title_width = panel.painter().fonts().text_width(title, orvik::FontId{12.5f, orvik::kProportionalFamily});
    // The centre of the window, not of the space left over, so the title keeps its place when the
    // menus change width, until a limit pushes it aside.
    const float centre = ctx.screen_rect().center().x;
    if (auto place = place_session_title(menu_left, menu_right, menu_width, centre, title_width, unsaved)) {
      orvik::UiBuilder title_builder;
      title_builder.max_rect = Rect({place->left, row.min.y}, {place->left + place->width, row.max.y});
      title_builder.clip_rect = left_block;
      title_builder.layout = orvik::Layout::left_to_right(orvik::Align::Center);
      title_builder.id_salt = "session-title";
      panel.scope(title_builder, [&](orvik::Ui& label) {
        draw_title_label(label, title, unsaved, colors.weak_text_color, theme.warning);
      });
    }

    // Window buttons at the right end.
    orvik::UiBuilder controls_builder;
    controls_builder.max_rect =
        Rect({row.max.x - orvik::kWindowControlStrip.x, row.min.y}, {row.max.x, row.max.y});
    controls_builder.layout = orvik::Layout::left_to_right(orvik::Align::Center);
    controls_builder.id_salt = "window-controls";
    panel.scope(controls_builder, [&](orvik::Ui& strip) {
      close_clicked = orvik::show_window_controls(strip, colors, window.maximized || window.fullscreen, focused, labels);
    });

    // A press on an empty part of the bar hands the pointer to the window
    // system; the menu titles and the window buttons keep theirs.
    const float strip = row.max.x - orvik::kWindowControlStrip.x;
    // Seven zones tile the bar around two holes, the menu titles and the window buttons: the
    // brand, the stretch between the menus and the buttons, the right margin, then the 9-point
    // strips above and below each hole. The session title lies in the second zone, so pressing it
    // moves the window too.
    for (const Rect& zone : {Rect({bar.min.x, bar.min.y}, {menu_left, bar.max.y}),
                             Rect({titles_right, bar.min.y}, {strip, bar.max.y}),
                             Rect({row.max.x, bar.min.y}, {bar.max.x, bar.max.y}),
                             Rect({menu_left, bar.min.y}, {titles_right, row.min.y}),
                             Rect({menu_left, row.max.y}, {titles_right, bar.max.y}),
                             Rect({strip, bar.min.y}, {row.max.x, row.min.y}),
                             Rect({strip, row.max.y}, {row.max.x, bar.max.y})}) {
      declare_move_zone(ctx, zone);
    }
  });

  root.painter().line_segment({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f},
                              orvik::Stroke(1.0f, colors.border_stroke));
  return close_clicked;
}

}  // namespace quillon
