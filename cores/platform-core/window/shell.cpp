/*
 * Drives a window from SDL event to finished frame. SDL events are translated into a queue, a
 * batch of that queue becomes the input of a frame, and the output of the kept pass is then
 * applied to the window, cursor, clipboard and text input. The hit zones of that output stay
 * behind for the SDL callback that decides whether a press moves or resizes the window. Setup and
 * teardown order matters: the application is created before the saved state is loaded, and it is
 * still alive when that state is written for the last time. The helpers cover cursors, clipboard,
 * state file, placement and pixel readback.
 */
#include "platform-core/window/shell.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "platform-core/files/atomic_output.h"
#include "platform-core/window/desktop_theme.h"
#include "platform-core/window/frame_runner.h"
#include "platform-core/window/imgui_input.h"
#include "platform-core/window/sdl_events.h"

namespace quillon {

namespace {

// Ties SDL_Quit to scope. run_shell declares it before its other SDL users, so it is destroyed
// after them, and a failed init is not followed by a quit.
struct SdlSession {
  bool ok = false;
  SdlSession() { ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0; }
  ~SdlSession() {
    if (ok) SDL_Quit();
  }
};

// Frames drawn so far; QUILLON_FRAME_REPORT names a file that receives the count
// (used by the window smoke test to see that the shell really draws).
void report_frames(uint64_t frames) {
  // Opening with "w" truncates the file, so it holds just the latest count. An unset or empty
  // variable turns reporting off.
  const char* path = std::getenv("QUILLON_FRAME_REPORT");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(frames));
    std::fclose(f);
  }
}

// Where a primary press hands over to the window system, as declared by the
// last kept pass. SDL asks at the moment of the press.
struct HitTestState {
  std::vector<WindowHitZone> zones;
  // A second press on a move zone shortly after the first is given to the
  // application instead, so that double-clicking a title bar still works.
  Uint32 last_move_press = 0;
  int last_x = 0;
  int last_y = 0;
  // True after a press was given to the window system as a drag, which makes the next press a
  // candidate for a double click.
  bool have_last = false;
  // Set by hit_test when it recognises a double click and cleared by the event handler once it has
  // replayed the first click.
  bool hand_back = false;
  int hand_back_x = 0;
  int hand_back_y = 0;
};

// Two presses count as a double click when they are at most this far apart in time and at most
// kDoubleClickSlop apart on each axis.
constexpr Uint32 kDoubleClickMs = 400;
constexpr int64_t kIdleWakeMs = 1000;
constexpr int kDoubleClickSlop = 6;

SDL_HitTestResult resize_result(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::North: return SDL_HITTEST_RESIZE_TOP;
    case ResizeDirection::South: return SDL_HITTEST_RESIZE_BOTTOM;
    case ResizeDirection::East: return SDL_HITTEST_RESIZE_RIGHT;
    case ResizeDirection::West: return SDL_HITTEST_RESIZE_LEFT;
    case ResizeDirection::NorthEast: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case ResizeDirection::SouthEast: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case ResizeDirection::NorthWest: return SDL_HITTEST_RESIZE_TOPLEFT;
    case ResizeDirection::SouthWest: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  }
  return SDL_HITTEST_NORMAL;
}

// Walks the zones backwards because the last declared one wins where they overlap. A resize zone
// answers at once; a move zone first checks for a double click. Outside every zone the press is
// ordinary application input.
SDL_HitTestResult SDLCALL hit_test(SDL_Window*, const SDL_Point* area, void* data) {
  auto* state = static_cast<HitTestState*>(data);
  const float x = static_cast<float>(area->x);
  const float y = static_cast<float>(area->y);
  for (auto it = state->zones.rbegin(); it != state->zones.rend(); ++it) {
    if (!it->contains(x, y)) continue;
    if (it->kind == WindowHitZone::Kind::Resize) return resize_result(it->direction);
    const Uint32 now = SDL_GetTicks();
    // Unsigned subtraction keeps the interval right when the tick counter wraps.
    if (state->have_last && now - state->last_move_press <= kDoubleClickMs &&
        std::abs(area->x - state->last_x) <= kDoubleClickSlop && std::abs(area->y - state->last_y) <= kDoubleClickSlop) {
      // Forgetting the pair makes a third press start over: presses on one spot at 0, 300 and 500
      // ms give a drag, a hand-back and a drag again.
      state->have_last = false;
      state->hand_back = true;
      state->hand_back_x = area->x;
      state->hand_back_y = area->y;
      return SDL_HITTEST_NORMAL;
    }
    state->have_last = true;
    state->last_move_press = now;
    state->last_x = area->x;
    state->last_y = area->y;
    return SDL_HITTEST_DRAGGABLE;
  }
  return SDL_HITTEST_NORMAL;
}

// An explicit shape from the UI layer overrides ImGui; ImGui's own choice counts only while the
// shape is Default. Values without a case become the arrow.
SDL_SystemCursor system_cursor_for(CursorShape shape, int imgui_cursor) {
  if (shape == CursorShape::Default) {
    // ImGui's own widgets (text editors) ask for their cursor through it.
    switch (imgui_cursor) {
      case ImGuiMouseCursor_TextInput: return SDL_SYSTEM_CURSOR_IBEAM;
      case ImGuiMouseCursor_ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
      case ImGuiMouseCursor_ResizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
      case ImGuiMouseCursor_ResizeEW: return SDL_SYSTEM_CURSOR_SIZEWE;
      case ImGuiMouseCursor_ResizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
      case ImGuiMouseCursor_ResizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
      case ImGuiMouseCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
      case ImGuiMouseCursor_NotAllowed: return SDL_SYSTEM_CURSOR_NO;
      default: return SDL_SYSTEM_CURSOR_ARROW;
    }
  }
  switch (shape) {
    case CursorShape::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorShape::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorShape::ResizeNeSw: return SDL_SYSTEM_CURSOR_SIZENESW;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// Creates each system cursor at its first use and keeps it until destruction, so switching back
// and forth allocates nothing. The destructor calls SDL, so the object must go before SDL shuts
// down.
class Cursors {
 public:
  ~Cursors() {
    for (SDL_Cursor* c : cursors_)
      if (c != nullptr) SDL_FreeCursor(c);
  }
  void apply(CursorShape shape, int imgui_cursor) {
    const bool hidden = shape == CursorShape::Hidden;
    if (hidden != hidden_) {
      SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
      hidden_ = hidden;
    }
    // current_ is left alone while hidden, so showing the same shape again needs only
    // SDL_ShowCursor.
    if (hidden) return;
    const SDL_SystemCursor id = system_cursor_for(shape, imgui_cursor);
    if (id == current_) return;
    SDL_Cursor*& c = cursors_[static_cast<size_t>(id)];
    if (c == nullptr) c = SDL_CreateSystemCursor(id);
    if (c != nullptr) SDL_SetCursor(c);
    current_ = id;
  }

 private:
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors_{};
  SDL_SystemCursor current_ = SDL_SYSTEM_CURSOR_ARROW;
  bool hidden_ = false;
};

bool is_web_url(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// Owns the text behind the pointer given to ImGui; it has to outlive the ImGui context that refers
// to it.
struct ClipboardBuffer {
  std::string text;
};

// ImGui expects a plain pointer and does not free it. The SDL copy is therefore moved into the
// buffer and released here; the returned pointer holds until the next call.
const char* get_clipboard_for_imgui(void* user_data) {
  auto* buffer = static_cast<ClipboardBuffer*>(user_data);
  char* text = SDL_GetClipboardText();
  buffer->text = text != nullptr ? text : "";
  SDL_free(text);
  return buffer->text.c_str();
}

void set_clipboard_for_imgui(void*, const char* text) { SDL_SetClipboardText(text); }

// Without a path or a readable file nothing is loaded and ImGui keeps its current settings.
void load_window_state(const std::string& path) {
  if (path.empty()) return;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  std::string data;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  ImGui::LoadIniSettingsFromMemory(data.data(), data.size());
}

// A failure to save is not worth interrupting the user for: the state is
// only a convenience and is tried again at the next save.
void save_window_state(const std::string& path) {
  // Cleared before any early return. ImGui does not reset this flag itself, so leaving it set
  // would trigger a save after every frame, even with no path configured.
  ImGui::GetIO().WantSaveIniSettings = false;
  if (path.empty()) return;
  size_t size = 0;
  const char* data = ImGui::SaveIniSettingsToMemory(&size);
  std::error_code ec;
  // The error_code overload does not throw; if the directory is still unusable, creating the
  // output below is what ends the save.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  auto out = create_output_temp(path, true);
  if (!out) return;
  // Returning here skips persist_output, so a partial write is not persisted.
  if (!out->write_all(data, size)) return;
  (void)persist_output(std::move(*out));
}

}  // namespace

// Reads four bytes per pixel, then turns the image over in place. A width or height of zero or
// less yields an empty vector.
std::vector<uint8_t> read_gl_pixels(int width, int height) {
  std::vector<uint8_t> rgba;
  if (width <= 0 || height <= 0) return rgba;
  rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // OpenGL counts rows from the bottom.
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> row(stride);
  // Swaps rows from the outside in; with height 5, rows 0 and 4 and rows 1 and 3 trade places and
  // row 2 stays.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = rgba.data() + static_cast<size_t>(y) * stride;
    uint8_t* b = rgba.data() + static_cast<size_t>(height - 1 - y) * stride;
    std::copy(a, a + stride, row.data());
    std::copy(b, b + stride, a);
    std::copy(row.data(), row.data() + stride, b);
  }
  return rgba;
}

std::string window_state_path(const std::string& app_name) {
  std::string dir;
  // Relative values are ignored, since they would make the location depend on the working
  // directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    dir = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  std::string name;
  for (char c : app_name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Other characters are dropped, not replaced: "My App 2" becomes "myapp2". Slashes go too, so
    // the name stays a single path component.
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.') name += static_cast<char>(std::tolower(u));
  }
  // "." and ".." pass the filter but would name the data directory itself or its parent.
  if (name.empty() || name == "." || name == "..") name = "app";
  return dir + "/" + name + "/window-state.ini";
}

// On a 1920 by 1080 area at the origin, the default 1380 by 860 window lands at x = 270, y = 110.
// On a 900 by 600 area both the size and the minimum become 900 by 600.
WindowPlacement place_window(const NativeOptions& options, ScreenArea usable) {
  WindowPlacement p;
  p.width = static_cast<int>(options.inner_width);
  p.height = static_cast<int>(options.inner_height);
  p.min_width = static_cast<int>(options.min_inner_width);
  p.min_height = static_cast<int>(options.min_inner_height);
  if (usable.width <= 0 || usable.height <= 0) return p;
  p.centred_by_system = false;
  p.width = std::min(p.width, usable.width);
  p.height = std::min(p.height, usable.height);
  // Capped by the size already shrunk above, so the minimum cannot exceed the window it belongs
  // to.
  p.min_width = std::min(p.min_width, p.width);
  p.min_height = std::min(p.min_height, p.height);
  p.x = usable.x + (usable.width - p.width) / 2;
  p.y = usable.y + (usable.height - p.height) / 2;
  return p;
}

Status run_shell(const std::string& app_name, const NativeOptions& options, AppCreator creator) {
  // SDL 2.26 takes the X11 WM class and the Wayland app id from the environment.
  ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  // Hints and the environment variables above are set before SDL_Init so that the video driver
  // finds them when it starts.
  SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The click that gives the window focus is also delivered as a normal click instead of being
  // swallowed.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SdlSession sdl;
  if (!sdl.ok) return make_error(SDL_GetError());

  // SDL reads these attributes when it creates the window and context, so they must come first.
  // Version 3.3 core has to agree with the GLSL version string given to the ImGui renderer.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  // A screen smaller than the default size still shows the whole window
  // (the window frame is the window system's, within the usable area's margin).
  ScreenArea usable;
  // If the query fails, usable stays zero-sized and place_window leaves centring to the window
  // system.
  if (SDL_Rect bounds{}; SDL_GetDisplayUsableBounds(0, &bounds) == 0) usable = {bounds.x, bounds.y, bounds.w, bounds.h};
  const WindowPlacement place = place_window(options, usable);
  SDL_Window* window =
      SDL_CreateWindow(options.title.c_str(), place.centred_by_system ? SDL_WINDOWPOS_CENTERED : place.x,
                       place.centred_by_system ? SDL_WINDOWPOS_CENTERED : place.y, place.width, place.height, flags);
  if (window == nullptr) return make_error(SDL_GetError());
  SDL_SetWindowMinimumSize(window, place.min_width, place.min_height);
  if (options.icon && options.icon->width > 0) {
    // The surface borrows the icon's pixels without copying them; SDL_SetWindowIcon makes its own
    // copy, so the surface can be freed right after.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(options.icon->rgba.data()), options.icon->width, options.icon->height, 32,
        options.icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    }
  }

  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (gl == nullptr) {
    // Copied before the window is destroyed, because later SDL calls may replace the error text.
    std::string err = SDL_GetError();
    SDL_DestroyWindow(window);
    return make_error(err);
  }
  SDL_GL_MakeCurrent(window, gl);
  // Asks for swaps synchronised with the display, which paces the loop while frames follow one
  // another.
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  configure_imgui_io(io);
  ClipboardBuffer clipboard;
  io.ClipboardUserData = &clipboard;
  io.GetClipboardTextFn = get_clipboard_for_imgui;
  io.SetClipboardTextFn = set_clipboard_for_imgui;
  // ImGui waits this many seconds after a change before asking for a save; the save after the loop
  // catches changes still waiting.
  io.IniSavingRate = 30.0f;
  ImGui_ImplOpenGL3_Init("#version 330 core");

  WindowPort port;
  port.set_clipboard_reader([] {
    char* text = SDL_GetClipboardText();
    std::string s = text != nullptr ? text : "";
    SDL_free(text);
    return s;
  });
  const Uint32 wake_event = install_repaint_waker(*port.repaint_signal());
  // The callback holds port by reference, so the watcher is destroyed explicitly at the end while
  // port still exists. The preference is atomic and repaint requests may come from another thread.
  auto theme_watcher = std::make_unique<DesktopThemeWatcher>([&port](ThemePreference p) {
    port.set_theme_preference(p);
    port.request_repaint();
  });

  HitTestState hit_state;
  SDL_SetWindowHitTest(window, hit_test, &hit_state);

  std::unique_ptr<ShellApp> app;
  {
    ShellContext ctx;
    ctx.sdl_window = window;
    ctx.port = &port;
    app = creator(ctx);
  }
  // Settings handlers registered by the application must exist before the
  // saved state is read.
  const std::string state_path =
      options.persist_window_state
          ? (options.window_state_file.empty() ? window_state_path(app_name) : options.window_state_file)
          : std::string();
  load_window_state(state_path);

  const Uint32 window_id = SDL_GetWindowID(window);
  FrameRunner runner(port);
  Cursors cursors;
  SdlInputState input_state;
  std::deque<InputEvent> pending;
  Modifiers frame_modifiers;  // held as of the events handed to frames so far
  bool text_input_on = SDL_IsTextInputActive() == SDL_TRUE;
  const auto start = std::chrono::steady_clock::now();
  // Taken next to start so that event times and frame times both count from about the same zero.
  const Uint32 start_ticks = SDL_GetTicks();  // SDL stamps its events on this clock
  auto last_frame = start;
  uint64_t frames = 0;
  // Each of the first three frames asks for another one, so at least four are drawn before the
  // loop may sleep.
  int settle_frames = 3;  // layouts measure themselves over the first frames
  bool need_frame = true;

  auto handle = [&](const SDL_Event& ev) {
    // The wake-up only ends the sleep; the request itself is found through the repaint deadline in
    // the loop.
    if (wake_event != 0 && ev.type == wake_event) return;
    if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT && hit_state.hand_back) {
      // The first press of this double click went to the window system; give
      // the application a click in its place so it sees both.
      hit_state.hand_back = false;
      const float x = static_cast<float>(ev.button.x);
      const float y = static_cast<float>(ev.button.y);
      pending.push_back(InputEvent::pointer_button(x, y, PointerButton::Primary, true, input_state.modifiers));
      pending.push_back(InputEvent::pointer_button(x, y, PointerButton::Primary, false, input_state.modifiers));
    }
    // Marks where this event's translations begin, so that events queued earlier keep their times.
    const size_t before = pending.size();
    translate_sdl_event(ev, window_id, input_state, pending);
    // Milliseconds to seconds: a stamp of 2000 with start_ticks at 500 gives 1.5.
    const double when = static_cast<double>(static_cast<Uint32>(ev.common.timestamp - start_ticks)) / 1000.0;
    for (size_t i = before; i < pending.size(); ++i) pending[i].time = when;
  };

  // A close asked for by the window system or by the application's own
  // command; the application may hold it back.
  auto close_now = [&] {
    // Cleared before asking, so a refusal holds until a new request sets it again. A refusal also
    // forces a frame, in which the application can respond.
    input_state.quit = false;
    if (!app || app->close_requested()) return true;
    need_frame = true;
    return false;
  };

  while (true) {
    if (input_state.quit && close_now()) break;  // a close command of the last frame
    if (!need_frame && pending.empty()) {
      // Sleep until input, a wake-up from another thread or the next requested
      // repaint; the cap only bounds how long a missed signal could go unseen
      // (no frame is drawn when it expires).
      SDL_Event ev;
      if (wait_for_event(*port.repaint_signal(), kIdleWakeMs, ev)) handle(ev);
    }
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle(ev);
    if (input_state.quit && close_now()) break;

    const auto now = std::chrono::steady_clock::now();
    // A repaint that has come due needs a frame even if no input arrived. If nothing calls for
    // one, the loop goes back to sleep without drawing.
    if (auto deadline = port.repaint_signal()->deadline(); deadline && *deadline <= now) need_frame = true;
    if (!pending.empty() || input_state.redraw || !input_state.dropped_files.empty()) need_frame = true;
    if (!need_frame) continue;
    need_frame = false;
    input_state.redraw = false;
    // Handled before the passes run, so that a request made during this frame counts towards a
    // later one.
    port.repaint_signal()->take_due(now);

    PassInput in;
    in.events = take_frame_events(pending, frame_modifiers);
    // take_frame_events may leave events in the queue; they get a frame of their own without
    // waiting. That is also why frame_modifiers is kept apart from the newest state in
    // input_state.
    if (!pending.empty()) need_frame = true;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    in.width = static_cast<float>(w);
    in.height = static_cast<float>(h);
    // A drawable 2760 pixels wide in a window 1380 points wide gives 2.0; the guard avoids
    // dividing by a zero width.
    in.pixels_per_point = w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
    in.time = std::chrono::duration<double>(now - start).count();
    // After ten idle seconds the UI sees a step of 0.25 s, not 10, and the lower bound keeps the
    // step above zero.
    in.dt = std::clamp(static_cast<float>(std::chrono::duration<double>(now - last_frame).count()), 1e-4f, 0.25f);
    last_frame = now;
    in.modifiers = frame_modifiers;
    const Uint32 wflags = SDL_GetWindowFlags(window);
    in.window.maximized = (wflags & SDL_WINDOW_MAXIMIZED) != 0;
    in.window.fullscreen = (wflags & SDL_WINDOW_FULLSCREEN) != 0;
    in.window.focused = (wflags & SDL_WINDOW_INPUT_FOCUS) != 0;
    in.dropped_files = std::move(input_state.dropped_files);
    // A moved-from vector has no guaranteed content, and a leftover entry would keep requesting
    // frames.
    input_state.dropped_files.clear();

    const bool fonts_rebuilt = app && app->update_font_atlas();
    ImGui_ImplOpenGL3_NewFrame();  // makes the font texture on the first frame
    if (fonts_rebuilt) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    // The callback can run more than once per frame, while what follows uses just the report.
    const FrameReport report = runner.run(std::move(in), [&] {
      if (app) app->update();
    });

    glViewport(0, 0, dw, dh);
    glClearColor(options.clear_color[0], options.clear_color[1], options.clear_color[2], options.clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(runner.draw_data());
    ++frames;
    // Must precede the swap, after which the back buffer's contents are undefined.
    if (options.after_render) options.after_render(dw, dh, frames);
    SDL_GL_SwapWindow(window);
    if (frames <= 3 || frames % 64 == 0) report_frames(frames);
    if (settle_frames > 0) {
      --settle_frames;
      need_frame = true;
    }

    // Carry out what the kept pass asked for.
    const PassOutput& out = report.output;
    for (const WindowCommand& c : out.commands) {
      switch (c.kind) {
        // Only noted here; the top of the next round asks the application through close_now, the
        // same way as for a close from the window system.
        case WindowCommand::Kind::Close: input_state.quit = true; break;
        case WindowCommand::Kind::Minimize:
          if (c.value) SDL_MinimizeWindow(window); else SDL_RestoreWindow(window);
          break;
        case WindowCommand::Kind::SetMaximized:
          if (c.value) SDL_MaximizeWindow(window); else SDL_RestoreWindow(window);
          break;
      }
    }
    hit_state.zones = out.hit_zones;
    cursors.apply(out.cursor, report.imgui_cursor);
    if (out.copied_text) SDL_SetClipboardText(out.copied_text->c_str());
    for (const std::string& url : out.open_urls) {
      // Other schemes, such as file:, are dropped silently instead of being passed to the
      // desktop's opener.
      if (is_web_url(url)) SDL_OpenURL(url.c_str());
    }
    const bool wants_text = out.ime.has_value() || report.imgui_wants_text_input;
    // SDL is told only when the need changes, whether it comes from the UI layer or from ImGui's
    // own widgets.
    if (wants_text != text_input_on) {
      if (wants_text) SDL_StartTextInput(); else SDL_StopTextInput();
      text_input_on = wants_text;
    }
    if (out.ime) {
      // Tells the input method where the caret is; a caret of zero width is widened to 1 so the
      // rectangle is not empty.
      SDL_Rect r{static_cast<int>(out.ime->x), static_cast<int>(out.ime->y),
                 std::max(1, static_cast<int>(out.ime->width)), std::max(1, static_cast<int>(out.ime->height))};
      SDL_SetTextInputRect(&r);
    }
    if (io.WantSaveIniSettings) save_window_state(state_path);
  }
  report_frames(frames);
  // Runs before app.reset() because settings handlers registered by the application may still have
  // state to write.
  save_window_state(state_path);

  app.reset();
  theme_watcher.reset();
  // Other threads may still share the signal, so its waker is removed before SDL goes away.
  port.repaint_signal()->set_waker(nullptr);
  // The renderer deletes its OpenGL objects here, which needs the context to be alive and current;
  // the context in turn goes before its window.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  return {};
}

}  // namespace quillon
