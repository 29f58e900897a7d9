/*
 * Places widgets one after another inside a rectangle and turns each placed rectangle into a
 * response from the context. A placement computes the next rectangle from the cursor and the
 * layout, moves the cursor past it and grows the used area, and then the widget paints into it.
 * Nested regions follow the same path in two steps: new_child derives a region from the current
 * state, and finish_child later counts what it used. The parent's cursor stays put between the
 * two, so each child should be finished before anything else is added.
 */
#include "orvik-core/host/ui.h"

#include <cmath>

namespace orvik {

Ui::Ui(Context& ctx, Id id, LayerId layer, Rect max_rect, Rect clip_rect, UiStackInfo info, Layout layout,
       const Ui* parent)
    : ctx_(&ctx),
      id_(id),
      layer_(layer),
      parent_(parent),
      info_(std::move(info)),
      layout_(layout),
      max_rect_(max_rect),
      painter_(ctx, layer, clip_rect),
      style_(ctx.style()) {
  // The cursor starts at the edge the layout fills from, so a bottom-up region begins at max.y and
  // a right-to-left one at max.x.
  switch (layout_.main_dir) {
    case Direction::TopDown:
    case Direction::LeftToRight:
      cursor_ = max_rect_.min;
      break;
    case Direction::BottomUp:
      cursor_ = {max_rect_.min.x, max_rect_.max.y};
      break;
    case Direction::RightToLeft:
      cursor_ = {max_rect_.max.x, max_rect_.min.y};
      break;
  }
  // An unbounded region has no finite far edge to start from, so bottom-up and right-to-left
  // layouts fall back to the min corner there.
  if (!cursor_.is_finite()) cursor_ = max_rect_.min;
  min_rect_ = Rect(cursor_, cursor_);
}

// Walks outwards starting with this region itself, so a popup, menu or menu bar returns itself.
// The walk follows raw parent pointers, so enclosing regions must outlive this one and stay at the
// same address.
const Ui& Ui::menu_root() const {
  const Ui* u = this;
  while (true) {
    if (u->info_.kind == UiKind::Popup || u->info_.kind == UiKind::Menu || u->info_.kind == UiKind::MenuBar) return *u;
    if (u->parent_ == nullptr) return *u;
    u = u->parent_;
  }
}

void Ui::disable() {
  // The early return keeps the dimming from being applied twice: with a disabled_alpha of 0.5, a
  // second call would otherwise leave an opacity factor of 0.25.
  if (!enabled_) return;
  enabled_ = false;
  if (!sizing_pass_) painter_.multiply_opacity(style_->visuals.disabled_alpha);
}

Style& Ui::style_mut() {
  // The pointers differ when set_style or a parent supplied the current style, and then a fresh
  // copy is made so that edits here do not reach the other holders. Later calls edit that same
  // copy.
  if (!own_style_ || own_style_.get() != style_.get()) {
    own_style_ = std::make_shared<Style>(*style_);
    style_ = own_style_;
  }
  return *own_style_;
}

// What is left of max_rect_ beyond the cursor. Once the cursor has passed the far edge the result
// is empty, not inverted: with max.y 100 and the cursor at 120, a top-down region reports y from
// 120 to 120, a height of 0.
Rect Ui::available_rect() const {
  const Rect& m = max_rect_;
  switch (layout_.main_dir) {
    case Direction::TopDown: return Rect({m.min.x, cursor_.y}, {m.max.x, std::max(cursor_.y, m.max.y)});
    case Direction::BottomUp: return Rect({m.min.x, std::min(cursor_.y, m.min.y)}, {m.max.x, cursor_.y});
    case Direction::LeftToRight: return Rect({cursor_.x, m.min.y}, {std::max(cursor_.x, m.max.x), m.max.y});
    case Direction::RightToLeft: return Rect({std::min(cursor_.x, m.min.x), m.min.y}, {cursor_.x, m.max.y});
  }
  return m;
}

float Ui::cross_pos(float lo, float hi, float size, Align align) const {
  // With an unbounded span there is nothing to centre in or align to, and an item larger than the
  // span starts at its low edge, so that the overflow falls on the high side.
  if (!std::isfinite(lo) || !std::isfinite(hi) || size > hi - lo) return lo;
  switch (align) {
    case Align::Min: return lo;
    // For a span of 0 to 100 and a size of 40, Center gives 30 and Max gives 60.
    case Align::Center: return lo + (hi - lo - size) / 2.0f;
    case Align::Max: return hi - size;
  }
  return lo;
}

Rect Ui::next_widget_rect(Vec2 size) const {
  const Rect avail = available_rect();
  if (layout_.is_horizontal()) {
    // Justifying only enlarges an item, and only in a bounded region, since an infinite extent
    // would give an unusable rectangle.
    if (layout_.cross_justify && std::isfinite(avail.height())) size.y = std::max(size.y, avail.height());
    const float y = cross_pos(avail.min.y, avail.max.y, size.y, layout_.cross_align);
    // Right-to-left items end at the cursor: with the cursor at 200 and a width of 50, x is 150.
    const float x = layout_.main_dir == Direction::LeftToRight ? cursor_.x : cursor_.x - size.x;
    return Rect::from_min_size({x, y}, size);
  }
  if (layout_.cross_justify && std::isfinite(avail.width())) size.x = std::max(size.x, avail.width());
  const float x = cross_pos(avail.min.x, avail.max.x, size.x, layout_.cross_align);
  const float y = layout_.main_dir == Direction::TopDown ? cursor_.y : cursor_.y - size.y;
  return Rect::from_min_size({x, y}, size);
}

// The max and min keep the cursor from moving backwards when an item lies behind it, as a
// rectangle given to allocate_rect may. The gap moves the cursor but is not part of the used area:
// an item ending at 40 with a gap of 4 puts the cursor at 44 while min_rect_ reaches only 40.
void Ui::advance_after(const Rect& item) {
  const Vec2 gap = style_->spacing.item_spacing;
  switch (layout_.main_dir) {
    case Direction::TopDown: cursor_.y = std::max(cursor_.y, item.max.y + gap.y); break;
    case Direction::BottomUp: cursor_.y = std::min(cursor_.y, item.min.y - gap.y); break;
    case Direction::LeftToRight: cursor_.x = std::max(cursor_.x, item.max.x + gap.x); break;
    case Direction::RightToLeft: cursor_.x = std::min(cursor_.x, item.min.x - gap.x); break;
  }
  expand_to_include_rect(item);
}

void Ui::expand_to_include_rect(const Rect& r) {
  // An item with an unbounded side must not make the used area infinite, as the parent's layout is
  // advanced by that area.
  if (!r.is_finite()) return;
  min_rect_ = min_rect_.union_with(r);
}

void Ui::set_min_width(float w) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative widths.
  if (!(w > 0.0f) || !std::isfinite(w)) return;
  Rect r = min_rect_;
  // The used area grows away from the edge that items are aligned to, so what is already placed
  // keeps its anchor.
  if (layout_.main_dir == Direction::RightToLeft || (!layout_.is_horizontal() && layout_.cross_align == Align::Max)) {
    r.min.x = std::min(r.min.x, r.max.x - w);
  } else if (!layout_.is_horizontal() && layout_.cross_align == Align::Center && std::isfinite(max_rect_.width())) {
    const float c = max_rect_.center().x;
    r.min.x = std::min(r.min.x, c - w / 2.0f);
    r.max.x = std::max(r.max.x, c + w / 2.0f);
  } else {
    r.max.x = std::max(r.max.x, r.min.x + w);
  }
  min_rect_ = r;
  // The available area grows too, so it still contains the minimum just reserved.
  max_rect_ = max_rect_.union_with(r);
}

void Ui::set_max_width(float w) {
  if (std::isnan(w)) return;
  w = std::max(w, 0.0f);
  // Keeps the same anchor as set_min_width: the right edge, the centre or the left edge stays
  // fixed while the other side moves. Neither min_rect_ nor the cursor changes.
  if (layout_.main_dir == Direction::RightToLeft || (!layout_.is_horizontal() && layout_.cross_align == Align::Max)) {
    max_rect_.min.x = max_rect_.max.x - w;
  } else if (!layout_.is_horizontal() && layout_.cross_align == Align::Center && std::isfinite(max_rect_.width())) {
    const float c = max_rect_.center().x;
    max_rect_.min.x = c - w / 2.0f;
    max_rect_.max.x = c + w / 2.0f;
  } else {
    max_rect_.max.x = max_rect_.min.x + w;
  }
}

void Ui::set_min_height(float h) {
  if (!(h > 0.0f) || !std::isfinite(h)) return;
  Rect r = min_rect_;
  if (layout_.main_dir == Direction::BottomUp) r.min.y = std::min(r.min.y, r.max.y - h);
  else r.max.y = std::max(r.max.y, r.min.y + h);
  min_rect_ = r;
  max_rect_ = max_rect_.union_with(r);
}

void Ui::set_max_height(float h) {
  if (std::isnan(h)) return;
  h = std::max(h, 0.0f);
  if (layout_.main_dir == Direction::BottomUp) max_rect_.min.y = max_rect_.max.y - h;
  else max_rect_.max.y = max_rect_.min.y + h;
}

std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Sense sense) {
  // The rectangle must be taken before advance_after, which moves the cursor it is computed from.
  const Rect r = next_widget_rect(size);
  advance_after(r);
  const Id id = next_auto_id();
  ++auto_counter_;
  return {r, ctx_->interact(clip_rect(), id, r, sense, layer_, enabled_)};
}

Response Ui::allocate_rect(const Rect& rect, Sense sense) {
  advance_after(rect);
  const Id id = next_auto_id();
  ++auto_counter_;
  return ctx_->interact(clip_rect(), id, rect, sense, layer_, enabled_);
}

Rect Ui::allocate_space(Vec2 size) {
  const Rect r = next_widget_rect(size);
  advance_after(r);
  // Plain space uses up an automatic id as a widget would, so swapping one for the other leaves
  // the ids of later widgets unchanged.
  ++auto_counter_;
  return r;
}

void Ui::add_space(float amount) {
  if (!std::isfinite(amount)) return;
  switch (layout_.main_dir) {
    case Direction::TopDown: cursor_.y += amount; break;
    case Direction::BottomUp: cursor_.y -= amount; break;
    case Direction::LeftToRight: cursor_.x += amount; break;
    case Direction::RightToLeft: cursor_.x -= amount; break;
  }
  // Unlike the gap after an item, explicit space counts as used area. It takes no automatic id.
  min_rect_ = min_rect_.union_with(Rect(cursor_, cursor_));
}

Response Ui::interact(const Rect& rect, Id id, Sense sense) {
  return ctx_->interact(clip_rect(), id, rect, sense, layer_, enabled_);
}

Ui Ui::new_child(const UiBuilder& b) {
  Rect mr = b.max_rect.value_or(available_rect());
  // A fixed size takes precedence over both max_rect and max_size.
  if (b.fixed_size) {
    mr = next_widget_rect(*b.fixed_size);
  } else if (b.max_size) {
    const Vec2 size(std::min(mr.width(), b.max_size->x), std::min(mr.height(), b.max_size->y));
    // The limited rectangle keeps the corner the layout fills from: cutting 0 to 300 down to a
    // width of 100 gives 200 to 300 in a right-to-left region.
    if (layout_.main_dir == Direction::RightToLeft) mr.min.x = mr.max.x - size.x;
    else mr.max.x = mr.min.x + size.x;
    if (layout_.main_dir == Direction::BottomUp) mr.min.y = mr.max.y - size.y;
    else mr.max.y = mr.min.y + size.y;
  }
  Id cid;
  // An explicit or salted id leaves the counter alone, so adding such a child does not shift the
  // automatic ids of its siblings.
  if (b.id) {
    cid = *b.id;
  } else if (b.id_salt) {
    cid = id_.with(*b.id_salt);
  } else {
    cid = next_auto_id();
    ++auto_counter_;
  }
  Rect clip = clip_rect();
  if (b.clip_rect) clip = clip.intersect(*b.clip_rect);
  Ui c(*ctx_, cid, layer_, mr, clip, b.info, b.layout.value_or(layout_), this);
  c.style_ = b.style ? *b.style : style_;
  c.own_style_ = nullptr;
  // The copy also brings the parent's clip, so the child's own clip has to be set again after it.
  c.painter_ = painter_;  // opacity and visibility carry over
  c.painter_.set_clip_rect(clip);
  c.sizing_pass_ = sizing_pass_ || b.sizing_pass;
  c.enabled_ = enabled_;
  if (b.opacity < 1.0f) c.painter_.multiply_opacity(b.opacity);
  if (b.invisible || b.sizing_pass) c.painter_.set_invisible();
  // Set before disable(), which then returns early and leaves the opacity as it is.
  if (b.sizing_pass) c.enabled_ = false;
  if (b.disabled) c.disable();
  return c;
}

Response Ui::finish_child(const Ui& child, const UiBuilder& b) {
  Rect r = child.min_rect();
  // A fixed-size child takes up that size in the parent whatever its contents used, whereas other
  // children count by their used area.
  if (b.fixed_size) r = Rect::from_min_size(child.max_rect_.min, *b.fixed_size);
  if (b.min_size) r = r.union_with(Rect::from_min_size(r.min, *b.min_size));
  advance_after(r);
  return ctx_->interact(clip_rect(), child.id(), r, b.sense, layer_, child.enabled_);
}

Response Ui::label(std::string_view text) {
  return label_colored(text, style_->visuals.text_color(), std::nullopt);
}

Response Ui::label_colored(std::string_view text, Color32 color, std::optional<FontId> font) {
  const FontId f = font.value_or(style_->font(TextStyle::Body));
  // Text wraps in columns; in rows it stays on one line.
  const float width = available_width();
  // A width of zero also leaves the text on one line, as there is no room to wrap into.
  const bool wrap = !layout_.is_horizontal() && std::isfinite(width) && width > 0.0f;
  auto galley = ctx_->fonts().layout(text, f, color, wrap ? TextWrap::wrap(width) : TextWrap::none());
  auto [rect, response] = allocate_exact_size(galley->size, Sense::hover());
  // Only painting is skipped when the label is out of view; its space, id and widget info are
  // still produced, so layout and ids do not depend on the clip.
  if (is_rect_visible(rect)) painter_.galley(rect.min, galley, color);
  WidgetInfo info;
  info.role = WidgetRole::Label;
  info.label = std::string(text);
  info.enabled = enabled_;
  response.widget_info(std::move(info));
  return response;
}

void Ui::separator() {
  const Stroke stroke = style_->visuals.widgets.noninteractive.bg_stroke;
  const float gap = style_->spacing.item_spacing.y;
  // The line runs across the layout: vertical in a row, horizontal in a column. It takes the whole
  // available cross size and sits in the middle of a strip as thick as the vertical item spacing.
  if (layout_.is_horizontal()) {
    auto [rect, response] = allocate_exact_size({gap, available_height()}, Sense::hover());
    const float x = rect.center().x;
    painter_.line_segment({x, rect.min.y}, {x, rect.max.y}, stroke);
  } else {
    auto [rect, response] = allocate_exact_size({available_width(), gap}, Sense::hover());
    const float y = rect.center().y;
    painter_.line_segment({rect.min.x, y}, {rect.max.x, y}, stroke);
  }
}

Response Ui::button(std::string_view text, bool selected) {
  const FontId f = style_->font(TextStyle::Button);
  const Vec2 pad = style_->spacing.button_padding;
  auto galley = ctx_->fonts().layout(text, f, style_->visuals.text_color());
  // Padding is added on both sides, then the style's interactive size acts as a minimum: text 20
  // wide with padding 4 needs 28, and a minimum of 40 makes it 40.
  const Vec2 size(std::max(galley->size.x + 2.0f * pad.x, style_->spacing.interact_size.x),
                  std::max(galley->size.y + 2.0f * pad.y, style_->spacing.interact_size.y));
  auto [rect, response] = allocate_exact_size(size, Sense::click_and_focus());
  WidgetInfo info;
  info.role = WidgetRole::Button;
  info.label = std::string(text);
  info.enabled = enabled_;
  if (selected) info.selected = true;
  response.widget_info(std::move(info));
  if (is_rect_visible(rect)) {
    const WidgetsVisuals& w = style_->visuals.widgets;
    // The order sets the priority: disabled wins over pressed, and pressed over hovered or
    // focused.
    const WidgetVisuals& v = !enabled_ ? w.noninteractive
                             : response.is_pointer_button_down_on ? w.active
                             : (response.hovered || response.has_focus) ? w.hovered
                             : w.inactive;
    // The expansion affects only the painted frame, so neighbours do not move when the state
    // changes.
    const Rect r = rect.expand(v.expansion);
    const Color32 fill = selected ? style_->visuals.selection.bg_fill : v.weak_bg_fill;
    const Stroke stroke = selected ? style_->visuals.selection.stroke : v.bg_stroke;
    painter_.rect(r, v.corner_radius, fill, stroke, StrokeKind::Inside);
    const Color32 text_color = selected ? style_->visuals.selection.stroke.color : v.fg_stroke.color;
    painter_.galley(rect.center() - galley->size / 2.0f, galley, text_color);
  }
  return response;
}

Response Ui::add_imgui(Id id, Vec2 size, const std::function<void()>& widget) {
  const Rect r = next_widget_rect(size);
  advance_after(r);
  // The caller supplies the id, but the counter still advances, so the widget takes one automatic
  // slot like the others.
  ++auto_counter_;
  return ctx_->run_imgui_widget(clip_rect(), layer_, id, r, enabled_, painter_.opacity(), widget);
}

}  // namespace orvik
