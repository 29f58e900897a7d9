/*
 * Shows content in a viewport of limited height with a vertical scroll bar, keeping the offset
 * between passes under the area's id. Each pass sizes the viewport, settles the offset, runs the
 * content shifted up by it, and then reads the wheel and the bar. Input is handled after the
 * content, so a new offset moves the content in the next pass, for which a repaint is requested.
 * The state is written back at the end.
 */
#include "orvik-core/host/scroll_area.h"

#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

// NaN and infinity go back to the top. A negative maximum counts as 0, because std::clamp needs
// its lower bound not to exceed the upper one.
double clamp_offset(double offset, double max_offset) {
  if (!std::isfinite(offset)) return 0.0;
  return std::clamp(offset, 0.0, std::max(max_offset, 0.0));
}

// The scroll bar's look for a state; solid bars are always opaque.
struct BarLook {
  Color32 track;
  Color32 handle;
};

// Dragged takes precedence over hovered in both the colours and the opacities, since a held bar
// usually counts as hovered too.
BarLook bar_look(const Style& style, bool hovered, bool dragged) {
  const ScrollStyle& s = style.spacing.scroll;
  const WidgetsVisuals& w = style.visuals.widgets;
  const Color32 track = s.foreground_color ? w.inactive.fg_stroke.color : style.visuals.extreme_bg_color;
  const WidgetVisuals& hv = dragged ? w.active : hovered ? w.hovered : w.inactive;
  const Color32 handle = s.foreground_color ? hv.fg_stroke.color : hv.bg_fill;
  if (!s.floating) return {track, handle};
  const float bg = dragged ? s.interact_background_opacity : hovered ? s.active_background_opacity : s.dormant_background_opacity;
  const float fg = dragged ? s.interact_handle_opacity : hovered ? s.active_handle_opacity : s.dormant_handle_opacity;
  return {track.gamma_multiply(bg), handle.gamma_multiply(fg)};
}

}  // namespace

ScrollAreaOutput show_scroll_area(Ui& ui, const ScrollAreaOptions& o, std::optional<double> content_height,
                                  const std::function<void(Ui&, const ScrollViewport&)>& contents) {
  Context& ctx = ui.ctx();
  ScrollAreaState state = ctx.memory().get_temp<ScrollAreaState>(o.id).value_or(ScrollAreaState{});
  const ScrollStyle& bar_style = ui.spacing().scroll;

  // Without a height from the caller, the one measured in the previous pass is used, as the
  // viewport must be sized before the content runs.
  double content_h = content_height.value_or(state.measured_height);
  if (!std::isfinite(content_h) || content_h < 0.0) content_h = 0.0;

  // The viewport: as wide as the space available, at most max_height high.
  const Rect avail = ui.available_rect();
  float width = avail.width();
  if (!std::isfinite(width) || width < 0.0f) width = 0.0f;
  float height = o.max_height;
  if (std::isfinite(avail.height())) height = std::min(height, std::max(avail.height(), 0.0f));
  // With no finite limit from the options or the space available, the viewport takes the height of
  // the content and nothing scrolls.
  if (std::isnan(height) || !std::isfinite(height)) height = static_cast<float>(content_h);
  if (o.shrink_height) height = std::min(height, static_cast<float>(content_h));
  // Keeps a scrolling viewport usable in a tight space: with 30 available, a minimum of 64 and
  // content of 500, the height becomes 64. Content shorter than the minimum caps it.
  if (content_h > height) height = std::max(height, std::min(o.min_scrolled_height, static_cast<float>(content_h)));
  height = std::max(height, 0.0f);
  const Rect outer = Rect::from_min_size(ui.next_widget_rect({width, height}).min, {width, height});

  const double max_offset = std::max(content_h - static_cast<double>(height), 0.0);
  const bool show_bar = o.bar == ScrollBarVisibility::Always || max_offset > 0.0;
  float reserve = 0.0f;
  if (show_bar) {
    reserve = bar_style.floating ? bar_style.floating_allocated_width
                                 : bar_style.bar_inner_margin + bar_style.bar_width + bar_style.bar_outer_margin;
  }
  const Rect inner(outer.min, {std::max(outer.min.x, outer.max.x - reserve), outer.max.y});

  // Where the content stands this pass.
  double offset = state.offset;
  // An offset given by the caller wins over sticking to the end, and both win over the stored one.
  // The clamp below also covers content that has shrunk since the last pass.
  if (o.offset) {
    offset = *o.offset;
  } else if (o.stick_to_end && state.stuck_to_end) {
    offset = max_offset;
  }
  offset = clamp_offset(offset, max_offset);

  // The content, clipped to the viewport.
  {
    UiBuilder b;
    b.id = o.id.with("content");
    // Scrolling moves the content's top edge: a viewport at y = 100 with offset 250 starts the
    // content at -150. The bottom is infinite so that the content can take its full height, and
    // the clip hides what falls outside.
    b.max_rect = Rect({inner.min.x, inner.min.y - static_cast<float>(offset)},
                      {inner.max.x, std::numeric_limits<float>::infinity()});
    b.clip_rect = inner;
    b.info.kind = UiKind::ScrollArea;
    Ui content = ui.new_child(b);
    if (contents) contents(content, ScrollViewport{offset, offset + height, inner, offset});
    if (!content_height) {
      // Measured from the content's own shifted top, so the result does not depend on the offset.
      // Changes of half a point or less ask for no repaint, which keeps rounding noise from
      // causing endless passes.
      const double measured = std::max(0.0, static_cast<double>(content.min_rect().max.y - content.max_rect().min.y));
      if (std::abs(measured - state.measured_height) > 0.5) ctx.request_repaint();
      state.measured_height = measured;
    }
  }

  // The wheel over the viewport, when this layer is the one under the
  // pointer. Read after the content, so that an inner scroll area takes the
  // wheel first; the content shows the new offset in the next pass.
  const std::optional<Vec2> pointer = ctx.input().pointer_pos();
  const bool pointer_over = pointer && outer.contains(*pointer) && ui.clip_rect().contains(*pointer) &&
                            ctx.layer_id_at(*pointer) == ui.layer_id() && ctx.allows_interaction(ui.layer_id());
  if (pointer_over && max_offset > 0.0) {
    double steps = 0.0;
    for (const InputEvent& e : ctx.input().events()) {
      if (e.kind == InputEvent::Kind::Wheel) steps += e.dy;
    }
    if (steps != 0.0) {
      // Positive steps turn the wheel away from the user: toward the top.
      offset = clamp_offset(offset - steps * kWheelStepPoints, max_offset);
      ctx.request_repaint();
      // Vertical wheel events are taken out so that an enclosing area does not scroll as well.
      // Events without vertical movement stay, and so do all of them when this content fits its
      // viewport.
      ctx.input().remove_events([](const InputEvent& e) { return e.kind == InputEvent::Kind::Wheel && e.dy != 0.0f; });
    }
  }

  // The bar, over the content in the hit order.
  ScrollAreaOutput out;
  if (show_bar && height > 0.0f) {
    const Id bar_id = o.id.with("vscroll");
    out.scrollbar_id = bar_id;
    const float right = outer.max.x - bar_style.bar_outer_margin;
    const Rect bar({right - bar_style.bar_width, outer.min.y}, {right, outer.max.y});
    const Response r = ctx.interact(ui.clip_rect(), bar_id, bar, Sense::click_and_drag(), ui.layer_id(), ui.is_enabled());

    const double ratio = content_h > 0.0 ? static_cast<double>(height) / content_h : 1.0;
    // The handle covers the same share of the track as the viewport does of the content: height
    // 200 over 1000 gives 40. The minimum length is itself limited to the height, which keeps the
    // clamp's bounds in order.
    const float handle_len = std::clamp(static_cast<float>(height * std::min(ratio, 1.0)),
                                        std::min(bar_style.handle_min_length, height), height);
    const float travel = height - handle_len;
    auto handle_top = [&](double off) {
      return outer.min.y + (max_offset > 0.0 ? static_cast<float>(off / max_offset) * travel : 0.0f);
    };
    const bool held = r.is_pointer_button_down_on || r.dragged;
    if (held && pointer && max_offset > 0.0) {
      const float top = handle_top(offset);
      // Remembers where the handle was gripped so that it does not jump during the drag. A press
      // on the track outside the handle grips it by its middle, bringing it under the pointer.
      if (!state.grab) {
        state.grab = (pointer->y >= top && pointer->y <= top + handle_len) ? pointer->y - top : handle_len / 2.0f;
      }
      const float new_top = std::clamp(pointer->y - *state.grab, outer.min.y, outer.min.y + travel);
      // The inverse of handle_top: with a travel of 160 and a maximum offset of 800, a handle 80
      // below the top means offset 400.
      const double moved = travel > 0.0f ? static_cast<double>(new_top - outer.min.y) / travel * max_offset : 0.0;
      if (std::abs(moved - offset) > 1e-6) {
        offset = clamp_offset(moved, max_offset);
        ctx.request_repaint();
      }
    } else {
      state.grab.reset();
    }

    if (ui.is_rect_visible(bar)) {
      const bool hovered = r.hovered || held;
      const BarLook look = bar_look(*ui.style(), hovered, held);
      Rect track = bar;
      // An idle floating bar is drawn thin against its right edge, while the full width given to
      // interact above still reacts.
      if (bar_style.floating && !hovered) track.min.x = track.max.x - bar_style.floating_width;
      const uint8_t radius = static_cast<uint8_t>(std::clamp(track.width() / 2.0f, 0.0f, 255.0f));
      ui.painter().rect_filled(track, CornerRadius::same(radius), look.track);
      const float top = handle_top(offset);
      const Rect handle({track.min.x, top}, {track.max.x, top + handle_len});
      ui.painter().rect_filled(handle, CornerRadius::same(radius), look.handle);
    }
  }

  state.offset = offset;
  // The tolerance of half a point absorbs rounding. Content that fits also counts as being at the
  // end, so an area that sticks to it starts following once the content outgrows the viewport.
  state.stuck_to_end = offset + 0.5 >= max_offset;
  ctx.memory().insert_temp(o.id, state);
  // Claims the size of the viewport, not of the content, in the parent's layout.
  ui.allocate_space({width, height});

  out.offset = offset;
  out.content_height = content_h;
  out.inner_rect = inner;
  return out;
}

}  // namespace orvik
