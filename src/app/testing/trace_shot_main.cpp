// Window test of the trace workspace: opens the program's window through the
// GUI shell with the program's services and the trace workspace as the whole
// drawing, loads a capture file into the session model the way a finished
// load does, lets the window settle, saves a screenshot and checks sampled
// pixels (sidebar, scope strip, histogram bars, inspector panel) against the
// palette. Exits 0 when all hold. Built with the tests only.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/app_palette.h"
#include "app/frame/keyboard_shortcuts.h"
#include "app/interim_services.h"
#include "app/native_window.h"
#include "app/product.h"
#include "app/testing/pixel_checks.h"
#include "app/workbench_app.h"
#include "backend/capture/import/capture_import.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "platform-core/process/tool_usage.h"
#include "platform-core/window/shell.h"
#include "ui/trace_workspace.h"
#include "ui/view_tones.h"

namespace {

using namespace quillon;

// Serves as the services' renderer. Shortcuts are mapped after the workspace is drawn, so
// shortcuts_blocked judges the draft as this drawing left it, and both sources add to the same
// actions.
UiActions draw_trace_only(orvik::Ui& root, const WorkbenchView& view, UiState& draft) {
  UiActions actions;
  draw_trace_workspace(root, view, draft, actions);
  map_keyboard_shortcuts(root.ctx(), view.model, draft, shortcuts_blocked(draft), actions);
  return actions;
}

// Looks in the widgets of the previous pass, so a label is found only after a pass that drew it;
// the match is exact.
bool has_widget(const orvik::Context& ctx, const std::string& label) {
  for (const orvik::WidgetInfo& w : ctx.previous_widget_infos()) {
    if (w.label == label) return true;
  }
  return false;
}

class TraceShotApp final : public ShellApp {
 public:
  explicit TraceShotApp(const ShellContext& shell) : ctx_(*shell.port), native_window_(shell.sdl_window) {}
  void update() override {
    ctx_.run_pass([this](orvik::Ui& root) {
      app_update(*app, root, native_window_);
      // One frame may run several passes; counting pass 0 alone makes this a count of frames,
      // which the thresholds 10 and 12 in main rely on.
      if (root.ctx().pass_index() == 0) ++frames;
      // Asks for another frame every time: no input arrives in this test, and the frame count must
      // still reach the screenshot.
      root.ctx().request_repaint();
      if (hook) hook(root.ctx());
    });
  }
  // Without this the kit's fonts never reach the atlas and text is drawn in
  // ImGui's built-in font, which lacks the arrows and dashes the views use.
  bool update_font_atlas() override { return ctx_.update_font_atlas(*ImGui::GetIO().Fonts); }
  orvik::Context& ctx() { return ctx_; }

  // Null until the factory in main fills it; update dereferences it, so it must be set before the
  // first frame.
  std::unique_ptr<WorkbenchApp> app;
  std::function<void(orvik::Context&)> hook;
  int frames = 0;

 private:
  orvik::Context ctx_;
  void* native_window_;
};

}  // namespace

constexpr ToolUsage kUsage{
    "--capture <file> --screenshot <file.png>",
    "Opens the trace workspace in the workbench window over the capture, saves a screenshot once it has\n"
    "settled and checks its pixels against the palette; exits 0 when all hold.\n"};

int main(int argc, char** argv) {
  answer_help(argc, argv, kUsage);
  std::string screenshot;
  std::string capture;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option counts only with a value after it; a trailing --screenshot or --capture falls to
    // the last branch, which says it takes a file.
    if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (arg == "--capture" && i + 1 < argc) {
      capture = argv[++i];
    } else {
      usage_error(argv[0], kUsage,
                  arg == "--screenshot" || arg == "--capture" ? arg + " takes a file" : unexpected_argument(arg));
    }
  }
  if (capture.empty()) usage_error(argv[0], kUsage, "missing --capture");
  if (screenshot.empty()) usage_error(argv[0], kUsage, "missing --screenshot");

  // Imported before the window opens, so a capture that cannot be read ends the run with 1 and no
  // window.
  Result<CaptureSession> imported = import_capture_file(capture);
  if (!imported) {
    std::fprintf(stderr, "import: %s\n", imported.error().c_str());
    return 1;
  }

  // Borrowed pointer to the application the shell owns, set by the factory; after_render does
  // nothing while it is null.
  TraceShotApp* shot = nullptr;
  bool taken = false;
  bool passed = false;
  std::string missing;
  NativeOptions options = build_native_options(kProductIdentifier, kProductDisplayName);
  options.persist_window_state = false;
  options.after_render = [&](int w, int h, std::uint64_t) {
    // The widget check runs at frame 10, so by frame 12 the missing list is filled in. `taken`
    // keeps this to one screenshot.
    if (shot == nullptr || taken || shot->frames < 12) return;
    taken = true;
    const std::vector<std::uint8_t> rgba = read_gl_pixels(w, h);
    if (auto st = write_png_file(screenshot, w, h, rgba); !st) std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
    const SessionModel& model = shot->app->model;
    // The expected colours follow the theme in the loaded settings, so the checks are not tied to
    // one theme.
    const orvik::OrvikTheme palette = make_app_theme(theme_mode_is_dark(model.settings.theme, ThemePreference::Dark));
    const ViewTones tones = make_view_tones(palette.dark);
    // Sample points are derived from the live layout: with a sidebar of 240 the edge line is
    // sampled at x = 229 and the histogram at x = 253. With h = 600 and an inspector of 210, the
    // panel is sampled at y = 530.
    const int sidebar = static_cast<int>(shot->app->ui.sidebar_width);
    const int inspector = static_cast<int>(shot->app->ui.inspector_height);
    const std::vector<testing::PixelCheck> checks{
        {"sidebar margin (surface)", 4, h / 2, palette.surface, 2},
        {"sidebar edge line (border)", sidebar - 11, h / 2, palette.border, 24},
        {"scope histogram background", sidebar + 13, 56, tones[ViewTone::PlotBackground], 6},
        {"inspector panel margin (surface)", sidebar + 4, h - inspector / 3, palette.surface, 2},
    };
    passed = missing.empty();
    if (!missing.empty()) std::printf("FAIL missing widget %s\n", missing.c_str());
    // The checks stand on the left of && so that they run and print even when a widget is already
    // missing.
    passed = testing::run_pixel_checks(checks, rgba, w, h) && passed;
    // Some bar of the histogram is drawn in a class colour.
    int bar_pixels = 0;
    // The band is rows 40 to 99, right of the sidebar; the test against h keeps the reads inside a
    // shorter image.
    for (int y = 40; y < 100 && y < h; ++y) {
      for (int x = sidebar; x < w; ++x) {
        // Four bytes per pixel, rows in sequence: for w = 1280, the pixel (300, 40) starts at byte
        // (40 * 1280 + 300) * 4 = 206000.
        const std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        for (const ViewTone tone : {ViewTone::Control, ViewTone::Bulk, ViewTone::Interrupt, ViewTone::Error}) {
          if (testing::near(px, tones[tone].gamma_multiply(0.88f), 10)) ++bar_pixels;
        }
      }
    }
    // At least 21 matches are needed, so a few stray pixels of a similar colour do not pass for
    // bars.
    std::printf("%s histogram bar pixels: %d\n", bar_pixels > 20 ? "ok  " : "FAIL", bar_pixels);
    passed = passed && bar_pixels > 20;
    std::printf("rows %zu, visible %zu\n", model.rows.size(), model.trace.visibleRows.size());
  };

  // Moves the imported session into the model, so this factory can serve one call only.
  Status status = run_shell(kProductDisplayName, options, [&](const ShellContext& shell) -> std::unique_ptr<ShellApp> {
    auto host = std::make_unique<TraceShotApp>(shell);
    AppServices services = make_program_services();
    services.renderer = draw_trace_only;
    // No capture path is passed, because the session imported above is loaded directly once the
    // application exists.
    Result<std::unique_ptr<WorkbenchApp>> app = app_new(host->ctx(), std::move(services), std::nullopt);
    if (!app) {
      std::fprintf(stderr, "start-up failed: %s\n", app.error().c_str());
      std::exit(1);
    }
    host->app = std::move(*app);
    // What the frame step does with a finished load.
    load_capture_session(host->app->model, std::move(*imported), SessionSource::from_file(capture));
    // Cleared by hand, since this test sends no key that would dismiss the start screen.
    host->app->ui.show_start_screen = false;
    host->hook = [&](orvik::Context& ctx) {
      if (ctx.pass_index() != 0) return;
      // Runs once, at frame 10. If "Row 1" and "Raw URBs" were absent, `missing` would read "Row
      // 1, Raw URBs".
      if (shot->frames == 10) {
        for (const char* label : {"Row 1", "All USB Devices", "Errors & Stalls", "Raw URBs"}) {
          if (!has_widget(ctx, label)) missing += std::string(missing.empty() ? "" : ", ") + label;
        }
      }
      // after_render sets `taken` once the pixels are checked, so the close is requested from the
      // following frame on.
      if (taken) ctx.send_window_command(WindowCommand::close());
    };
    // Kept before the return hands ownership to the shell; the hook reads it from the first frame.
    shot = host.get();
    return host;
  });
  if (!status) {
    std::fprintf(stderr, "trace window: %s\n", status.error().c_str());
    return 1;
  }
  // A window closed before the screenshot leaves `taken` false and counts as a failure.
  return taken && passed ? 0 : 1;
}
