#include "platform-core/window/shell.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdlib>

namespace quillon {

namespace {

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
  const char* path = std::getenv("QUILLON_FRAME_REPORT");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(frames));
    std::fclose(f);
  }
}

}  // namespace

Status run_shell(const std::string& app_name, const NativeOptions& options, AppCreator creator) {
  // SDL 2.26 takes the X11 WM class and the Wayland app id from the environment.
  ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SdlSession sdl;
  if (!sdl.ok) return make_error(SDL_GetError());

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        static_cast<int>(options.inner_width),
                                        static_cast<int>(options.inner_height), flags);
  if (window == nullptr) return make_error(SDL_GetError());
  SDL_SetWindowMinimumSize(window, static_cast<int>(options.min_inner_width),
                           static_cast<int>(options.min_inner_height));
  if (options.icon && options.icon->width > 0) {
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
    std::string err = SDL_GetError();
    SDL_DestroyWindow(window);
    return make_error(err);
  }
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  std::unique_ptr<ShellApp> app;
  {
    ShellContext ctx;
    ctx.sdl_window = window;
    app = creator(ctx);
  }

  uint64_t frames = 0;
  bool running = true;
  while (running) {
    SDL_Event event;
    // Idle until something happens; a short timeout keeps animations alive.
    if (SDL_WaitEventTimeout(&event, 250)) {
      do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) running = false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
            event.window.windowID == SDL_GetWindowID(window))
          running = false;
      } while (SDL_PollEvent(&event));
    }
    if (!running) break;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (app) app->update();
    ImGui::Render();
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.106f, 0.110f, 0.122f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    ++frames;
    if (frames <= 3 || frames % 64 == 0) report_frames(frames);
  }
  report_frames(frames);

  app.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  return {};
}

}  // namespace quillon
