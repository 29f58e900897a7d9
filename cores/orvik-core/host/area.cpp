/*
 * Places floating regions from sizes learned in earlier passes: an area's content is laid out, its
 * size goes into the context's area state, and the next pass positions it with that size.
 * show_popup computes a point beside a widget and passes it to show_area, which runs a Frame
 * around the caller's content; tooltips take the same route from the pointer. Frame::show reserves
 * its shapes before the content and fills them in once the content is measured. A changed size
 * therefore needs one more pass to settle.
 */
#include "orvik-core/host/area.h"

#include <cmath>

namespace orvik {

Rect constrain_rect(const Rect& rect, const Rect& bounds) {
  Vec2 shift;
  auto axis = [](float lo, float hi, float blo, float bhi) {
    // Tested first so the start stays reachable: a span of 50 to 950 in 0 to 800 would otherwise
    // match the last test and move to -150.
    if (hi - lo > bhi - blo) return blo - lo;  // too big: align the start
    if (lo < blo) return blo - lo;
    if (hi > bhi) return bhi - hi;
    return 0.0f;
  };
  // Infinite edges would give an infinite or NaN shift, so such input comes back unmoved.
  if (!bounds.is_finite() || !rect.is_finite()) return rect;
  shift.x = axis(rect.min.x, rect.max.x, bounds.min.x, bounds.max.x);
  shift.y = axis(rect.min.y, rect.max.y, bounds.min.y, bounds.max.y);
  return rect.translate(shift);
}

AreaResponse show_area(Context& ctx, const AreaOptions& o, const std::function<void(Ui&)>& contents) {
  const auto state = ctx.area_state(o.id);
  // With measure_when_new off, a new area is drawn at once but positioned as if its size were
  // zero.
  const bool sizing = o.measure_when_new && (!state || !state->size);
  const Vec2 size = state && state->size ? *state->size : Vec2();
  const Rect bounds = o.bounds.value_or(ctx.screen_rect());

  Rect rect;
  if (o.anchor) {
    // For a centre anchor in 800 x 600 the point is (400, 300), so a 200 x 100 area starts at
    // (300, 250).
    const Vec2 p = o.anchor->first.pos_in_rect(bounds) + o.anchor->second;
    rect = o.anchor->first.anchor_size(p, size);
  } else if (o.fixed_pos) {
    rect = o.pivot.anchor_size(*o.fixed_pos, size);
  } else {
    // The remembered position was stored after constraining, so an area pushed back inside the
    // bounds stays there.
    rect = Rect::from_min_size(state ? state->pos : bounds.min, size);
  }
  if (o.constrain) rect = constrain_rect(rect, bounds);

  const LayerId layer{o.order, o.id};
  AreaResponse out;
  out.layer = layer;
  out.sizing_pass = sizing;
  // Pointer handling uses the remembered size, since the contents have not run yet, and is off
  // while the area is only being measured.
  out.response = ctx.interact(bounds, o.id.with("area"), rect, o.sense, layer, o.interactable && !sizing);

  // Room reaches the end of the bounds, but never less than the remembered size, so an area larger
  // than the bounds is not squeezed on the next pass.
  const Rect max_rect(rect.min, {std::max(bounds.max.x, rect.min.x + size.x), std::max(bounds.max.y, rect.min.y + size.y)});
  UiStackInfo info;
  info.kind = o.kind;
  Ui ui(ctx, o.id, layer, max_rect, bounds, std::move(info));
  if (o.style) ui.set_style(*o.style);
  if (sizing) {
    ui.begin_sizing_pass();
    // The measured area shows in the next pass at the latest.
    ctx.request_repaint();
  }
  if (contents) contents(ui);

  const Rect content = ui.min_rect();
  // Measured from the placed corner, not from content.min, so a gap before the content counts
  // towards the size.
  const Vec2 new_size(std::max(0.0f, content.max.x - rect.min.x), std::max(0.0f, content.max.y - rect.min.y));
  // Placement above used the old size; without another pass, an area pivoted at its bottom or
  // right would stay misplaced. Changes up to half a point are ignored.
  if (state && state->size && ((*state->size - new_size).length() > 0.5f)) ctx.request_repaint();
  out.rect = Rect::from_min_size(rect.min, new_size);
  // Stored after a sizing pass too, because the next pass takes its size from here.
  ctx.set_area_state(o.id, Context::AreaState{rect.min, new_size, o.interactable, ctx.pass_number()});
  if (!sizing) ctx.register_layer_rect(layer, out.rect, o.interactable);
  return out;
}

Frame Frame::popup(const Style& style) {
  Frame f;
  f.inner_margin = style.spacing.menu_margin;
  f.corner_radius = style.visuals.menu_corner_radius;
  f.shadow = style.visuals.popup_shadow;
  f.fill = style.visuals.window_fill;
  f.stroke = style.visuals.window_stroke;
  return f;
}

// Shares fill and stroke with popup(); margin, corner radius and shadow come from the window
// settings.
Frame Frame::window(const Style& style) {
  Frame f;
  f.inner_margin = style.spacing.window_margin;
  f.corner_radius = style.visuals.window_corner_radius;
  f.shadow = style.visuals.window_shadow;
  f.fill = style.visuals.window_fill;
  f.stroke = style.visuals.window_stroke;
  return f;
}

// The frame hugs the content, not the available room: 100 x 24 of content with inner margins of 6
// paints a 112 x 36 box.
InnerResponse<void> Frame::show(Ui& ui, const std::function<void(Ui&)>& contents) const {
  const Rect outer = ui.available_rect();
  auto inset = [](float v, float d) { return std::isfinite(v) ? v + d : v; };
  const Rect content_max({inset(outer.min.x, outer_margin.left + inner_margin.left),
                          inset(outer.min.y, outer_margin.top + inner_margin.top)},
                         {inset(outer.max.x, -(outer_margin.right + inner_margin.right)),
                          inset(outer.max.y, -(outer_margin.bottom + inner_margin.bottom))});
  // Reserved now so that the background lies under the content.
  const ShapeIdx shadow_slot = ui.painter().add_slot();
  // Added after the shadow's slot so that the fill covers the shadow.
  const ShapeIdx fill_slot = ui.painter().add_slot();
  UiBuilder b;
  // Margins wider than the room would turn the rectangle inside out; the far edge is held at the
  // near one, leaving zero room.
  b.max_rect = Rect(content_max.min, {std::max(content_max.min.x, content_max.max.x),
                                      std::max(content_max.min.y, content_max.max.y)});
  b.info.kind = UiKind::Frame;
  Ui child = ui.new_child(b);
  if (contents) contents(child);
  const Rect content = child.min_rect();
  const Rect frame_rect({content.min.x - inner_margin.left, content.min.y - inner_margin.top},
                        {content.max.x + inner_margin.right, content.max.y + inner_margin.bottom});
  if (shadow.color != Color32::transparent()) ui.painter().set(shadow_slot, Painter::shadow_shape(frame_rect, corner_radius, shadow));
  RectShape bg;
  bg.rect = frame_rect;
  bg.corner_radius = corner_radius;
  bg.fill = fill;
  bg.stroke = stroke;
  bg.stroke_kind = StrokeKind::Inside;
  ui.painter().set(fill_slot, bg);
  const Rect outer_rect({frame_rect.min.x - outer_margin.left, frame_rect.min.y - outer_margin.top},
                        {frame_rect.max.x + outer_margin.right, frame_rect.max.y + outer_margin.bottom});
  // The parent learns the size only here, outer margin included.
  const Response r = ui.allocate_rect(outer_rect, Sense::hover());
  return InnerResponse<void>{r};
}

PopupResponse show_popup(Ui& ui, Id popup_id, const Response& widget, const PopupOptions& o,
                         const std::function<void(Ui&)>& contents) {
  Context& ctx = ui.ctx();
  // Toggling comes before the open check, so an opening click shows the popup in the same pass and
  // a closing click skips the contents.
  if (o.toggle_on_click && widget.clicked) ctx.toggle_popup(popup_id);
  PopupResponse out;
  if (!ctx.is_popup_open(popup_id)) return out;

  const Rect anchor = widget.rect;
  const auto state = ctx.area_state(popup_id);
  const Vec2 known = state && state->size ? *state->size : Vec2();
  const Rect screen = ctx.screen_rect();
  Vec2 pos;
  Align2 pivot = Align2::left_top();
  switch (o.side) {
    case PopupSide::Below:
    case PopupSide::Above: {
      const bool below_fits = anchor.max.y + o.gap + known.y <= screen.max.y;
      const bool above_fits = anchor.min.y - o.gap - known.y >= screen.min.y;
      // The preferred side is kept when it fits or when neither does. With a widget from 560 to
      // 584 in a 600 high window, a popup 120 tall would end at 704 below, so it goes above.
      const bool below = o.side == PopupSide::Below ? (below_fits || !above_fits) : !(above_fits || !below_fits);
      if (below) {
        pos = {anchor.min.x, anchor.max.y + o.gap};
      } else {
        pos = {anchor.min.x, anchor.min.y - o.gap};
        // Hanging the popup by its bottom edge keeps it against the widget whatever its height.
        pivot = Align2::left_bottom();
      }
      break;
    }
    case PopupSide::Right: {
      const bool right_fits = anchor.max.x + o.gap + known.x <= screen.max.x;
      const bool left_fits = anchor.min.x - o.gap - known.x >= screen.min.x;
      if (right_fits || !left_fits) {
        pos = {anchor.max.x + o.gap, anchor.min.y};
      } else {
        pos = {anchor.min.x - o.gap, anchor.min.y};
        pivot = Align2::right_top();
      }
      break;
    }
  }
  const StylePtr style = o.style.value_or(ui.style());
  const Frame frame = o.frame.value_or(Frame::popup(*style));
  AreaOptions a;
  a.id = popup_id;
  a.order = o.order;
  a.fixed_pos = pos;
  a.pivot = pivot;
  a.kind = o.kind;
  a.style = style;
  const AreaResponse ar = show_area(ctx, a, [&](Ui& area_ui) {
    area_ui.stack_info_mut().kind = o.kind;
    frame.show(area_ui, [&](Ui& inner) {
      if (o.width) {
        // The width covers the whole popup, so 200 with side margins of 6 leaves 188 for the
        // content.
        const float w = *o.width - frame.inner_margin.sum().x - frame.outer_margin.sum().x;
        inner.set_width(std::max(0.0f, w));
      }
      if (contents) contents(inner);
    });
  });
  out.shown = true;
  out.layer = ar.layer;
  out.rect = ar.rect;
  out.sizing_pass = ar.sizing_pass;
  out.response = ar.response;

  // Read after the contents have run, so a field that consumes Escape keeps the popup open.
  bool close = o.close_on_escape && ctx.input().key_pressed(Key::Escape);
  switch (o.close_behavior) {
    case PopupCloseBehavior::CloseOnClick:
      // A click on an item is also elsewhere than the widget, so it closes the popup; a click on
      // the widget itself is left to the toggle.
      close = close || widget.clicked_elsewhere();
      break;
    case PopupCloseBehavior::CloseOnClickOutside:
      // The area takes no pointer input in its sizing pass, so its answer counts only afterwards.
      close = close || (widget.clicked_elsewhere() && !ar.sizing_pass && ar.response.clicked_elsewhere());
      break;
    case PopupCloseBehavior::IgnoreClicks:
      break;
  }
  // Closing takes effect from the next pass; this one has already drawn the popup and reports it
  // as shown.
  if (close) ctx.close_popup(popup_id);
  return out;
}

void show_tooltip(Context& ctx, Id owner, const std::function<void(Ui&)>& contents) {
  const auto pointer = ctx.input().pointer_pos();
  if (!pointer) return;
  const StylePtr style = ctx.style();
  AreaOptions a;
  // Derived from the owner, so each widget's tooltip remembers its own size.
  a.id = owner.with("orvik-tooltip");
  a.order = Order::Tooltip;
  a.fixed_pos = *pointer + Vec2(12.0f, 18.0f);
  a.interactable = false;
  a.kind = UiKind::Tooltip;
  Frame frame = Frame::popup(*style);
  frame.inner_margin = Margin::symmetric(6.0f, 4.0f);
  show_area(ctx, a, [&](Ui& ui) {
    frame.show(ui, [&](Ui& inner) {
      inner.set_max_width(style->spacing.tooltip_width);
      if (contents) contents(inner);
    });
  });
}

void show_tooltip_text(Context& ctx, Id owner, std::string_view text) {
  show_tooltip(ctx, owner, [&](Ui& ui) { ui.label(text); });
}

Response& Response::on_hover_text(std::string_view text) {
  if (ctx != nullptr && !text.empty() && should_show_hover_ui()) show_tooltip_text(*ctx, id, text);
  return *this;
}

}  // namespace orvik
