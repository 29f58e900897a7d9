#pragma once
// One row of a menu body: an optional icon or check mark, a label and an
// optional key-combination hint, 28 points high and as wide as the menu.
// The row registers itself for keyboard navigation and reports the width it
// wants to the enclosing menu; it performs no action and closes nothing.
// GUI thread only.
#include <optional>
#include <string>

#include "orvik-core/components/button/button.h"
#include "orvik-core/host/input.h"
#include "orvik-core/host/response.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

class Context;
class Ui;

inline constexpr float kMenuRowHeight = 28.0f;
inline constexpr float kMenuRowMinWidth = 200.0f;
// Room around the label and hint in a row's desired width.
inline constexpr float kMenuRowChrome = 64.0f;
inline constexpr float kMenuRowLabelInset = 30.0f;
inline constexpr float kMenuRowIconCenter = 15.0f;
inline constexpr float kMenuRowHintInset = 9.0f;

// Built by the caller every pass; nothing in it is kept.
struct MenuItem {
  std::string label;  // already translated
  std::optional<KeyboardShortcut> shortcut;  // shown as the hint, as on buttons
  bool enabled = true;
  bool checked = false;  // a check mark replaces the icon
  bool danger = false;   // label and icon in the danger colour
  bool warning = false;  // amber hover fill, orange label and icon
  IconId icon = IconId::None;
};

// Draws the row (inside a temporarily disabled region when the item is
// disabled) and returns its interaction result.
Response show_menu_item(Ui& region, const MenuItem& item);
// The row itself.
Response paint_menu_row(Ui& region, const MenuItem& item);

}  // namespace orvik
