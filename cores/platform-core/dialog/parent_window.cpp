/*
 * Turns an SDL window into the parent handle for a portal dialog; any failure or a window system
 * other than X11 yields an empty string.
 */
#include "platform-core/dialog/parent_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform-core/dialog/portal_file_chooser.h"

namespace quillon {

std::string portal_parent_window(void* sdl_window) {
  if (sdl_window == nullptr) return {};
  SDL_SysWMinfo info;
  // SDL checks this version to know the struct's layout, so it must be set before the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdl_window), &info) != SDL_TRUE) return {};
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return x11_parent_window(static_cast<unsigned long>(info.info.x11.window));
#endif
  return {};
}

}  // namespace quillon
