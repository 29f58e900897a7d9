#pragma once
// The window's own title bar (the window is undecorated): the brand mark and
// product name, the menu bar, the session title centred on the window with a
// dot for unsaved changes, and the kit's window buttons. The empty parts of
// the bar move the window and a double-click on them maximises or restores
// it. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/host/geometry.h"

namespace orvik {
class Painter;
class Ui;
}  // namespace orvik

namespace quillon {

inline constexpr float kTitleBarHeight = 44.0f;

// Draws the bar across the top of `root`; true when the window's close button
// was clicked in this pass.
bool draw_title_bar(orvik::Ui& root, const WorkbenchView& view, UiState& draft, UiActions& actions);

// Paints the product's mark (a bus with a small descriptor tree on a rounded
// tile) into the square `rect`.
void paint_brand_mark(const orvik::Painter& painter, const orvik::Rect& rect, bool dark);

// Where the session title's label goes: its left edge and width, from the
// menu area [menu_left, menu_right], the expected menu width, the window's
// centre and the title's measured width. Nothing when the menu area is too
// narrow to show a title.
struct TitlePlacement {
  float left = 0.0f;
  float width = 0.0f;
};
std::optional<TitlePlacement> place_session_title(float menu_left, float menu_right, float menu_width,
                                                  float window_centre, float title_width, bool unsaved);

}  // namespace quillon
