/*
 * Draws and runs the title bar's three window controls, and tells the window system where the
 * window may be resized or moved. The controls are laid out by index in a fixed strip, interact
 * first and are painted from that same response; minimize and maximize go out as window commands,
 * while close is only reported back. Resize zones exist twice, as rectangles declared to the
 * window system and as the point test behind the cursor and the press handler, and the two must
 * agree. No state is kept between calls, so zones and controls have to be issued in each pass.
 */
#include "orvik-core/components/window_chrome/window_chrome.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "orvik-core/host/area.h"
#include "orvik-core/i18n/kit_catalog.h"

namespace orvik {
namespace {

// Centres fall at 6.5, 27.5 and 48.5 from the strip's left; the last circle ends at 48.5 + 6.5 =
// 55, the width of kWindowControlStrip. Change these together.
constexpr float kPitch = 21.0f;
constexpr float kFirstCentre = 6.5f;
constexpr float kCircleRadius = 6.5f;
constexpr float kFocusRingRadius = 5.5f;
// A 20 by 26 target. At a pitch of 21 neighbours stay 1 point apart, so no point belongs to two
// controls.
constexpr Vec2 kHitHalf{10.0f, 13.0f};
constexpr float kCornerZone = 12.0f;
constexpr float kEdgeZone = 7.0f;
constexpr Color32 kGlyph = Color32::from_black_alpha(145);

// Rounds half up and clamps before the cast, since converting an out-of-range float to uint8_t is
// undefined. Example: 0x57 is 87, 87 × 0.8 = 69.6, which gives 70 (0x46).
uint8_t scale_channel(uint8_t c, float f) {
  return static_cast<uint8_t>(std::clamp(std::floor(static_cast<float>(c) * f + 0.5f), 0.0f, 255.0f));
}

void paint_glyph(const Painter& p, WindowControl control, Vec2 c, bool maximized) {
  switch (control) {
    case WindowControl::Minimize:
      p.line_segment(c + Vec2(-2.65f, 0.0f), c + Vec2(2.65f, 0.0f), Stroke(1.2f, kGlyph));
      break;
    case WindowControl::Maximize: {
      // Two arrow heads, out to the corners (maximise) or in to the centre (restore).
      const std::array<Vec2, 6> out{Vec2(-2.45f, -0.55f), Vec2(-2.45f, -2.45f), Vec2(-0.55f, -2.45f),
                                    Vec2(2.45f, 0.55f),   Vec2(2.45f, 2.45f),   Vec2(0.55f, 2.45f)};
      const std::array<Vec2, 6> in{Vec2(-0.55f, -2.45f), Vec2(-0.55f, -0.55f), Vec2(-2.45f, -0.55f),
                                   Vec2(0.55f, 2.45f),   Vec2(0.55f, 0.55f),   Vec2(2.45f, 0.55f)};
      // Points 0 to 2 form one head and 3 to 5 the other, its mirror image through the centre; the
      // middle point of each triple is the tip.
      const auto& pts = maximized ? in : out;
      p.path({c + pts[0], c + pts[1], c + pts[2]}, true, kGlyph, Stroke());
      p.path({c + pts[3], c + pts[4], c + pts[5]}, true, kGlyph, Stroke());
      break;
    }
    case WindowControl::Close:
      p.line_segment(c + Vec2(-2.25f, -2.25f), c + Vec2(2.25f, 2.25f), Stroke(1.1f, kGlyph));
      p.line_segment(c + Vec2(-2.25f, 2.25f), c + Vec2(2.25f, -2.25f), Stroke(1.1f, kGlyph));
      break;
  }
}

}  // namespace

// The focus of the window, not of the control, picks the colour; all three share one grey in an
// unfocused window.
Color32 window_control_fill(WindowControl control, bool window_focused, bool pressed) {
  Color32 c = Color32::from_rgb(0x55, 0x55, 0x5C);
  if (window_focused) {
    switch (control) {
      case WindowControl::Close: c = Color32::from_rgb(0xFF, 0x5F, 0x57); break;
      case WindowControl::Minimize: c = Color32::from_rgb(0xFE, 0xBC, 0x2E); break;
      case WindowControl::Maximize: c = Color32::from_rgb(0x28, 0xC8, 0x40); break;
    }
  }
  // Alpha 204 is 0.8 × 255, so scaling the channels by the same 0.8 keeps the colour validly
  // premultiplied: the plain fill at 80 % opacity.
  if (pressed) c = Color32::from_rgba_premultiplied(scale_channel(c.r, 0.8f), scale_channel(c.g, 0.8f),
                                                    scale_channel(c.b, 0.8f), 204);
  return c;
}

Vec2 window_control_centre(const Rect& strip, int index) {
  return {strip.min.x + kPitch * static_cast<float>(index) + kFirstCentre, strip.center().y};
}

// Slot order differs from the enum's values, so an index must pass through here and not be cast.
// Any index other than 0 or 1 gives Close.
WindowControl window_control_at(int index) {
  return index == 0 ? WindowControl::Minimize : index == 1 ? WindowControl::Maximize : WindowControl::Close;
}

// Later shapes cover earlier ones: fill, thin border, focus ring, then the glyph on top. The focus
// ring's radius is 1 point smaller, which keeps it inside the border.
void paint_window_control(const Painter& p, WindowControl control, Vec2 c, const WindowControlColors& colors,
                          bool maximized, bool window_focused, const WindowControlLook& look) {
  p.circle_filled(c, kCircleRadius, window_control_fill(control, window_focused, look.pressed));
  p.circle_stroke(c, kCircleRadius, Stroke(0.75f, Color32::from_black_alpha(window_focused ? 36 : 24)));
  if (look.focused) p.circle_stroke(c, kFocusRingRadius, Stroke(1.5f, colors.selection_fill));
  if (look.glyph) paint_glyph(p, control, c, maximized);
}

bool show_window_controls(Ui& ui, const WindowControlColors& colors, bool maximized, bool window_focused,
                          const WindowControlLabels& labels) {
  const auto [strip, strip_response] = ui.allocate_exact_size(kWindowControlStrip, Sense::hover());
  // Each id is derived from the control's enum value, not its slot, so focus and press state would
  // follow a control if the order changed.
  const Id base = Id::from_text("morvane-window-control");
  bool close = false;
  for (int i = 0; i < 3; ++i) {
    const WindowControl control = window_control_at(i);
    const std::string_view text = control == WindowControl::Minimize ? labels.minimize
                                  : control == WindowControl::Maximize ? (maximized ? labels.restore : labels.maximize)
                                                                       : labels.close;
    const Vec2 c = window_control_centre(strip, i);
    // Reaches past the strip: the first target starts 3.5 points to its left and the last ends 3.5
    // to its right. That is why the glyph test below asks for the control's own hover as well.
    const Rect hit(c - kHitHalf, c + kHitHalf);
    Response r = ui.interact(hit, base.with(static_cast<uint64_t>(control)), Sense::click_and_focus());

    // Given even when the control is scrolled or clipped out of view, because only the painting
    // depends on visibility.
    WidgetInfo info;
    info.role = WidgetRole::Button;
    info.enabled = true;
    info.label = std::string(text);
    r.widget_info(std::move(info));

    if (ui.is_rect_visible(hit)) {
      WindowControlLook look;
      look.pressed = r.is_pointer_button_down_on;
      look.focused = r.has_focus;
      // All three glyphs appear together as soon as the pointer enters the strip.
      look.glyph = strip_response.hovered || r.hovered || r.has_focus;
      paint_window_control(ui.painter(), control, c, colors, maximized, window_focused, look);
    }

    if (r.clicked) {
      switch (control) {
        case WindowControl::Close: close = true; break;
        case WindowControl::Minimize: ui.ctx().send_window_command(quillon::WindowCommand::minimize(true)); break;
        case WindowControl::Maximize:
          // Asks for the opposite of the state passed in and changes nothing here; the glyph and
          // label turn over once the caller passes the new state.
          ui.ctx().send_window_command(quillon::WindowCommand::set_maximized(!maximized));
          break;
      }
    }
    r.on_hover_text(text);
  }
  return close;
}

WindowControlLabels label_window_control(Language language) {
  const Catalog catalog = kit_catalog_in(language);
  // Positional, so the order must follow the fields of WindowControlLabels: close, minimize,
  // maximize, restore.
  return {translate(catalog, "window.close"), translate(catalog, "window.minimize"),
          translate(catalog, "window.maximize"), translate(catalog, "window.restore")};
}

WindowControlColors read_window_control_colors(const Context& ctx) { return window_control_colors(ctx.style()->visuals); }

WindowControlColors window_control_colors(const Visuals& v) {
  // Positional as well; swapping two entries would still compile, as all five are colours.
  return {v.panel_fill, v.text_color(), v.weak_text(), v.selection.bg_fill, v.widgets.noninteractive.bg_stroke.color};
}

WindowState read_window_state(const Context& ctx) {
  const quillon::WindowFlags& f = ctx.window_flags();
  return {f.maximized.value_or(false), f.fullscreen.value_or(false)};
}

uint8_t compute_window_corner_radius(const Context& ctx) {
  const WindowState s = read_window_state(ctx);
  // kWindowCornerRadius is 0, so both branches currently give 0; the test matters only if that
  // constant becomes non-zero.
  return s.maximized || s.fullscreen ? 0 : static_cast<uint8_t>(kWindowCornerRadius);
}

std::optional<ResizeZone> window_resize_zone(const Rect& r, Vec2 p) {
  // An infinite coordinate would otherwise satisfy one of the comparisons below and report an
  // edge.
  if (!p.is_finite()) return std::nullopt;
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  // Corners are tried first because they overlap the edge bands. A point in the corner column but
  // between the corners falls through to the edge tests: in an 800 by 600 window (10, 300) passes
  // x <= 12, then fails x <= 7 and has no zone.
  if (p.x <= x0 + kCornerZone) {
    if (p.y <= y0 + kCornerZone) return ResizeZone{ResizeDirection::NorthWest, CursorShape::ResizeNwSe};
    if (p.y >= y1 - kCornerZone) return ResizeZone{ResizeDirection::SouthWest, CursorShape::ResizeNeSw};
  } else if (p.x >= x1 - kCornerZone) {
    if (p.y <= y0 + kCornerZone) return ResizeZone{ResizeDirection::NorthEast, CursorShape::ResizeNeSw};
    if (p.y >= y1 - kCornerZone) return ResizeZone{ResizeDirection::SouthEast, CursorShape::ResizeNwSe};
  }
  // There is no outer limit, so a point beyond an edge still counts as that edge. West and east
  // come before north and south.
  if (p.x <= x0 + kEdgeZone) return ResizeZone{ResizeDirection::West, CursorShape::ResizeHorizontal};
  if (p.x >= x1 - kEdgeZone) return ResizeZone{ResizeDirection::East, CursorShape::ResizeHorizontal};
  if (p.y <= y0 + kEdgeZone) return ResizeZone{ResizeDirection::North, CursorShape::ResizeVertical};
  if (p.y >= y1 - kEdgeZone) return ResizeZone{ResizeDirection::South, CursorShape::ResizeVertical};
  return std::nullopt;
}

void hit_test_window_edges(Context& ctx, const std::function<void(ResizeDirection)>& handler) {
  const WindowState state = read_window_state(ctx);
  // Returns before anything is declared, so such a window offers the window system no resize zones
  // either.
  if (state.maximized || state.fullscreen) return;
  const Rect r = ctx.screen_rect();
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  // The window system starts a resize from the press itself through these
  // zones; later zones win, so the corners go last. The zones are half-open
  // on their far side, hence the extra point on the near bands.
  const float c = kCornerZone + 1.0f, e = kEdgeZone + 1.0f;
  // In an 800-point-wide window this covers x from 0 up to but not including 8, so 7 is inside as
  // in window_resize_zone; the east band starts at 793.
  ctx.add_window_resize_area(Rect({x0, y0}, {x0 + e, y1}), ResizeDirection::West);
  ctx.add_window_resize_area(Rect({x1 - kEdgeZone, y0}, {x1 + 1.0f, y1}), ResizeDirection::East);
  ctx.add_window_resize_area(Rect({x0 + e, y0}, {x1 - kEdgeZone, y0 + e}), ResizeDirection::North);
  ctx.add_window_resize_area(Rect({x0 + e, y1 - kEdgeZone}, {x1 - kEdgeZone, y1 + 1.0f}), ResizeDirection::South);
  ctx.add_window_resize_area(Rect({x0, y0}, {x0 + c, y0 + c}), ResizeDirection::NorthWest);
  ctx.add_window_resize_area(Rect({x0, y1 - kCornerZone}, {x0 + c, y1 + 1.0f}), ResizeDirection::SouthWest);
  // The max keeps the right corners off the left ones in a narrow window. At a width of 20 they
  // would start at 8, but the left corners reach 13, so they start at 13; window_resize_zone
  // favours the left in the same way.
  ctx.add_window_resize_area(Rect({std::max(x1 - kCornerZone, x0 + c), y0}, {x1 + 1.0f, y0 + c}),
                             ResizeDirection::NorthEast);
  ctx.add_window_resize_area(Rect({std::max(x1 - kCornerZone, x0 + c), y1 - kCornerZone}, {x1 + 1.0f, y1 + 1.0f}),
                             ResizeDirection::SouthEast);

  // From here on only the kit's side is handled: the cursor and the widget under the pointer. The
  // zones above are declared even with no pointer present.
  const auto pointer = ctx.input().pointer_pos();
  if (!pointer) return;
  const auto zone = window_resize_zone(r, *pointer);
  if (!zone) return;
  ctx.set_cursor(zone->cursor);
  if (ctx.input().primary_pressed()) {
    // The press belongs to the window system, not to a widget under it.
    ctx.stop_dragging();
    if (handler) handler(zone->direction);
  }
}

void start_window_drag(Context& ctx, const Rect& drag_area) {
  // Declared whether or not the pointer is there, since the window system consults the area when a
  // press arrives.
  ctx.add_window_drag_area(drag_area);
  const auto pointer = ctx.input().pointer_pos();
  if (ctx.input().primary_pressed() && pointer && drag_area.contains(*pointer)) ctx.stop_dragging();
}

float measure_text_row_width(const Ui& ui, std::span<const std::string_view> texts) {
  const auto& styles = ui.style()->text_styles;
  const auto it = styles.find(TextStyle::Button);
  // A style without a Button entry falls back to a 14-point font instead of failing.
  const FontId font = it != styles.end() ? it->second : FontId{14.0f, "proportional"};
  std::vector<float> widths;
  widths.reserve(texts.size());
  for (std::string_view t : texts) widths.push_back(ui.painter().fonts().text_width(t, font));
  return text_row_width(widths);
}

float text_row_width(std::span<const float> widths) {
  // Needed because n - 1 would be negative for an empty row and give a width of -1.
  if (widths.empty()) return 0.0f;
  float sum = 0.0f;
  for (float w : widths) sum += w;
  const float n = static_cast<float>(widths.size());
  // Widths 30, 40 and 50 give 120 + 14 × 3 + 2 = 164.
  return sum + 14.0f * n + (n - 1.0f);
}

}  // namespace orvik
