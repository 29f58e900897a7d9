#pragma once
// The handle a desktop portal takes as a dialog's parent window, read from the
// SDL window. GUI thread only (SDL's window queries).
#include <string>

namespace quillon {

// "x11:<hex window id>" for a window on X11 (XWayland included); empty for
// no window or another window system, where the portal centres the dialog
// on its own.
std::string portal_parent_window(void* sdl_window);

}  // namespace quillon
