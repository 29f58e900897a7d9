/*
 * Draws a kit button, optionally reduced to its icon while staying named.
 */
#include "ui/compact_button.h"

#include <string>

namespace quillon {

orvik::Response show_button_or_icon(orvik::Ui& ui, orvik::Button button, bool icon_only) {
  // Kept before the label is cleared, since the name and hover text still need it.
  const std::string_view label = button.label;
  if (icon_only) button.label = {};
  orvik::Response r = orvik::show_button(ui, button);
  if (icon_only) {
    orvik::WidgetInfo info;
    info.role = orvik::WidgetRole::Button;
    info.label = std::string(label);
    info.selected = button.selected;
    r.widget_info(std::move(info));
    r.on_hover_text(label);
  }
  return r;
}

}  // namespace quillon
