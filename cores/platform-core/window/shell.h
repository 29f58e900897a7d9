#pragma once
// The GUI shell: one SDL2 window with an OpenGL 3 context running Dear ImGui.
// It owns the event loop and calls the application once per frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usb-core/result.h"

namespace quillon {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, straight alpha
};

struct NativeOptions {
  std::string app_id;                 // desktop application id / WM class
  std::string title;
  float inner_width = 1380.0f;        // logical points
  float inner_height = 860.0f;
  float min_inner_width = 960.0f;
  float min_inner_height = 620.0f;
  bool decorated = false;             // the workbench draws its own chrome
  std::optional<WindowIcon> icon;
};

// What the shell hands the application when the window exists.
struct ShellContext {
  void* sdl_window = nullptr;  // SDL_Window*
};

// The application the shell drives.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // One frame, between ImGui::NewFrame and ImGui::Render.
  virtual void update() = 0;
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(const ShellContext&)>;

// Opens the window and runs the event loop until the window closes.
Status run_shell(const std::string& app_name, const NativeOptions& options, AppCreator creator);

// Decodes a PNG held in memory into RGBA; nothing when it cannot be decoded.
std::optional<WindowIcon> decode_png_icon(const uint8_t* data, size_t size);

}  // namespace quillon
