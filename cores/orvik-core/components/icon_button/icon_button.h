#pragma once
// The icon button: a square (or, in the wide size, slightly oblong) button
// showing only an icon, with an optional status dot at the icon's top right
// corner and a hover tooltip that is also its accessible name. Follows the
// button's colours, hover and press rules and focus ring. GUI thread only.
#include <cstdint>
#include <string_view>

#include "orvik-core/components/button/button.h"

namespace orvik {

enum class IconButtonSize : uint8_t { Auto = 0, Small = 1, Medium = 2, Wide = 3, Large = 4 };

struct IconButton {
  std::string_view tooltip;  // empty: no tooltip
  IconId icon = IconId::None;
  StatusTone dot = StatusTone::None;
  ButtonVariant variant = ButtonVariant::Ghost;
  IconButtonSize size = IconButtonSize::Auto;
  bool selected = false;
};

struct IconButtonMetrics {
  Vec2 size;
  float icon_size;
  uint8_t corner_radius;
};

IconButtonMetrics icon_button_metrics(IconButtonSize size, bool comfortable);

// Lays out, reports and paints one icon button; the response carries the
// tooltip. Unlike the text button it leaves Enter and Space in the input.
Response show_icon_button(Ui& ui, const IconButton& button);
// The widget-entry form: forwards to show_icon_button.
Response add_icon_button(const IconButton& button, Ui& ui);
// Paints `button` into `rect` in the given state without interacting.
void paint_icon_button(Ui& ui, const Rect& rect, const IconButton& button, const ControlState& state);

}  // namespace orvik
