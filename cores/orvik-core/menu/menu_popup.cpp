/*
 * Draws a menu button and the popup it opens: a title with a popup below it or, when the region
 * already lies in a menu, a submenu button with an area beside it. show_menu_popup works in a
 * fixed order: button, registration, keys, hover switching, popup, closing. Open state and
 * navigation records are reached through the Context, so a pass starts from what the previous one
 * left. Titles go through show_popup and submenus through show_submenu, and both run the body
 * through show_menu_content. The deepest open menu judges clicks, and closing goes through the
 * title popup of the chain.
 */
#include "orvik-core/menu/menu_popup.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "orvik-core/host/ui.h"
#include "orvik-core/menu/behavior_keyboard.h"
#include "orvik-core/menu/behavior_menu.h"
#include "orvik-core/theme/style_mapping.h"

namespace orvik {

namespace {

constexpr float kSubmenuGap = 2.0f;
constexpr float kArrowWidth = 6.0f;
constexpr float kArrowHalfHeight = 4.5f;

LayerId menu_layer(Id menu) { return LayerId{Order::Foreground, menu}; }

// A submenu button: the label at the left padding, a painted arrow at the
// right end (the fonts have no arrow glyph), as wide as the menu.
Response paint_submenu_button(Ui& region, std::string_view text) {
  // The region's current style decides the look, so the caller can show an open submenu by
  // changing that style before this call.
  const Style& st = *region.style();
  const FontId font = st.font(TextStyle::Button);
  const Vec2 pad = st.spacing.button_padding;
  auto galley = region.ctx().fonts().layout(text, font, st.visuals.text_color());
  float width = galley->size.x + 2.0f * pad.x + st.spacing.icon_spacing + kArrowWidth;
  width = std::max(width, st.spacing.interact_size.x);
  const float available = region.available_width();
  // In a region without a width limit the available width is infinite, and stretching to it would
  // give an infinite rectangle; the natural width stays then.
  if (std::isfinite(available)) width = std::max(width, available);
  // With the menu style, text 13 high gives 13 + 2 * 4 = 21, which is raised to the row height of
  // 28.
  const float height = std::max(galley->size.y + 2.0f * pad.y, st.spacing.interact_size.y);
  auto [rect, response] = region.allocate_exact_size({width, height}, Sense::click_and_focus());
  WidgetInfo info;
  info.role = WidgetRole::Button;
  info.label = std::string(text);
  info.enabled = response.enabled;
  response.widget_info(std::move(info));
  // Allocation and widget info come before this exit, so a row scrolled out of view still takes
  // its space and is still reported.
  if (!region.is_rect_visible(rect)) return response;

  const WidgetsVisuals& w = st.visuals.widgets;
  const WidgetVisuals& v = !response.enabled                    ? w.noninteractive
                           : response.is_pointer_button_down_on ? w.active
                           : (response.hovered || response.has_focus) ? w.hovered
                                                                       : w.inactive;
  Painter& painter = region.painter();
  painter.rect(rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke, StrokeKind::Inside);
  const Color32 fg = v.fg_stroke.color;
  const float cy = rect.center().y;
  painter.galley({rect.min.x + pad.x, cy - galley->size.y / 2.0f}, galley, fg);
  const float ax = rect.max.x - pad.x - kArrowWidth;
  // A filled triangle 6 wide and 9 high, centred on the row, with its tip at the right padding.
  painter.path({{ax, cy - kArrowHalfHeight}, {ax + kArrowWidth, cy}, {ax, cy + kArrowHalfHeight}}, true, fg, Stroke());
  return response;
}

// Whether the pointer, moving from `from` to `to`, heads into `target`.
bool moving_towards(Vec2 from, Vec2 to, const Rect& target) {
  // The motion is extended as a straight line. Moving by (4, 1) to (100, 50) with the target's
  // left edge at 120 gives y = 50 + 1 * 20 / 4 = 55, which counts if the target spans that height.
  // A pointer at rest heads nowhere.
  const Vec2 d = to - from;
  if (d.x == 0.0f && d.y == 0.0f) return false;
  if (target.contains(to)) return true;
  // Where the line of motion meets the target's near vertical edge.
  const float edge = d.x > 0.0f ? target.min.x : target.max.x;
  // Purely vertical motion has no crossing point and would divide by zero; a negative quotient
  // means that the edge lies behind the pointer.
  if (d.x == 0.0f || (edge - to.x) / d.x < 0.0f) return false;
  const float y = to.y + d.y * (edge - to.x) / d.x;
  return y >= target.min.y && y <= target.max.y;
}

// A response covering `rect`, only to ask whether a click of this pass
// landed outside it.
bool clicked_outside(Context& ctx, const Rect& rect) {
  Response r;
  r.ctx = &ctx;
  r.interact_rect = rect;
  return r.clicked_elsewhere();
}

// Empty until the area has been given a size, so callers supply a fallback for a menu that has not
// been measured yet.
std::optional<Rect> area_rect(const Context& ctx, Id id) {
  auto state = ctx.area_state(id);
  if (!state || !state->size) return std::nullopt;
  return Rect::from_min_size(state->pos, *state->size);
}

// Falls back to the menu itself when no root heading is recorded for it. Closing the returned
// popup closes the chain, not just one submenu.
Id chain_root_popup(const Context& ctx, Id menu) {
  if (auto heading = load_root_heading(ctx, menu)) return title_popup_id(*heading);
  return menu;
}

// What one call hands down to the popup's callbacks. The body is a borrowed pointer to the
// caller's function, so a Content must not outlive that call.
struct Content {
  OrvikTheme theme;
  StylePtr base_style;  // of the region the button was drawn in
  MenuContext menu;
  bool newly_hovered = false;
  const MenuBody* body = nullptr;
  // Filled on first use by menu_style(), then shared by frame, area and panel, so the style is
  // copied at most once per Content.
  mutable StylePtr built;

  // The menu look, made only when a popup is about to show.
  const StylePtr& menu_style() const {
    if (!built) {
      auto style = std::make_shared<Style>(*base_style);
      apply_menu_style(*style, theme);
      built = std::move(style);
    }
    return built;
  }
};

// The body inside a region that carries the theme of the place where the
// button was drawn, at the menu's remembered width.
void show_menu_panel(Ui& popup, const Content& c) {
  UiBuilder b;
  b.style = c.menu_style();
  b.layout = Layout::top_down(Align::Min);
  // Nested submenu buttons resolve their theme from their own region, so the theme is attached
  // here for them to find.
  b.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{c.menu_style(), c.theme});
  popup.scope(b, [&](Ui& panel) {
    panel.set_max_width(panel.spacing().menu_width);
    // The remembered width keeps rows aligned from the start: if the widest row needed 400 before,
    // the panel begins at 400 instead of at the minimum.
    panel.set_min_width(recall_menu_width(panel.ctx(), c.menu.menu));
    if (c.body != nullptr && *c.body) (*c.body)(panel, c.menu);
  });
}

void show_menu_content(Ui& popup, const Content& c) {
  // Shown menus keep their open-submenu state from pass to pass.
  popup.ctx().mark_menu_shown(c.menu.menu);
  // A menu reached by hover switching has no final size in its sizing pass, so that pass is
  // discarded and the frame is run again with the measured size.
  if (c.newly_hovered && popup.is_sizing_pass()) popup.ctx().request_discard("measure the newly hovered menu");
  show_menu_panel(popup, c);
}

// The submenu of `button` beside it while it is its parent's open submenu;
// returns whether it was shown. Enter or Space on the button of an open
// submenu closes it; a pointer click keeps it open.
bool show_submenu(Ui& region, const Response& button, bool key_activated, PopupCloseBehavior close_behavior,
                  const Content& c) {
  Context& ctx = region.ctx();
  const Id parent = c.menu.parent_menu;
  const Id menu = c.menu.menu;
  // Read once, before any change below: hovering opens this submenu only if the parent had no
  // submenu open at this point. With a sibling open, that one has to close first, or this button
  // has to be clicked.
  const std::optional<Id> open_submenu = ctx.menu_open_submenu(parent);
  bool is_open = open_submenu == menu;
  if (region.is_enabled() && button.enabled) {
    // Tested before the click branch, because a key activation also sets clicked and would
    // otherwise reopen the submenu.
    if (key_activated && is_open) {
      ctx.set_menu_open_submenu(parent, std::nullopt);
      is_open = false;
    } else if (button.clicked || (button.hovered && !open_submenu)) {
      ctx.set_menu_open_submenu(parent, menu);
      is_open = true;
    }
  }
  // A submenu cannot outlive its button being enabled; the parent's record is cleared too, so it
  // does not come back by itself later.
  if (is_open && !button.enabled) {
    ctx.set_menu_open_submenu(parent, std::nullopt);
    is_open = false;
  }
  if (!is_open) return false;
  ctx.mark_menu_shown(menu);

  const Style& ms = *c.menu_style();
  const Rect parent_rect = area_rect(ctx, parent).value_or(button.rect);
  // Zero until the submenu has been measured, so the side test below can change its answer once
  // the size is known.
  const Vec2 known = area_rect(ctx, menu).value_or(Rect::from_min_size({}, {})).size();
  const Rect screen = ctx.screen_rect();
  float x = parent_rect.max.x + kSubmenuGap;
  // The left side is taken only if the right overflows and the left has room. With the parent at
  // 300 to 532, a submenu 244 wide and a screen from 0 to 700, 534 + 244 = 778 is too far, so x
  // becomes 300 - 2 - 244 = 54.
  if (x + known.x > screen.max.x && parent_rect.min.x - kSubmenuGap - known.x >= screen.min.x)
    x = parent_rect.min.x - kSubmenuGap - known.x;
  AreaOptions a;
  a.id = menu;
  a.order = Order::Foreground;
  // Raised by the top margin to line up the first row with the button: a button at y = 100 and a
  // margin of 6 put the area at 94.
  a.fixed_pos = Vec2(x, button.rect.min.y - ms.spacing.menu_margin.top);
  a.kind = UiKind::Menu;
  a.style = c.menu_style();
  ctx.move_to_top(menu_layer(menu));
  const AreaResponse ar = show_area(ctx, a, [&](Ui& area) {
    Frame::popup(ms).show(area, [&](Ui& inner) { show_menu_content(inner, c); });
  });

  // Resting on another entry of the parent menu closes the submenu, unless
  // the pointer is on its way into it.
  const auto pointer = ctx.input().pointer_pos();
  if (pointer && ctx.layer_id_at(*pointer) == menu_layer(parent)) {
    // The button's row across the full width of the parent, so the side margins of the row also
    // count as being on the button. A pointer over the submenu is on another layer and does not
    // get here.
    const Rect band({parent_rect.min.x, button.rect.min.y}, {parent_rect.max.x, button.rect.max.y});
    const Vec2 from = *pointer - ctx.input().pointer_delta();
    if (!band.contains(*pointer) && !moving_towards(from, *pointer, ar.rect))
      ctx.set_menu_open_submenu(parent, std::nullopt);
  }

  // Clicks are handled by the deepest open menu of the chain; a click on
  // the submenu's own button never closes it.
  if (!ctx.menu_open_submenu(menu) && !ar.sizing_pass) {
    bool close = false;
    // CloseOnClick also closes on clicks inside the submenu. CloseOnClickOutside needs the click
    // to miss the button, this submenu and the root popup.
    switch (close_behavior) {
      case PopupCloseBehavior::CloseOnClick: close = button.clicked_elsewhere(); break;
      case PopupCloseBehavior::CloseOnClickOutside: {
        const Id root = chain_root_popup(ctx, menu);
        close = button.clicked_elsewhere() && ar.response.clicked_elsewhere() &&
                clicked_outside(ctx, area_rect(ctx, root).value_or(Rect::nothing()));
        break;
      }
      case PopupCloseBehavior::IgnoreClicks: break;
    }
    if (close) ctx.close_popup(chain_root_popup(ctx, menu));
  }
  return true;
}

}  // namespace

void apply_menu_style(Style& style, const OrvikTheme& theme) {
  // The mapping has to come first, since the assignments below override parts of what it writes.
  apply_theme_to_style(theme, style);
  WidgetsVisuals& w = style.visuals.widgets;
  for (WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) v->bg_stroke = Stroke();
  w.inactive.weak_bg_fill = Color32::transparent();
  // The active fill is not set here, so a pressed row keeps the one it has after the theme
  // mapping.
  w.hovered.weak_bg_fill = theme.accent_soft;
  w.open.weak_bg_fill = theme.accent_soft;
  w.hovered.corner_radius = CornerRadius::same(6);
  style.spacing.button_padding = Vec2(8.0f, 4.0f);
  style.spacing.item_spacing.y = 2.0f;
  style.spacing.interact_size.y = 28.0f;
  style.spacing.menu_margin = Margin::same(6.0f);
  style.spacing.menu_width = kMenuMinWidth;
  style.visuals.menu_corner_radius = CornerRadius::same(10);
  style.visuals.window_fill = theme.surface_raised;
  style.visuals.window_stroke = Stroke(1.0f, theme.border);
  style.visuals.popup_shadow = theme.dark ? Shadow{{0.0f, 14.0f}, 34.0f, 0.0f, Color32::from_black_alpha(145)}
                                          : Shadow{{0.0f, 10.0f}, 28.0f, 0.0f, Color32::from_black_alpha(38)};
}

// While the button is being clicked the close rule is IgnoreClicks, also when the menu was already
// open; toggle_on_click alone then decides, and the popup is not toggled and closed by the same
// click.
PopupOptions make_menu_popup(Context& ctx, const Response& button, Id popup, PopupCloseBehavior close_behavior) {
  PopupOptions o;
  o.toggle_on_click = true;
  o.kind = UiKind::Menu;
  o.side = PopupSide::Below;
  o.close_behavior = close_behavior;
  if (button.clicked) {
    // The click that opens the menu must not close it again.
    ctx.move_to_top(menu_layer(popup));
    o.close_behavior = PopupCloseBehavior::IgnoreClicks;
  } else if (ctx.is_popup_open(popup)) {
    ctx.move_to_top(menu_layer(popup));
  }
  return o;
}

void paint_menu_title_focus(Ui& region, const Response& button, const OrvikTheme& theme, bool was_open) {
  Context& ctx = region.ctx();
  // was_open is the state before the click, so an opening click keeps the focus and a closing
  // pointer click drops it. Closing by key keeps it, and the ring shows.
  if (was_open && button.pointer_clicked()) ctx.surrender_focus(button.id);
  if (!ctx.has_focus(button.id) || button.hovered || !region.is_rect_visible(button.rect)) return;
  region.painter().rect_stroke(button.rect.shrink(0.75f), CornerRadius::same(5), Stroke(1.0f, theme.accent_text));
}

void close_enclosing_menu(const Ui& region) {
  const Ui& root = region.menu_root();
  // Outside a menu there is nothing to close, so the same row code can run in any region.
  if (root.kind() != UiKind::Menu) return;
  region.ctx().close_popup(chain_root_popup(region.ctx(), root.id()));
}

MenuPopupResult show_menu_popup(Ui& region, std::string_view title, const MenuBody& body) {
  Context& ctx = region.ctx();
  const OrvikTheme theme = resolve_theme(region);
  const Ui& root = region.menu_root();
  const bool in_menu = root.kind() == UiKind::Menu;

  Id parent_menu;
  Id bar;
  if (in_menu) {
    parent_menu = root.id();
    if (auto nav = load_menu_navigation(ctx, parent_menu)) bar = nav->bar;
  } else if (root.kind() == UiKind::MenuBar) {
    bar = root.id();
  }

  // Read before the button is drawn, because the popup's identifier, the open state and the
  // previous response are needed to choose the button's look.
  const Id widget = region.next_auto_id();
  const Id menu = in_menu ? submenu_popup_id(widget) : title_popup_id(widget);
  // The state at the start of the pass. Later steps compare against it, since clicks and keys can
  // change the real state before the end.
  const bool open = in_menu ? ctx.menu_open_submenu(parent_menu) == menu : ctx.is_popup_open(menu);

  // The button, in this pass's look.
  Response button;
  {
    const StylePtr saved = region.style();
    if (in_menu) {
      if (open) {
        Style& st = region.style_mut();
        st.visuals.widgets.inactive = st.visuals.widgets.open;
      }
      button = paint_submenu_button(region, title);
    } else {
      Style& st = region.style_mut();
      st.visuals.selection.bg_fill = theme.accent_soft;
      st.visuals.selection.stroke = Stroke(1.0f, theme.accent_text);
      // This pass's response does not exist before the button is drawn, so hover and press are
      // taken from the previous pass.
      const auto previous = ctx.read_previous_response(widget);
      const bool touched = previous && (previous->hovered || previous->is_pointer_button_down_on);
      // A focused, closed title shows the kit's ring instead of a fill.
      if (!open && ctx.has_focus(widget) && !touched) st.visuals.widgets.hovered.weak_bg_fill = Color32::transparent();
      button = region.button(title, open && region.is_enabled());
    }
    region.set_style(saved);
  }

  // Registration.
  if (in_menu) {
    register_menu_row(region, button);
  } else {
    if (!button.enabled) ctx.close_popup(menu);
    if (bar) {
      // The record is loaded, changed and saved as a whole; later steps load it again instead of
      // reusing this copy, which may be out of date by then.
      MenuBarNavigation nav = load_menu_bar_navigation(ctx, bar).value_or(MenuBarNavigation{});
      nav.titles.push_back({button.id, button.enabled});
      save_menu_bar_navigation(ctx, bar, nav);
    }
  }

  // Keyboard.
  bool requested = false;
  if (!in_menu && bar) {
    MenuBarNavigation nav = load_menu_bar_navigation(ctx, bar).value_or(MenuBarNavigation{});
    if (nav.pending_open && nav.pending_open == button.id) {
      // Cleared even if the title is disabled, so a request is used up once and cannot open the
      // menu in a later pass.
      nav.pending_open = Id();
      save_menu_bar_navigation(ctx, bar, nav);
      if (button.enabled) requested = true;
    }
  }
  const bool enter_from_last = handle_menu_button_keys(region, button, in_menu, requested);
  const bool key_activated = button.clicked && button.keyboard_activated;
  // Stored before the popup is shown, so that the body can find its starting row in the same pass.
  // A key press that closes an open menu stores nothing.
  if (requested || (key_activated && !open))
    store_menu_navigation(ctx, menu, enter_from_last ? kFocusLastRow : kFocusFirstRow);
  open_menu_by_key(region, button, in_menu, menu, requested);

  const auto configured = region.find_tag<PopupCloseBehavior>(kMenuCloseBehaviorTag);
  const PopupCloseBehavior close_behavior = configured ? *configured : PopupCloseBehavior::CloseOnClick;

  // Taken after the saved style is restored, so that the changes made for the button do not leak
  // into the menu.
  Content content{theme, region.style(), MenuContext{button.id, menu, parent_menu, bar}, false, &body, nullptr};

  // Hover switching (titles only).
  bool force_open = false;
  if (!in_menu && bar && button.enabled) {
    const MenuBarNavigation nav = load_menu_bar_navigation(ctx, bar).value_or(MenuBarNavigation{});
    if (nav.hover_switch != kHoverSwitchNone && nav.hover_target == button.id) {
      content.newly_hovered = nav.hover_switch == kHoverSwitchDone;
      // Measured now, so that it shows at its size when the bar opens it.
      if (nav.hover_switch == kHoverSwitchDeferred && !area_rect(ctx, menu)) force_open = true;
    }
  }

  MenuPopupResult result;
  result.response = button;
  if (in_menu) {
    const auto sub_nav = load_menu_navigation(ctx, menu);
    // Without this, a submenu closed by key would reopen at once under a resting pointer, because
    // hovering opens it. A pointer movement, a click or a key request lifts the block.
    const bool rest_closed = !requested && !button.clicked && !ctx.input().pointer_moved() && sub_nav &&
                             sub_nav->closed_by_key;
    if (!rest_closed) {
      // Only a key press on a submenu that was open at the start of the pass may close it; one
      // opened by this very press must stay.
      result.shown = show_submenu(region, button, key_activated && open, close_behavior, content);
      keep_keyboard_submenu_open(region, menu, key_activated, open);
    }
    return result;
  }

  // Measuring opens this menu for a moment, so the popup that was open is remembered and put back
  // after show_popup.
  const std::optional<Id> before = ctx.open_popup_id();
  if (force_open) ctx.open_popup(menu);
  PopupOptions o = make_menu_popup(ctx, button, menu, close_behavior);
  const PopupCloseBehavior effective = o.close_behavior;
  o.close_behavior = PopupCloseBehavior::IgnoreClicks;  // handled below, by the deepest open menu
  // A click counts as well, because show_popup does the toggling and the popup is not open yet at
  // this point.
  if (ctx.is_popup_open(menu) || button.clicked) {
    o.style = content.menu_style();
    o.frame = Frame::popup(*content.menu_style());
  }
  const PopupResponse pr = show_popup(region, menu, button, o, [&](Ui& inner) { show_menu_content(inner, content); });
  result.shown = pr.shown;
  if (force_open && ctx.is_popup_open(menu)) {
    if (before) ctx.open_popup(*before);
    else ctx.close_popup();
  }
  // A popup opened just for measuring, one still in its sizing pass and one with an open submenu
  // do not judge clicks; in the last case show_submenu has done so.
  if (pr.shown && !force_open && !pr.sizing_pass && !ctx.menu_open_submenu(menu)) {
    bool close = false;
    switch (effective) {
      case PopupCloseBehavior::CloseOnClick: close = button.clicked_elsewhere(); break;
      case PopupCloseBehavior::CloseOnClickOutside:
        close = button.clicked_elsewhere() && pr.response.clicked_elsewhere();
        break;
      case PopupCloseBehavior::IgnoreClicks: break;
    }
    if (close) ctx.close_popup(menu);
  }

  // Comes last, when the open state of this pass is settled; `open` still tells whether the menu
  // was open before the click.
  if (!ctx.is_popup_open(menu)) paint_menu_title_focus(region, button, theme, open);
  return result;
}

}  // namespace orvik
