/*
 * Runs one frame of the drop-down: sizes and claims the face, picks its text, shows the popup and
 * paints the face last. show_select closes the popup of a disabled region before asking whether it
 * is open, and paints after the popup has run, so caret and emphasis follow the state in which the
 * frame ends. The text is picked before the popup runs, so a choice made in this frame appears on
 * the face in the next one.
 */
#include "orvik-core/components/select/select.h"

#include <algorithm>
#include <cmath>

#include "orvik-core/animation/transition.h"
#include "orvik-core/components/select/popup.h"
#include "orvik-core/host/area.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/i18n/kit_catalog.h"
#include "orvik-core/theme/gradient.h"

namespace orvik {

namespace {

constexpr float kDefaultFaceWidth = 180.0f;
constexpr float kMinFaceWidth = 72.0f;

Shadow popup_shadow(const OrvikTheme& theme) {
  Shadow s;
  if (theme.dark) {
    s.offset = Vec2(0.0f, 18.0f);
    s.blur = 44.0f;
    s.color = Color32::from_black_alpha(168);
  } else {
    s.offset = Vec2(0.0f, 14.0f);
    s.blur = 36.0f;
    s.color = Color32::from_black_alpha(36);
  }
  return s;
}

// Layers go down in order: shadow, halo, fill, border, then icon, text and caret, so the fill
// covers what the shadow and halo leave inside the face. `painter` is clipped to the face;
// whatever must reach past it uses the region's painter.
void paint_face(Ui& ui, const Rect& rect, const SelectMetrics& m, const OrvikTheme& theme, Id select_id,
                const Response& face, bool open, bool has_selection, IconId icon, std::string_view text) {
  Context& ctx = ui.ctx();
  const bool enabled = ui.is_enabled();
  // The target is 1 while open as well as while hovered, so the tint stays when the pointer moves
  // into the popup; a disabled face goes back to 0.
  const float t = animate_value(EasingCurve::EaseOutCubic, ctx, select_id.with("hover"), theme.reduce_motion, true,
                                kHoverTransition, enabled && (open || face.hovered) ? 1.0f : 0.0f)
                      .value;
  Painter painter = ui.painter_at(rect);
  if (!enabled) painter.multiply_opacity(0.45f);

  const Color32 base = theme.dark ? mix_colors(theme.surface_raised, theme.hover, 0.72f) : theme.surface_raised;
  const Color32 fill = mix_colors(base, theme.hover, 0.7f * t);
  const bool emphasised = face.has_focus || open;
  const Stroke border = emphasised ? Stroke(1.5f, theme.accent)
                                   : Stroke(1.0f, mix_colors(base, theme.border, theme.dark ? 0.36f : 0.48f));
  const CornerRadius radius = CornerRadius::same(m.corner_radius);

  if (enabled && rect.width() > 1.0f && rect.height() > 1.0f) {
    Shadow s;
    s.offset = Vec2(0.0f, 1.0f);
    s.blur = theme.dark ? 4.0f : 3.0f;
    s.color = Color32::from_black_alpha(theme.dark ? 64 : 13);
    // The shadow reaches past the face: paint it with the region's clip.
    Painter outer = ui.painter();
    if (!enabled) outer.multiply_opacity(0.45f);
    outer.shadow(rect, radius, s);
  }
  if (emphasised) {
    // The halo lies outside the face rectangle.
    Painter outer = ui.painter();
    paint_select_focus_halo(outer, rect, m.corner_radius, theme.accent);
  }
  if (theme.dark) paint_vertical_gradient(painter, rect, radius, fill, fill);
  else painter.rect_filled(rect, radius, fill);
  painter.rect_stroke(rect, radius, border, StrokeKind::Inside);

  float x = rect.min.x + 10.0f;
  const float y = rect.center().y;
  const Color32 content = has_selection ? theme.text : theme.text_muted;
  if (icon != IconId::None) {
    paint_icon(icon, painter, Rect::from_center_size({x + 7.0f, y}, {15.0f, 15.0f}), content);
    // The 15 wide icon is centred 17 points from the left edge and ends at 24.5, so the text
    // starts at 31 instead of 10.
    x += 21.0f;
  }
  const auto galley = painter.layout(text, FontId{m.font_size, "proportional"}, content);
  // The text stops 24 points short of the right edge, which leaves room for the 14 wide caret
  // centred 13 from it. std::max keeps the clip from turning inside out when the text would start
  // beyond that point.
  const Painter text_painter =
      painter.with_clip_rect(Rect({x, rect.min.y}, {std::max(x, rect.max.x - 24.0f), rect.max.y}));
  text_painter.galley({x, y - galley->size.y / 2.0f}, galley, content);
  paint_icon(open ? IconId::ChevronUp : IconId::ChevronDown, painter,
             Rect::from_center_size({rect.max.x - 13.0f, y}, {14.0f, 14.0f}), theme.text_muted);
}

}  // namespace

SelectMetrics select_metrics(ButtonSize size, bool comfortable) {
  switch (size) {
    case ButtonSize::Auto: return comfortable ? SelectMetrics{28.0f, 13.0f, 5} : SelectMetrics{24.0f, 12.0f, 5};
    case ButtonSize::Small: return {24.0f, 12.0f, 5};
    case ButtonSize::Medium: return {28.0f, 13.0f, 5};
    case ButtonSize::Large: return {34.0f, 13.5f, 6};
  }
  // Reached only by a value outside the listed sizes; the Auto case returns inside the switch, so
  // this calls itself just once.
  return select_metrics(ButtonSize::Auto, comfortable);
}

float select_face_width(std::optional<float> requested, float available) {
  const float w = requested.value_or(kDefaultFaceWidth);
  // NaN asks for the whole available width. Without the test std::min would hand the NaN on,
  // because comparisons with it are false.
  const float limited = std::isnan(w) ? available : std::min(w, available);
  return max_ignoring_nan(limited, kMinFaceWidth);
}

float select_popup_width(std::optional<float> popup_width, float face_width, float content_width) {
  // The cap holds for an explicit width too: in a window 400 wide the limit is 376, so a request
  // for 500 gives 376.
  const float w = popup_width ? *popup_width : max_ignoring_nan(220.0f, face_width);
  return std::min(w, max_ignoring_nan(content_width - 24.0f, 140.0f));
}

void paint_select_focus_halo(const Painter& painter, const Rect& rect, uint8_t r, Color32 c) {
  const Color32::Unmultiplied u = c.to_unmultiplied();
  // The sum is an int, so a radius of 254 gives 256 and is capped at 255 instead of wrapping to 0.
  const uint8_t halo_radius = static_cast<uint8_t>(std::min(r + 2, 255));
  // This stroke runs from 1.5 to 4.5 points outside `rect`, so a painter clipped to the face would
  // lose it.
  painter.rect_stroke(rect.expand(1.5f), CornerRadius::same(halo_radius),
                      Stroke(3.0f, Color32::from_rgba_unmultiplied(u.r, u.g, u.b, 44)), StrokeKind::Outside);
  painter.rect_stroke(rect, CornerRadius::same(r), Stroke(1.5f, c), StrokeKind::Inside);
}

Response show_select(Ui& ui, const SelectConfig& config, std::span<const SelectOption> options,
                     std::optional<size_t>& selected) {
  Context& ctx = ui.ctx();
  const OrvikTheme theme = resolve_theme(ui);
  const Id select_id = ui.id().with(config.id);
  const Id popup_id = select_id.with("popup");
  const bool enabled = ui.is_enabled();
  if (!enabled) ctx.close_popup(popup_id);

  const SelectMetrics m = select_metrics(config.size, theme.comfortable);
  const float requested = config.width.value_or(kDefaultFaceWidth);
  // Kept without the 72 minimum, since the popup width is derived from this value; only the
  // allocated rectangle gets the minimum.
  const float face_width = std::isnan(requested) ? ui.available_width() : std::min(requested, ui.available_width());
  const Rect rect = ui.allocate_space({max_ignoring_nan(face_width, kMinFaceWidth), m.height});
  Response face = ui.interact(rect, select_id, Sense::click_and_focus());

  const Catalog catalog = make_kit_catalog(ctx);
  const bool has_selection = selected && *selected < options.size();
  std::string_view text;
  IconId icon = config.icon;
  if (has_selection) {
    const SelectOption& o = options[*selected];
    text = o.label;
    if (o.icon != IconId::None) icon = o.icon;
  } else {
    text = config.placeholder ? *config.placeholder : translate(catalog, "select.prompt");
  }
  WidgetInfo info;
  info.role = WidgetRole::ComboBox;
  info.label = std::string(text);
  info.enabled = enabled;
  face.widget_info(std::move(info));

  // Read before show_popup, which toggles on the same click; afterwards an opening click could not
  // be told from a closing one.
  const bool was_open = ctx.is_popup_open(popup_id);
  const bool opening = enabled && face.clicked && !was_open;
  // `query` is a reference, so this empties the caller's string although `config` is const. It
  // happens before the content is drawn, so the first list is unfiltered.
  if (opening && config.search) config.search->query.clear();

  const float popup_width = select_popup_width(config.popup_width, face_width, ctx.screen_rect().width());
  bool changed = false;
  if (enabled) {
    PopupOptions po;
    po.toggle_on_click = true;
    po.close_behavior = PopupCloseBehavior::CloseOnClickOutside;
    // Escape is the search field's while it has the keyboard (even when it
    // leaves the press to an input-method composition); checked below.
    po.close_on_escape = false;
    po.side = PopupSide::Below;
    po.gap = 0.0f;
    po.width = popup_width;
    po.kind = UiKind::Menu;
    po.order = Order::Foreground;
    Frame frame;
    frame.inner_margin = Margin::same(5.0f);
    frame.fill = theme.surface_raised;
    frame.stroke = Stroke(1.0f, theme.border);
    frame.corner_radius = CornerRadius::same(10);
    frame.shadow = popup_shadow(theme);
    po.frame = frame;
    // A copy, so that the popup's colours and margins stay out of the region's own style.
    auto style = std::make_shared<Style>(*ui.style());
    style->visuals.window_fill = theme.surface_raised;
    style->visuals.window_stroke = Stroke(1.0f, theme.border);
    style->visuals.popup_shadow = frame.shadow;
    style->visuals.menu_corner_radius = CornerRadius::same(10);
    style->spacing.menu_margin = Margin::same(5.0f);
    style->spacing.menu_width = popup_width;
    po.style = style;
    SelectPopupInput in;
    in.select_id = select_id;
    in.popup_id = popup_id;
    in.search = &config.search;
    in.empty_text = config.empty_text;
    in.clear_label = config.clear_label;
    // `in` points at locals of this call and at the caller's config, so the content must not keep
    // it beyond show_popup.
    in.catalog = &catalog;
    in.options = options;
    in.opening = opening;
    in.theme = theme;
    in.popup_width = popup_width;
    Id search_input;
    in.search_input = &search_input;
    const PopupResponse shown = show_popup(ui, popup_id, face, po, [&](Ui& content) {
      show_select_popup_content(content, changed, in, selected);
    });
    if (shown.shown && shown.layer.order == ui.layer_id().order) ctx.set_sublayer(ui.layer_id(), shown.layer);
    if (shown.shown && ctx.input().key_pressed(Key::Escape) && !ctx.has_focus(search_input)) ctx.close_popup(popup_id);
  }
  const bool open = ctx.is_popup_open(popup_id);

  if (ui.is_rect_visible(rect)) paint_face(ui, rect, m, theme, select_id, face, open, has_selection, icon, text);
  if (changed) face.mark_changed();
  return face;
}

}  // namespace orvik
