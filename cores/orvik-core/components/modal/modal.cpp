/*
 * Draws a centred dialog over a tinted backdrop and returns its rectangle and whether the user
 * asked to close it; acting on that answer is left to the caller. show_modal_over works out the
 * sizes, then paints backdrop, header, scrolled body and footer inside one area, and handles
 * Escape and backdrop clicks after the contents. Scroll offset, footer height, fade start and the
 * armed press live in the context's memory under ids derived from the options' id, so two dialogs
 * open together need different ids. Heights measured in one frame feed the next, hence the repaint
 * requests.
 */
#include "orvik-core/components/modal/modal.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orvik-core/components/icon_button/icon_button.h"
#include "orvik-core/components/window_chrome/window_chrome.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/host/scroll_area.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/fonts.h"

namespace orvik {
namespace {

// The two floors give way when the available room is smaller still, see compute_modal_size.
constexpr float kWidthFloor = 180.0f;
constexpr float kHeightFloor = 120.0f;
// Doubles as the guess for a footer that has not been measured yet.
constexpr float kMinFooterHeight = 64.0f;
// Size changes up to half a point are ignored, so tiny layout differences do not keep asking for
// repaints.
constexpr float kSettleThreshold = 0.5f;
constexpr uint8_t kWindowRadius = 12;

// A tenth of the size, held between 0 and the limit: 50 gives 5, while 800 gives the limit of 12
// or 8. NaN is replaced first and gives 0, and so does a negative size.
float inset(float size, float limit) {
  float m = size * 0.1f;
  if (std::isnan(m)) m = 0.0f;
  return std::min(std::max(m, 0.0f), limit);
}

// The tile's colour: accent text for neutral and accent (and anything past
// the last tone), else the tone's own.
Color32 tile_color(const OrvikTheme& theme, StatusTone tone) {
  switch (tone) {
    case StatusTone::Success: return theme.success;
    case StatusTone::Warning: return theme.warning;
    case StatusTone::Danger: return theme.danger;
    default: return theme.accent_text;
  }
}

void divider(Ui& ui, float width, Color32 color) {
  auto [d, r] = ui.allocate_exact_size({width, 1.0f}, Sense::hover());
  ui.painter().line_segment({d.min.x, d.center().y}, {d.max.x, d.center().y}, Stroke(1.0f, color));
}

// The header paints its texts as ready-made galleys, not through label widgets, so they are
// reported here by hand to appear among the frame's widgets.
void report_label(Ui& ui, Id id, std::string_view text, const Rect& rect) {
  WidgetInfo info;
  info.id = id;
  info.role = WidgetRole::Label;
  info.label = std::string(text);
  info.rect = rect;
  ui.ctx().report_widget(std::move(info));
}

// The body: a viewport at most `max_height` high over the body content,
// scrolled by the wheel while the pointer is over it. As tall as the content
// when that fits. Laid out before the viewport is sized, so the viewport
// follows the content in the same pass (the host's scroll area uses the
// previous pass's height, which a measure-first dialog cannot wait for).
void show_body_scroll(Ui& ui, Id id, float width, float max_height, const ModalBody& body) {
  Context& ctx = ui.ctx();
  float offset = ctx.memory().get_temp<float>(id).value_or(0.0f);
  const Vec2 top = ui.cursor();
  UiBuilder b;
  b.id = id.with("content");
  // The content starts above the viewport by the scroll offset and has no lower bound, so it takes
  // its natural height; the clip rectangle hides what falls outside the viewport.
  b.max_rect = Rect({top.x, top.y - offset}, {top.x + width, std::numeric_limits<float>::infinity()});
  b.clip_rect = Rect(top, {top.x + width, top.y + max_height});
  b.layout = Layout::top_down(Align::Min);
  Ui content = ui.new_child(b);
  if (body) body(content);
  const float content_height = std::max(content.min_rect().height(), 0.0f);
  const float view_height = std::min(content_height, max_height);
  // Only the visible height is taken from the parent's layout. Taking the content's full height
  // would push the footer down by the hidden part.
  auto [view, response] = ui.allocate_exact_size({width, view_height}, Sense::hover());

  const float max_offset = std::max(content_height - view_height, 0.0f);
  float next = offset;
  // Content that fits leaves the wheel alone, so the events stay in the input for other code.
  if (response.contains_pointer && max_offset > 0.0f) {
    // Read after the body, so a scroll region inside it takes the wheel first.
    float steps = 0.0f;
    for (const InputEvent& e : ctx.input().events()) {
      if (e.kind == InputEvent::Kind::Wheel) steps += e.dy;
    }
    if (steps != 0.0f) {
      // A positive step moves towards the start of the content. The vertical wheel events are then
      // removed, so nothing that runs later scrolls by them as well; purely horizontal ones stay.
      next -= steps * kWheelStepPoints;
      ctx.input().remove_events([](const InputEvent& e) { return e.kind == InputEvent::Kind::Wheel && e.dy != 0.0f; });
    }
  }
  // Also pulls the view back when the content has shrunk: with an offset of 200, content of 500
  // and a view of 400, the largest offset is 100, so 100 is stored.
  next = std::clamp(next, 0.0f, max_offset);
  // The content was already laid out with the old offset, so a new one can show only in the next
  // frame and needs a repaint.
  if (std::abs(next - offset) > 0.0f) {
    ctx.memory().insert_temp<float>(id, next);
    ctx.request_repaint();
  }
  if (max_offset > 0.0f && ui.is_rect_visible(view)) {
    // A thin bar in the right margin shows where the view is.
    const float handle = std::max(view_height * view_height / content_height, 12.0f);
    const float y = view.min.y + (view_height - handle) * (offset / max_offset);
    const Rect bar = Rect::from_min_size({view.max.x + 8.0f, y}, {3.0f, handle});
    ui.painter().rect_filled(bar, CornerRadius::same(2), ui.visuals().widgets.inactive.fg_stroke.color.gamma_multiply(0.5f));
  }
}

}  // namespace

// A content area of 800 × 600 gets margins of 12 and 8 and leaves 776 × 584. Each side of the
// result is at least 32 points, so for a tiny area it can reach past the area's edge: a width of
// 30 gives 3 to 35.
Rect compute_modal_bounds(const Rect& c) {
  const Vec2 m(inset(c.width(), 12.0f), inset(c.height(), 8.0f));
  const Vec2 min = c.min + m;
  const Vec2 max(std::max(c.max.x - m.x, min.x + 32.0f), std::max(c.max.y - m.y, min.y + 32.0f));
  return Rect(min, max);
}

Rect compute_modal_bounds(const Context& ctx) { return compute_modal_bounds(ctx.screen_rect()); }

// The preferred width is limited by the room and raised to the floor: with 776 available, 480
// stays 480 and 100 becomes 180, but with 150 available the width is 150. NaN as preference or as
// maximum height means no preference. Height follows the same pattern with its own floor.
ModalSize compute_modal_size(Vec2 available, float preferred_width, std::optional<float> max_height) {
  const float w = available.x, h = available.y;
  const float preferred = std::isnan(preferred_width) ? w : preferred_width;
  ModalSize s;
  s.width = std::max(std::min(w, preferred), std::min(w, kWidthFloor));
  float height = h;
  if (max_height) height = std::isnan(*max_height) ? h : std::min(h, *max_height);
  s.height = std::max(height, std::min(h, kHeightFloor));
  // 36 is the sum of the 18-point left and right margins of the body and footer sections; changing
  // those means changing this.
  s.content_width = std::max(s.width - 36.0f, 40.0f);
  return s;
}

// Adds the one-point divider above the section: 75 gives 76, while 48 gives the minimum of 64.
float modal_footer_height(float section_height) { return std::max(section_height + 1.0f, kMinFooterHeight); }

Shadow pick_modal_shadow(bool dark) {
  Shadow s;
  s.offset = Vec2(0.0f, dark ? 18.0f : 14.0f);
  s.blur = dark ? 44.0f : 36.0f;
  s.spread = 0.0f;
  s.color = Color32::from_black_alpha(dark ? 168 : 36);
  return s;
}

void paint_backdrop(const Context& ctx, const Rect& content, Ui& ui, uint8_t alpha) {
  ui.painter_at(content).rect_filled(content, CornerRadius::same(compute_window_corner_radius(ctx)),
                                     Color32::from_black_alpha(alpha));
}

Rect show_modal_header(const ModalOptions& o, Ui& ui, const OrvikTheme& theme, bool& closed, float width) {
  Frame section;
  // Left and right margins add up to the 32 points subtracted from the width below.
  section.inner_margin = Margin{18.0f, 14.0f, 14.0f, 12.0f};
  const auto r = section.show(ui, [&](Ui& s) {
    const float row_width = std::max(width - 32.0f, 40.0f);
    s.set_min_width(row_width);
    const float sx = s.spacing().item_spacing.x;
    const bool tile = o.header_tone != StatusTone::None;
    const float close_allowance = o.show_close ? 36.0f + sx : 0.0f;
    const float tile_allowance = tile ? 2.0f * sx + 38.0f : 0.0f;
    // The title wraps in what the close button and the tile leave over. At width 480 with a
    // spacing of 8, that is 480 - 32 - 44 - 54 = 350. The tile's allowance has to match the step
    // that x takes after the tile is painted.
    const float title_width = std::max(width - 32.0f - close_allowance - tile_allowance, 32.0f);

    const Painter& p = s.painter();
    auto title = p.layout(o.title, FontId{15.5f, kEmphasisFamily}, theme.text, TextWrap::wrap(title_width));
    std::shared_ptr<const Galley> subtitle;
    if (o.subtitle) subtitle = p.layout(*o.subtitle, FontId{12.0f, kProportionalFamily}, theme.text_muted,
                                        TextWrap::wrap(title_width));
    // Title and subtitle form one block that is centred in the row. Tile and close button set a
    // minimum row height, so a single short line does not make them overflow.
    const float block_height = title->size.y + (subtitle ? 2.0f + subtitle->size.y : 0.0f);
    const float row_height = std::max({block_height, tile ? 32.0f : 0.0f, o.show_close ? 34.0f : 0.0f});
    auto [row, row_response] = s.allocate_exact_size({row_width, row_height}, Sense::hover());
    const float cy = row.center().y;

    float x = row.min.x;
    if (tile) {
      const Color32 tone = tile_color(theme, o.header_tone);
      const Rect t = Rect::from_min_size({x, cy - 16.0f}, {32.0f, 32.0f});
      p.rect_filled(t, CornerRadius::same(8), mix_colors(theme.surface, tone, theme.dark ? 0.16f : 0.11f));
      paint_icon(o.header_icon, p, Rect::from_center_size(t.center(), {17.0f, 17.0f}), tone);
      x += 32.0f + sx + 6.0f + sx;
    }
    const Vec2 block(x, cy - block_height / 2.0f);
    p.galley(block, title, theme.text);
    report_label(s, o.id.with("title"), o.title, Rect::from_min_size(block, title->size));
    if (subtitle) {
      const Vec2 at = block + Vec2(0.0f, title->size.y + 2.0f);
      p.galley(at, subtitle, theme.text_muted);
      report_label(s, o.id.with("subtitle"), *o.subtitle, Rect::from_min_size(at, subtitle->size));
    }

    if (o.show_close) {
      UiBuilder b;
      // Pinned to the right end of the row and 34 points square, which is the box of the Large
      // icon button.
      b.max_rect = Rect({row.max.x - 34.0f, cy - 17.0f}, {row.max.x, cy + 17.0f});
      b.layout = Layout::right_to_left(Align::Min);
      b.id_salt = "close";
      s.scope(b, [&](Ui& c) {
        IconButton close;
        close.tooltip = o.close_label;
        close.icon = IconId::Close;
        close.variant = ButtonVariant::Ghost;
        close.size = IconButtonSize::Large;
        // Set but never cleared, so a close request from elsewhere is not lost.
        if (show_icon_button(c, close).clicked) closed = true;
      });
    }
  });
  return r.response.rect;
}

void show_modal_footer(Context& ctx, Ui& ui, Id footer_height_id, Color32 fill, Color32 divider_color,
                       const ModalFooter& footer, float width, float content_width, Vec2 item_spacing,
                       float previous_footer_height) {
  divider(ui, width, divider_color);
  Frame section;
  section.inner_margin = Margin{18.0f, 18.0f, 12.0f, 12.0f};
  section.fill = fill;
  section.corner_radius = CornerRadius{0, 0, kWindowRadius, kWindowRadius};
  const auto r = section.show(ui, [&](Ui& s) {
    // The window frame sets the vertical spacing to zero for its sections; the caller's original
    // spacing is put back for the footer's controls.
    s.spacing_mut().item_spacing = item_spacing;
    const Vec2 size(content_width, std::max(s.spacing().interact_size.y, 24.0f));
    UiBuilder b;
    b.max_rect = Rect::from_min_size(s.cursor(), size);
    b.min_size = size;
    b.layout = Layout::left_to_right(Align::Center);
    b.id_salt = "footer";
    s.scope(b, [&](Ui& row) {
      if (footer) footer(row);
    });
  });
  // The section's rectangle does not include the divider painted before it, which
  // modal_footer_height adds.
  const float measured = modal_footer_height(r.response.rect.height());
  const bool stored = ctx.memory().get_temp<float>(footer_height_id).has_value();
  // The body was already sized with the earlier value, so a first or clearly different measurement
  // is stored and takes effect in the next frame. When it settles within half a point, the
  // repaints stop.
  if (!stored || std::abs(measured - previous_footer_height) > kSettleThreshold) {
    ctx.memory().insert_temp<float>(footer_height_id, measured);
    ctx.request_repaint();
  }
}

// Decides whether the backdrop was clicked, by the backdrop's own click or by a press and a
// release that both fall outside the window. The press arms a flag kept in memory and the release
// consumes it, so a drag that starts in the window and ends on the backdrop does not close the
// dialog.
bool show_modal_scrim(Context& ctx, const Rect& content, Id id, const Response& backdrop, const Rect& window_rect) {
  const Id armed_id = id.with("scrim-armed");
  const InputState& in = ctx.input();
  const auto p = in.pointer_pos();
  bool outside = false, clear = true;
  if (p) {
    outside = content.contains(*p) && !window_rect.contains(*p);
    const LayerId at = ctx.layer_id_at(*p);
    // A press counts only if the topmost layer there is the dialog's own or a background or middle
    // one. A press on a popup that reaches over the backdrop therefore does not arm the flag.
    clear = at == backdrop.layer || at.order == Order::Background || at.order == Order::Middle;
  }
  if (in.primary_pressed()) ctx.memory().insert_temp<bool>(armed_id, clear && outside);
  if (backdrop.clicked) {
    if (!(p && window_rect.contains(*p))) {
      // Disarmed here because this path returns before the release below could do it.
      ctx.memory().insert_temp<bool>(armed_id, false);
      return true;
    }
  }
  if (in.primary_released()) {
    const bool armed = ctx.memory().get_temp<bool>(armed_id).value_or(false);
    ctx.memory().insert_temp<bool>(armed_id, false);
    return armed && outside;
  }
  return false;
}

ModalResult<void> show_modal_over(Context& ctx, const Rect& content, const ModalOptions& o, const ModalBody& body,
                                  const ModalFooter& footer, const std::optional<ThemeSnapshot>& region_theme) {
  const OrvikTheme theme = region_theme ? region_theme->theme : resolve_context_theme(ctx);
  const Rect bounds = compute_modal_bounds(content);
  const ModalSize size = compute_modal_size(bounds.size(), o.preferred_width, o.max_height);
  const uint8_t backdrop_alpha = theme.dark ? 156 : 88;
  // Read before the body runs, so a popup that closes itself on Escape during this pass still
  // counts as open, and the same key press does not close the dialog.
  const bool popup_open = ctx.any_popup_open();
  const bool has_footer = static_cast<bool>(footer);
  const Id footer_id = o.id.with("footer-height");
  const float footer_height =
      has_footer ? ctx.memory().get_temp<float>(footer_id).value_or(kMinFooterHeight) : 0.0f;

  const Id area_id = o.id.with("dialog");
  const LayerId layer{Order::Foreground, area_id};
  const auto previous = ctx.area_state(area_id);
  // Shown in the frame before this one: from the dialog's second frame on.
  const uint64_t frame_first_pass = ctx.pass_number() - static_cast<uint64_t>(std::max(ctx.pass_index(), 0));
  // Compares with the first pass of the current frame, as a frame may run several. In pass 12 with
  // index 1 the frame began at pass 11, so the dialog must last have been shown in pass 10.
  const bool shown_before = previous && previous->size && previous->last_shown_pass + 1 == frame_first_pass;

  // Registered before asking which layer is on top, so this dialog is part of the answer; with
  // several open, only the top one reacts to Escape.
  ctx.register_modal_layer(layer);
  const bool top = ctx.is_top_modal_layer(layer);

  // Fade-in from the first visible frame (not for measure-first dialogs).
  const Id fade_id = area_id.with("shown-at");
  const double now = ctx.input().time();

  AreaOptions a;
  a.id = area_id;
  a.order = Order::Foreground;
  a.anchor = std::make_pair(Align2::center_center(), Vec2());
  a.bounds = content;
  a.constrain = true;
  a.measure_when_new = true;
  a.kind = UiKind::Modal;
  if (region_theme) a.style = region_theme->style;

  bool closed = false;
  Response backdrop;
  Rect window_rect;
  const AreaResponse ar = show_area(ctx, a, [&](Ui& area) {
    if (region_theme) area.stack_info_mut() = with_region_theme(area.stack_info(), *region_theme);
    const bool sizing = area.is_sizing_pass();
    // A sizing pass forgets the fade's start, so the time spent measuring does not count towards
    // it. A measure-first dialog also asks for the pass to be discarded, and it skips the fade
    // afterwards.
    if (sizing) {
      ctx.memory().remove_temp<double>(fade_id);
      if (o.measure_first) ctx.request_discard(kMeasureDialogReason);
    } else if (!o.measure_first) {
      const auto start = ctx.memory().get_temp<double>(fade_id);
      // The start is set anew when the dialog was absent in the previous frame; otherwise a time
      // left from an earlier showing would make it appear at full opacity at once.
      if (!start || !shown_before) ctx.memory().insert_temp<double>(fade_id, now);
      const double t = now - ctx.memory().get_temp<double>(fade_id).value_or(now);
      // The lower limit keeps the division valid when the animation time is zero. Halfway through
      // the time the opacity is 0.5.
      const float anim = std::max(area.style()->animation_time, 1e-3f);
      const float opacity = static_cast<float>(std::clamp(t / anim, 0.0, 1.0));
      if (opacity < 1.0f) {
        area.multiply_opacity(opacity);
        ctx.request_repaint();
      }
    }
    // The backdrop senses the pointer only: it is never a keyboard stop.
    backdrop = area.interact(content, o.id.with("backdrop"), Sense::click_and_drag());
    // Presses on the window itself never count as presses on the backdrop.
    const Vec2 known = previous && previous->size ? *previous->size : Vec2();
    // The window's final size is not known until its contents are laid out, so the remembered one
    // is used, and an empty one for a new dialog. It is registered after the backdrop, which
    // covers the same place.
    area.interact(Rect::from_min_size(area.max_rect().min, known), o.id.with("window"), Sense::click_and_drag());

    paint_backdrop(ctx, content, area, backdrop_alpha);

    Frame window;
    window.fill = theme.surface_raised;
    window.stroke = Stroke(1.0f, theme.border);
    window.corner_radius = CornerRadius::same(kWindowRadius);
    window.shadow = pick_modal_shadow(theme.dark);
    const auto wr = window.show(area, [&](Ui& w) {
      w.set_width(size.width);
      const Vec2 spacing = w.spacing().item_spacing;
      // Without vertical spacing the dividers lie directly against the sections, and the height
      // sum below needs no extra gaps. The saved spacing goes back in for body and footer.
      w.spacing_mut().item_spacing.y = 0.0f;

      const Rect header = show_modal_header(o, w, theme, closed, size.width);
      // What remains for the body after the other parts, with 28 or 32 being the body section's
      // top and bottom margins, which must match those set below. For a height of 584, a header of
      // 60 and a footer of 64 this is 584 - 60 - 28 - 64 - 3 = 429.
      const float body_max = std::max(
          0.0f, size.height - header.height() - (has_footer ? 28.0f : 32.0f) - footer_height - 3.0f);
      divider(w, size.width, theme.border);

      Frame section;
      section.inner_margin = Margin{18.0f, 18.0f, 14.0f, has_footer ? 14.0f : 18.0f};
      section.show(w, [&](Ui& b) {
        b.spacing_mut().item_spacing = spacing;
        b.set_width(size.content_width);
        show_body_scroll(b, o.id.with("modal-body"), size.content_width, body_max, body);
      });

      if (has_footer) {
        show_modal_footer(ctx, w, footer_id, theme.surface, theme.border, footer, size.width, size.content_width,
                          spacing, footer_height);
      }
    });
    window_rect = wr.response.rect;
    // The footer's fill covers the window's outline along its edges.
    if (has_footer) area.painter().rect_stroke(window_rect, window.corner_radius, window.stroke);
  });
  // The whole content rectangle belongs to the dialog's layer, so the
  // backdrop is what lies under the pointer outside the window.
  if (!ar.sizing_pass) ctx.register_layer_rect(layer, content, true);

  // Comes after the area, so controls in the body get the first chance to take the key. While a
  // popup was open, or another dialog is on top, the press is left in the input.
  if (o.close_on_escape && top && !popup_open) {
    // One press of Escape without modifiers, taken so nothing else sees it.
    bool taken = false;
    ctx.input().remove_events([&](const InputEvent& e) {
      const bool match = !taken && e.kind == InputEvent::Kind::Key && e.pressed && e.key == Key::Escape &&
                         e.modifiers.is_none();
      taken = taken || match;
      return match;
    });
    closed = closed || taken;
  }
  if (shown_before) {
    const Vec2 remembered = *previous->size;
    if (std::abs(window_rect.width() - remembered.x) > kSettleThreshold ||
        std::abs(window_rect.height() - remembered.y) > kSettleThreshold) {
      // Centring and the window's press area rely on the remembered size, so a visible change
      // needs one more frame to line up.
      ctx.request_repaint();
    }
    // Skipped in the dialog's first frame, so the click that opened it cannot close it again
    // straight away.
    if (o.close_on_scrim && show_modal_scrim(ctx, content, o.id, backdrop, window_rect)) closed = true;
  }
  return {window_rect, closed};
}

}  // namespace orvik
