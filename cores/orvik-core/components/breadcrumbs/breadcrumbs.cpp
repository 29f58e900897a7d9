/*
 * Draws a path of text crumbs from left to right in a child region and returns the index of the
 * crumb activated in this pass. Each crumb's text is laid out first, because its width sets the
 * space to allocate. The crumb is then reported as a widget, checked for activation and painted
 * last. An activation also goes through swallow_activation_keys, so widgets drawn later in the
 * pass do not act on the same key.
 */
#include "orvik-core/components/breadcrumbs/breadcrumbs.h"

#include "orvik-core/components/button/button.h"
#include "orvik-core/components/segmented_control/segmented_control.h"
#include "orvik-core/host/icon_bridge.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

std::optional<size_t> show_breadcrumbs(Ui& ui, const Breadcrumbs& crumbs) {
  const OrvikTheme theme = resolve_theme(ui);
  const FontId font{12.5f, kProportionalFamily};
  UiBuilder b;
  b.id = ui.id().with(crumbs.id_salt);
  b.layout = Layout::left_to_right(Align::Center);
  b.max_rect = ui.next_widget_rect({ui.available_width(), ui.spacing().interact_size.y});
  std::optional<size_t> result;
  ui.scope(b, [&](Ui& bar) {
    bar.set_min_height(bar.spacing().interact_size.y);
    bar.spacing_mut().item_spacing.x = 4.0f;
    // None works as the upper bound of the drawable icons, so no space is taken at or beyond it.
    if (crumbs.icon < IconId::None) {
      auto [rect, response] = bar.allocate_exact_size({15.0f, 15.0f}, Sense::hover());
      paint_icon(crumbs.icon, bar.painter(), rect, theme.text_muted);
      bar.add_space(2.0f);
    }
    const Color32 chevron_color = mix_colors(theme.text_muted, theme.border, 0.45f);
    const bool enabled = bar.is_enabled();
    for (size_t i = 0; i < crumbs.items.size(); ++i) {
      const bool last = i + 1 == crumbs.items.size();
      const std::string_view text = crumbs.items[i];
      const auto galley = layout_text_line(bar.ctx().fonts(), text, font);
      auto [rect, response] =
          bar.allocate_exact_size({galley->size.x + 10.0f, 22.0f}, last ? Sense::hover() : Sense::click_and_focus());

      WidgetInfo info;
      info.role = last ? WidgetRole::Label : WidgetRole::Button;
      info.enabled = !last && enabled;
      info.label = std::string(text);
      response.widget_info(std::move(info));

      // Activation is handled outside the visibility check below, so a crumb that is not painted
      // can still return its index.
      if (!last && enabled && response.clicked) {
        result = i;
        swallow_activation_keys(bar, response);
      }
      if (bar.is_rect_visible(rect)) {
        const bool lit = !last && enabled && response.hovered;
        if (lit) {
          bar.painter().rect_filled(rect, CornerRadius::same(5), theme.accent_soft);
          bar.ctx().set_cursor(quillon::CursorShape::PointingHand);
        }
        // The crumb is 10 wider than its text, so centring leaves 5 on each side.
        paint_text_line(bar.painter(), galley, rect.center() - galley->size / 2.0f,
                        last || lit ? theme.text : theme.text_muted);
        if (response.has_focus) {
          bar.painter().rect_stroke(rect, CornerRadius::same(5), Stroke(1.25f, theme.accent), StrokeKind::Inside);
        }
      }
      // Three items get two chevrons, a single item none.
      if (!last) {
        auto [chevron, chevron_response] = bar.allocate_exact_size({13.0f, 13.0f}, Sense::hover());
        paint_icon(IconId::ChevronRight, bar.painter(), chevron, chevron_color);
      }
    }
  });
  return result;
}

}  // namespace orvik
