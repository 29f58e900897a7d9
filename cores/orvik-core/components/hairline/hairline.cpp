/*
 * Draws the separator inside a region's layout and the window outline on a layer of its own, both
 * painted afresh by each call with nothing kept between frames.
 */
#include "orvik-core/components/hairline/hairline.h"

#include "orvik-core/theme/theme.h"

namespace orvik {

LayerId root_hairline_layer() { return {Order::Foreground, Id::from_text("morvane-root-hairline")}; }

Response paint_vertical_separator(Ui& ui) {
  const OrvikTheme theme = resolve_theme(ui);
  auto [rect, response] = ui.allocate_exact_size({13.0f, 18.0f}, Sense::hover());
  if (ui.is_rect_visible(rect)) {
    const float x = rect.center().x;
    // One point is left free at each end, so the 18-point box holds a 16-point line.
    ui.painter().line_segment({x, rect.top() + 1.0f}, {x, rect.bottom() - 1.0f}, Stroke(1.0f, theme.border));
  }
  return response;
}

void paint_root_hairline(Context& ctx) {
  const quillon::WindowFlags& window = ctx.window_flags();
  // A flag without a value counts as false, so the outline is drawn unless a state is known to
  // forbid it.
  if (window.maximized.value_or(false) || window.fullscreen.value_or(false)) return;
  ctx.layer_painter(root_hairline_layer())
      .rect_stroke(ctx.screen_rect().shrink(0.5f), CornerRadius::same(10), Stroke(1.0f, Color32::from_white_alpha(26)),
                   StrokeKind::Inside);
}

}  // namespace orvik
