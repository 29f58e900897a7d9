#pragma once
// The GUI shell: one SDL2 window with an OpenGL 3 context running Dear ImGui.
// It owns the event loop, runs each frame as one or more passes (a pass may be
// discarded and run again), sleeps until input arrives or a repaint is due,
// and carries out what the passes ask of the window.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform-core/window/window_port.h"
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
  // The window state (ImGui's and the UI layer's persisted memory) is kept in
  // this file between runs; empty means window_state_path(app name).
  bool persist_window_state = true;
  std::string window_state_file;
  float clear_color[4] = {0.106f, 0.110f, 0.122f, 1.0f};
  // Called after each frame is rendered, before it is shown, with the size of
  // the drawable in pixels and the number of frames drawn so far (this one
  // included); the OpenGL context is current. Used to take screenshots.
  std::function<void(int width, int height, uint64_t frame)> after_render;
};

// What the shell hands the application when the window exists.
struct ShellContext {
  void* sdl_window = nullptr;  // SDL_Window*
  WindowPort* port = nullptr;  // input, requests and repaint signal of the window
};

// The application the shell drives.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // One pass, between ImGui::NewFrame and the end of the ImGui frame. It may
  // run twice in one frame when the first pass asks to be discarded.
  virtual void update() = 0;
  // Before each frame, outside ImGui's frame: the one moment ImGui's font
  // atlas may change. True when the application rebuilt it; the shell then
  // uploads the font texture again.
  virtual bool update_font_atlas() { return false; }
  // The window is asked to close (by the window system or a close command).
  // False keeps it open; the application then sends the close command itself
  // once it can go (for example after the file it is writing is complete).
  virtual bool close_requested() { return true; }
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(const ShellContext&)>;

// Opens the window and runs the event loop until the window closes.
Status run_shell(const std::string& app_name, const NativeOptions& options, AppCreator creator);

// Decodes a PNG held in memory into RGBA; nothing when it cannot be decoded.
std::optional<WindowIcon> decode_png_icon(const uint8_t* data, size_t size);

// Writes RGBA pixels (rows top to bottom) as a PNG file.
Status write_png_file(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// The current OpenGL read buffer as RGBA, rows top to bottom.
std::vector<uint8_t> read_gl_pixels(int width, int height);

// Where a window opens and how small it may get: the default inner size
// shrunk to the screen's usable area when that is smaller (the minimum size
// shrinks with it), centred in that area. A screen of unknown size (width or
// height 0) leaves the defaults, centred by the window system.
struct WindowPlacement {
  bool centred_by_system = true;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};
struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
WindowPlacement place_window(const NativeOptions& options, ScreenArea usable);

// "$XDG_DATA_HOME/<name>/window-state.ini" (or ~/.local/share/...), the name
// lower-cased and reduced to letters, digits, '-', '_' and '.'. Empty when
// neither XDG_DATA_HOME nor HOME is set.
std::string window_state_path(const std::string& app_name);

}  // namespace quillon
