/*
 * Draws a card in one pass: it resolves the theme and identifier, picks fill and border from the
 * card's state, lays out heading and body in a frame, then paints the rings over the finished
 * rectangle. A hoverable card wraps that drawing in a click-sensing scope, whose response supplies
 * hover, focus and clicks. The hovered flag goes into temporary memory after drawing and is read
 * back at the start of the next pass, because the colours must be chosen before the current hover
 * is known.
 */
#include "orvik-core/components/card/card.h"

#include <algorithm>

#include "orvik-core/animation/transition.h"
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/section_header/section_header.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {

Vec2 card_padding(CardSize size, bool comfortable) {
  switch (size) {
    case CardSize::Medium: return comfortable ? Vec2(16.0f, 14.0f) : Vec2(14.0f, 12.0f);
    case CardSize::Large: return comfortable ? Vec2(22.0f, 18.0f) : Vec2(18.0f, 16.0f);
    // Compact leaves the switch for the final return, which also covers a value outside the
    // enumeration, so each path returns a padding.
    case CardSize::Compact: break;
  }
  return comfortable ? Vec2(12.0f, 10.0f) : Vec2(10.0f, 8.0f);
}

CardColors card_colors(const OrvikTheme& theme, bool elevated, bool outlined, bool selected, float hover) {
  const Color32 base = elevated ? theme.surface_raised : theme.surface;
  // Selection returns before the hover and the outline flag are looked at, so a selected card
  // keeps its border even with `outlined` off.
  if (selected) {
    return {mix_colors(base, theme.accent_soft, theme.dark ? 0.65f : 0.52f), mix_colors(theme.border, theme.accent, 0.78f)};
  }
  CardColors c;
  if (hover > 0.0f) {
    // At hover 0.5 the fill moves 0.325 of the way to `surface_raised` and the border 0.225 of the
    // way to the accent. An elevated card already starts from `surface_raised`, so its hover shows
    // in the border alone.
    c.fill = mix_colors(base, theme.surface_raised, 0.65f * hover);
    c.stroke = mix_colors(theme.border, theme.accent, 0.45f * hover);
  } else {
    c.fill = base;
    c.stroke = mix_colors(base, theme.border, theme.dark ? 0.42f : 0.34f);
  }
  // Without an outline the border only fades in with the hover.
  if (!outlined) c.stroke = c.stroke.gamma_multiply(hover);
  return c;
}

// The identifier is nested in the region's, so equal titles in different regions stay apart. Two
// cards with the same title in one region share it, and with it their hover state, unless one is
// given its own `id`.
Id card_id(const Ui& ui, const Card& card) {
  if (card.id) return ui.id().with(card.id);
  return ui.id().with(card.title.value_or("card"));
}

namespace {

// The sum is made as an int and held at 255 before narrowing: 254 + 2 would otherwise wrap to 0
// and give square corners.
uint8_t add_radius(uint8_t radius, int amount) { return static_cast<uint8_t>(std::min(radius + amount, 255)); }

void show_card_header(Ui& ui, const Card& card, const OrvikTheme& theme, const std::function<void(Ui&)>& trailing) {
  ui.horizontal([&](Ui& row) {
    // Claiming the full width first puts the right-to-left trailing content at the card's far
    // edge.
    row.set_min_width(row.available_width());
    row.set_min_height(row.spacing().interact_size.y);
    // Just the values ordered before `None` get a tile, so an icon has to be declared ahead of it
    // to show.
    if (card.icon < IconId::None) {
      auto [tile, response] = row.allocate_exact_size({28.0f, 28.0f}, Sense::hover());
      // The space is allocated before this test, so the layout is the same whether or not the tile
      // is in view; only the painting is skipped.
      if (row.is_rect_visible(tile)) {
        row.painter().rect_filled(tile, CornerRadius::same(7),
                                  mix_colors(theme.surface, theme.accent, theme.dark ? 0.14f : 0.09f));
        paint_icon(card.icon, row.painter(), Rect::from_center_size(tile.center(), Vec2::splat(14.5f)),
                   mix_colors(theme.accent_text, theme.text, 0.28f));
      }
      row.add_space(5.0f);
    }
    row.vertical([&](Ui& column) {
      column.spacing_mut().item_spacing.y = 2.0f;
      if (card.title) column.label_colored(*card.title, theme.text, heading_font(column, 13.5f));
      if (card.subtitle) column.label_colored(*card.subtitle, theme.text_muted, FontId{12.0f, kProportionalFamily});
    });
    if (trailing) row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) { trailing(right); });
  });
  ui.add_space(10.0f);
}

void paint_card_rings(Ui& ui, const Rect& rect, const OrvikTheme& theme, const Card& card) {
  if (!ui.is_rect_visible(rect.expand(3.0f))) return;
  if (card.selected) {
    const Color32 halo =
        Color32::from_rgba_unmultiplied(theme.accent.r, theme.accent.g, theme.accent.b, theme.dark ? 36 : 26);
    // The halo covers the band from 1.5 to 4 points outside the card and reserves no layout space
    // for it.
    ui.painter().rect_stroke(rect.expand(1.5f), CornerRadius::same(add_radius(card.corner_radius, 2)),
                             Stroke(2.5f, halo), StrokeKind::Outside);
  }
  if (card.outline_color) {
    // Stroked inside the rectangle, the coloured outline lands on top of the frame's own 1-point
    // border.
    ui.painter().rect_stroke(rect, CornerRadius::same(card.corner_radius),
                             Stroke(1.0f, card.outline_color->gamma_multiply(theme.dark ? 0.42f : 0.34f)),
                             StrokeKind::Inside);
  }
}

Response show_card_body(Ui& ui, const Card& card, const OrvikTheme& theme, const CardColors& colors, bool has_heading,
                        const std::function<void(Ui&)>& trailing, const std::function<void(Ui&)>& body) {
  const Vec2 pad = card_padding(card.size, theme.comfortable);
  const Vec2 pad_total = pad * 2.0f;
  Frame frame;
  // The frame's border is drawn inside its rectangle, so the margin takes the
  // border's point too: the content sits border + padding in from the edge and
  // a card of a given width is that wide.
  frame.inner_margin = Margin::symmetric(pad.x + 1.0f, pad.y + 1.0f);
  frame.corner_radius = CornerRadius::same(card.corner_radius);
  frame.fill = colors.fill;
  frame.stroke = Stroke(1.0f, colors.stroke);
  if (card.elevated) {
    frame.shadow = theme.dark ? Shadow{{0.0f, 4.0f}, 14.0f, 0.0f, Color32::from_black_alpha(72)}
                              : Shadow{{0.0f, 2.0f}, 10.0f, 0.0f, Color32::from_black_alpha(12)};
  }
  // Read from the parent before the frame opens, since the content region has a layout of its own.
  const bool vertical_parent = !ui.layout().is_horizontal();
  const auto contents = [&](Ui& content) {
    if (card.width) {
      // Turns the outer width into a content width: at padding 16, a width of 200 gives 200 - 32 -
      // 2 = 166. The result is at least 40 and otherwise no more than the space available.
      content.set_width(std::min(std::max(*card.width - pad_total.x - 2.0f, 40.0f),
                                 std::max(content.available_width(), 40.0f)));
    } else if (vertical_parent) {
      // In a vertical parent the card fills the row; in a horizontal one it is left to the size of
      // its contents.
      content.set_min_width(content.available_width());
    }
    if (card.min_height) content.set_min_height(std::max(*card.min_height - pad_total.y - 2.0f, 16.0f));
    if (has_heading) show_card_header(content, card, theme, trailing);
    if (body) body(content);
  };
  const Response response = frame.show(ui, contents).response;
  paint_card_rings(ui, response.rect, theme, card);
  return response;
}

}  // namespace

Response show_card(Ui& ui, const Card& card, const std::function<void(Ui&)>& trailing,
                   const std::function<void(Ui&)>& body) {
  const OrvikTheme theme = resolve_theme(ui);
  const Id id = card_id(ui, card);
  Context& ctx = ui.ctx();
  float hover = 0.0f;
  if (card.hoverable) {
    // The previous pass's hover drives the transition, so a change shows one
    // pass late; a repaint is requested below whenever it changes.
    const bool was_hovered = ctx.memory().get_temp<bool>(id).value_or(false);
    // The transition has its own key under the card's identifier, apart from the hovered flag
    // stored under `id` itself.
    hover = animate_value(EasingCurve::EaseOutCubic, ctx, id.with("hover"), theme.reduce_motion, true,
                          kHoverTransition, was_hovered ? 1.0f : 0.0f)
                .value;
  }
  const CardColors colors = card_colors(theme, card.elevated, card.outlined, card.selected, hover);
  // An icon alone opens no heading row; it needs a title, a subtitle or trailing content beside
  // it.
  const bool has_heading = card.title || card.subtitle || trailing;
  if (!card.hoverable) return show_card_body(ui, card, theme, colors, has_heading, trailing, body);

  UiBuilder b;
  b.id = id;
  b.sense = Sense::click_and_focus();
  Response response =
      ui.scope(b, [&](Ui& inner) { show_card_body(inner, card, theme, colors, has_heading, trailing, body); }).response;

  WidgetInfo info;
  info.role = WidgetRole::Label;
  info.label = std::string(card.title.value_or("Card"));
  info.enabled = ui.is_enabled();
  info.selected = card.selected;
  response.widget_info(std::move(info));

  const bool hovered = response.hovered;
  // The comparison has to come before the insert below; afterwards both values would be equal and
  // no repaint would be requested.
  if (ctx.memory().get_temp<bool>(id).value_or(false) != hovered) ctx.request_repaint();
  ctx.memory().insert_temp<bool>(id, hovered);
  if (hovered && ui.is_enabled()) ctx.set_cursor(quillon::CursorShape::PointingHand);
  if (response.has_focus && ui.is_rect_visible(response.rect.expand(1.5f))) {
    // The ring fills the 1.5 points just outside the card, where the selection halo has its gap,
    // so both can show together.
    ui.painter().rect_stroke(response.rect.expand(1.5f), CornerRadius::same(add_radius(card.corner_radius, 1)),
                             Stroke(1.5f, theme.accent), StrokeKind::Inside);
  }
  // Runs after the scope has sensed its click, so Enter activates the card but is hidden from
  // widgets drawn later in the frame.
  swallow_activation_keys(ui, response);
  return response;
}

}  // namespace orvik
