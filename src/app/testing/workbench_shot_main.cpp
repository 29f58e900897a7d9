// Window test of the real workbench: opens the program's own window through
// the GUI shell with the program's services and settings file, then plays real
// window events: opens the File menu, picks the STM32H7 stall example from
// Example Captures and bookmarks the selected packet with Ctrl+B (an edit).
// It saves a screenshot of the whole window, checks sampled pixels (title bar
// and status bar fills, the unsaved-changes dot) against the palette of the
// theme in the settings, and exits 0 when all hold. Built with the tests only.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/app_palette.h"
#include "app/workbench_app.h"
#include "app/native_window.h"
#include "app/product.h"
#include "app/testing/pixel_checks.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/testing/window_events.h"
#include "platform-core/process/tool_usage.h"
#include "platform-core/window/shell.h"

namespace {

using namespace quillon;

using orvik::testing::push_key;
using orvik::testing::push_pointer_button;
using orvik::testing::push_pointer_move;

constexpr char kStallLab[] = "STM32H7 \u2014 Bulk STALL & BOS Failure";
constexpr char kUnsavedDot[] = "\u25CF";

// Gives the rectangle from the previous pass, the first one if a label occurs twice, and nothing
// while the widget is not drawn; the steps use that to wait.
std::optional<orvik::Rect> find_widget(const orvik::Context& ctx, const std::string& label) {
  for (const orvik::WidgetInfo& w : ctx.previous_widget_infos()) {
    if (w.label == label) return w.rect;
  }
  return std::nullopt;
}

// The script, one step per frame; each step waits for what it needs.
struct Script {
  // The order matters: steps before Close are under the stall limit in run, while Close and the
  // steps after it are not.
  enum class Step { Settle, OpenFile, ReleaseFile, HoverExamples, PressLab, ReleaseLab, WaitLoaded, Edit, EditUp,
                    WaitDot, Shoot, Close, Discard, DiscardUp };
  Step step = Step::Settle;
  int frames = 0;
  // Frames spent in the current step; run adds one before the step looks at it, so a new step
  // first sees 1.
  int waited = 0;
  // Where the last press landed. The release goes to the same point without another lookup, since
  // the widget may be gone by then.
  orvik::Rect target;
  std::optional<orvik::Rect> dot;
  // Whether the dot already showed before the bookmark; if so, seeing it later would prove nothing
  // about the edit.
  bool dot_before_edit = false;
  // Set by the script and read by after_render, which takes the screenshot; menu_shot and
  // menu_shot_taken work the same way for the picture of the menus.
  bool shoot = false;
  bool menu_shot = false;
  bool menu_shot_taken = false;
  bool failed = false;
  std::string failure;

  // Jumps to Close so that the window still shuts in the usual way; main prints the reason after
  // the shell returns.
  void fail(std::string why) {
    failed = true;
    failure = std::move(why);
    step = Step::Close;
  }

  void run(orvik::Context& ctx) {
    // Later passes of a frame are skipped, or events would be pushed twice and the frame counts
    // would run ahead.
    if (ctx.pass_index() != 0) return;
    ++frames;
    ctx.request_repaint();
    // The 241st frame in one step fails the script. As `step` is then Close, the switch below
    // already asks for the close in this same frame.
    if (++waited > 240 && step < Step::Close) fail("script stalled");
    switch (step) {
      case Step::Settle:
        // The start-up screen comes first; Escape closes it, as a user would.
        if (frames == 3) push_key(SDL_SCANCODE_ESCAPE, true, false);
        if (frames == 4) push_key(SDL_SCANCODE_ESCAPE, false, false);
        // Leaves a few frames after the Escape release at frame 4 for the start-up screen to go
        // before the menu is sought.
        if (frames >= 8) advance(Step::OpenFile);
        break;
      case Step::OpenFile:
        if (auto r = find_widget(ctx, "File")) {
          target = *r;
          push_pointer_move(target.center().x, target.center().y);
          // The press goes out now and the release a frame later, in the next step, so the two
          // arrive in separate frames.
          push_pointer_button(target.center().x, target.center().y, true);
          advance(Step::ReleaseFile);
        }
        break;
      case Step::ReleaseFile:
        push_pointer_button(target.center().x, target.center().y, false);
        advance(Step::HoverExamples);
        break;
      case Step::HoverExamples:
        if (auto r = find_widget(ctx, "Example Captures")) {
          // Only hovers: the submenu opens under the pointer, and the next step waits until its
          // entry has been drawn.
          push_pointer_move(r->center().x, r->center().y);
          advance(Step::PressLab);
        }
        break;
      case Step::PressLab:
        // The first sighting asks for the menu picture and stays in this step. The click waits
        // until after_render has set menu_shot_taken, because it would close the menus.
        if (auto r = find_widget(ctx, kStallLab); r && !menu_shot_taken) {
          menu_shot = true;  // the open menus, saved beside the main screenshot
        } else if (r) {
          target = *r;
          push_pointer_move(target.center().x, target.center().y);
          push_pointer_button(target.center().x, target.center().y, true);
          advance(Step::ReleaseLab);
        }
        break;
      case Step::ReleaseLab:
        push_pointer_button(target.center().x, target.center().y, false);
        advance(Step::WaitLoaded);
        break;
      case Step::WaitLoaded:
        // The menu has closed: its rows are gone.
        if (waited > 4 && !find_widget(ctx, kStallLab)) {
          // Read after the example has loaded and before Ctrl+B, so that a dot found later can be
          // put down to the edit.
          dot_before_edit = find_widget(ctx, kUnsavedDot).has_value();
          push_pointer_move(690.0f, 500.0f);
          advance(Step::Edit);
        }
        break;
      case Step::Edit:
        push_key(SDL_SCANCODE_B, true, true);
        advance(Step::EditUp);
        break;
      case Step::EditUp:
        // Ctrl is given with the release as well as with the press.
        push_key(SDL_SCANCODE_B, false, true);
        advance(Step::WaitDot);
        break;
      case Step::WaitDot:
        // The dot must still be there from the fourth frame of the wait; its rectangle is kept as
        // a sample point for the pixel checks.
        if (auto r = find_widget(ctx, kUnsavedDot); r && waited > 3) {
          dot = r;
          shoot = true;
          advance(Step::Shoot);
        }
        break;
      // Nothing to do here: after_render takes the screenshot and moves the script on to Close
      // itself.
      case Step::Shoot: break;
      case Step::Close:
        ctx.send_window_command(WindowCommand::close());
        advance(Step::Discard);
        break;
      // The bookmark is unsaved: the close asks first, and Don't Save lets it go.
      case Step::Discard:
        // The button is pressed from the eleventh frame of the wait at the earliest. With no such
        // button after 60 frames, the script goes back and sends the close again.
        if (auto r = find_widget(ctx, "Don't Save"); r && waited > 10) {
          target = *r;
          push_pointer_move(target.center().x, target.center().y);
          push_pointer_button(target.center().x, target.center().y, true);
          advance(Step::DiscardUp);
        } else if (waited > 60) {
          advance(Step::Close);  // no question came: close again
        }
        break;
      case Step::DiscardUp:
        push_pointer_button(target.center().x, target.center().y, false);
        advance(Step::Discard);  // asked again if the click was not taken
        break;
    }
  }

  // Step changes made by the script's own steps go through here, so that each wait is counted from
  // the start of its step.
  void advance(Step next) {
    step = next;
    waited = 0;
  }
};

}  // namespace

constexpr ToolUsage kUsage{
    "--screenshot <file.png> [--expect-light]",
    "Opens the workbench window, picks the STM32H7 stall example, bookmarks a packet, saves a screenshot and\n"
    "checks its pixels against the dark theme (the light one with --expect-light); exits 0 when all hold.\n"};

int main(int argc, char** argv) {
  answer_help(argc, argv, kUsage);
  std::string screenshot;
  // The expected theme comes from the command line, not from the settings, so a window drawn in
  // the other theme fails the checks.
  bool dark = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screenshot" && i + 1 < argc) screenshot = argv[++i];
    else if (arg == "--expect-light") dark = false;
    else usage_error(argv[0], kUsage, arg == "--screenshot" ? "--screenshot takes a file" : unexpected_argument(arg));
  }
  if (screenshot.empty()) usage_error(argv[0], kUsage, "missing --screenshot");

  // Shared by reference between the per-frame callback and after_render, so it has to outlive
  // run_shell.
  Script script;
  bool taken = false;
  bool passed = false;
  NativeOptions options = build_native_options(kProductIdentifier, kProductDisplayName);
  options.persist_window_state = false;
  options.after_render = [&](int w, int h, std::uint64_t) {
    if (script.menu_shot && !script.menu_shot_taken) {
      script.menu_shot_taken = true;
      std::string menu_png = screenshot;
      const std::size_t dot = menu_png.rfind(".png");
      // Puts the suffix before the extension: "shot.png" gives "shot-menu.png", and a name without
      // ".png" simply gets "-menu" at its end.
      menu_png.insert(dot == std::string::npos ? menu_png.size() : dot, "-menu");
      (void)write_png_file(menu_png, w, h, read_gl_pixels(w, h));
    }
    if (!script.shoot || taken) return;
    taken = true;
    const std::vector<std::uint8_t> rgba = read_gl_pixels(w, h);
    if (auto st = write_png_file(screenshot, w, h, rgba); !st) std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
    const orvik::OrvikTheme palette = make_app_theme(dark);
    std::vector<testing::PixelCheck> checks{
        {"title bar fill (bg)", w - 200, 6, palette.bg, 2},
        {"title bar fill left of the menus", 300, 40, palette.bg, 2},
        {"toolbar fill (surface)", w - 120, 44 + 4, palette.surface, 2},
        {"status bar fill (surface)", w / 2, h - 4, palette.surface, 2},
        {"trace workspace gutter (bg)", 240, h / 2, palette.bg, 2},
    };
    // Sampled where the dot was found, with the centre cut to whole pixels: 412.6 becomes 412. The
    // wide tolerance of 40 allows for a small glyph instead of a flat fill.
    if (script.dot) {
      checks.push_back({"unsaved dot (warning)", static_cast<int>(script.dot->center().x),
                        static_cast<int>(script.dot->center().y), palette.warning, 40});
    }
    passed = script.dot.has_value() && !script.dot_before_edit;
    if (!script.dot) std::printf("FAIL no unsaved dot after the edit\n");
    if (script.dot_before_edit) std::printf("FAIL the unsaved dot showed before the edit\n");
    // Called before `passed` is consulted, so the pixel results are printed even when the dot has
    // already failed the test.
    passed = testing::run_pixel_checks(checks, rgba, w, h) && passed;
    // Lets the script leave Shoot; without this it would wait there until the stall limit.
    script.step = Script::Step::Close;
  };

  Status status = run_shell(kProductDisplayName, options, [&](const ShellContext& shell) {
    // The callback runs the script with the application's context, so the steps look up widgets in
    // the window being tested.
    Result<std::unique_ptr<ShellApp>> app =
        create_app(shell, std::nullopt, [&](orvik::Context& ctx) { script.run(ctx); });
    if (!app) {
      std::fprintf(stderr, "start-up failed: %s\n", app.error().c_str());
      std::exit(1);
    }
    return std::move(*app);
  });
  if (!status) {
    std::fprintf(stderr, "workbench window: %s\n", status.error().c_str());
    return 1;
  }
  // A stalled script can also leave no screenshot, so its reason is reported ahead of that.
  if (script.failed) {
    std::fprintf(stderr, "script: %s\n", script.failure.c_str());
    return 1;
  }
  if (!taken) {
    std::fprintf(stderr, "no screenshot taken\n");
    return 1;
  }
  return passed ? 0 : 1;
}
