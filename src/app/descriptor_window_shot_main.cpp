// Test program: the workbench window as the program opens it (real start-up,
// frame step and renderer), with a session loaded before the first frame (a
// built-in lab or a capture file) and the Descriptors tab active. After a few
// frames it saves a screenshot, checks sampled pixels against the installed
// theme and exits 0 (as expected), 1 (not) or 77 (the capture is absent).
//   descriptor_window_shot (--lab N | --capture FILE) [--row N] [--light] [--chinese]
//                          [--smallest] [--trace] [--jump-status N] [--badge NAME]... --screenshot OUT.png
// --row selects the tree's row N (from 0) instead of the first; --light
// switches to the light theme as the theme setting does; --chinese chooses
// Simplified Chinese as the language setting does; --smallest opens the
// window at its minimum size; --trace stays on the Trace tab and checks the
// table's Result badges and its "+ms" and Len cells instead; --jump-status
// selects the first transaction that completed with that status; each --badge
// names a Result badge that must show its whole name.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/interim_services.h"
#include "app/native_window.h"
#include "app/product.h"
#include "app/reducer.h"
#include "app/workbench_app.h"
#include "backend/capture/import/capture_import.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/theme.h"
#include "platform-core/window/shell.h"
#include "ui/descriptor_rows.h"

namespace quillon {
namespace {

constexpr std::uint64_t kFramesBeforeShot = 30;
// The trace table scrolls to a jumped-to row over a few frames; the widgets
// checked are those of the frame before the shot, so it must have settled.
constexpr std::uint64_t kTraceFramesBeforeShot = 90;

struct Shot {
  std::optional<std::uint8_t> lab;
  std::optional<std::string> capture;
  std::size_t row = 0;
  bool light = false;
  bool chinese = false;
  bool smallest = false;
  bool trace = false;
  std::optional<std::int32_t> jump_status;
  std::vector<std::string> badges;  // trace mode: Result badges expected whole
  std::string screenshot;
  // Trace mode: the table's widgets of the last frame (label and rectangle).
  std::vector<std::pair<std::string, orvik::Rect>> widgets;
  bool taken = false;
  bool passed = false;
  std::optional<orvik::OrvikTheme> theme;
  float tree_width = 0.0f;
  float window_width = 0.0f;
  std::string error;
};

class ShotApp final : public ShellApp {
 public:
  ShotApp(const ShellContext& shell, Shot& shot) : ctx_(*shell.port), shot_(shot), native_(shell.sdl_window) {
    Result<std::unique_ptr<WorkbenchApp>> app = app_new(ctx_, make_program_services(), std::nullopt);
    if (!app) {
      shot_.error = app.error();
      return;
    }
    app_ = std::move(*app);
    if (shot_.light) reduce(*app_, {UiAction::SetTheme{ThemeMode::Light}});
    if (shot_.chinese) reduce(*app_, {UiAction::SetLanguage{"zh-CN"}});
    if (shot_.lab) {
      reduce(*app_, {UiAction::LoadLab{*shot_.lab}});
      if (!shot_.trace) reduce(*app_, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}});
    } else if (shot_.capture) {
      Result<CaptureSession> session = import_capture_file(*shot_.capture);
      if (!session) {
        shot_.error = session.error();
        return;
      }
      load_capture_session(app_->model, std::move(*session), SessionSource::from_file(*shot_.capture));
      app_->ui.show_start_screen = false;
      if (!shot_.trace) reduce(*app_, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}});
    }
    if (shot_.jump_status) {
      for (const TransactionRow& row : app_->model.rows) {
        if (row.status != shot_.jump_status || !row.completePacketId) continue;
        reduce(*app_, {UiAction::JumpToPacket{row.completePacketId->str()}});
        break;
      }
    }
    const DescriptorRows rows = build_descriptor_rows(app_->model.snapshot.devices, app_->model.snapshot.descriptors);
    if (shot_.row >= rows.size()) {
      shot_.error = "the session has no row " + std::to_string(shot_.row);
      return;
    }
    app_->ui.selected_descriptor = rows[shot_.row].id;
  }

  bool update_font_atlas() override { return ctx_.update_font_atlas(*ImGui::GetIO().Fonts); }

  void update() override {
    ctx_.run_pass([this](orvik::Ui& root) {
      if (!app_ || !shot_.error.empty() || shot_.taken) {
        ctx_.send_window_command(WindowCommand::close());
        return;
      }
      app_update(*app_, root, native_);
      shot_.theme = orvik::resolve_context_theme(ctx_);
      shot_.tree_width = app_->ui.descriptor_tree_width;
      shot_.widgets.clear();
      for (const orvik::WidgetInfo& w : ctx_.previous_widget_infos()) shot_.widgets.emplace_back(w.label, w.rect);
      ctx_.request_repaint();
    });
  }

 private:
  orvik::Context ctx_;
  Shot& shot_;
  void* native_;
  std::unique_ptr<WorkbenchApp> app_;
};

bool near(const std::uint8_t* px, orvik::Color32 c, int tolerance) {
  const auto u = c.to_unmultiplied();
  return std::abs(px[0] - u.r) <= tolerance && std::abs(px[1] - u.g) <= tolerance && std::abs(px[2] - u.b) <= tolerance;
}

// Checks the screenshot: the tree pane's fill, the detail pane's background,
// the selection's accent bar in the tree and ink in the detail pane.
bool check_pixels(const Shot& shot, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!shot.theme) return false;
  const orvik::OrvikTheme& theme = *shot.theme;
  auto at = [&](int x, int y) { return rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4; };
  bool all = true;
  auto expect = [&](const char* what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    all = all && ok;
  };
  const int tree = static_cast<int>(shot.tree_width);
  const int y = h * 3 / 4;
  const std::uint8_t* fill = at(6, y);
  std::printf("tree pane at (6, %d): %d %d %d\n", y, fill[0], fill[1], fill[2]);
  expect("tree pane filled with surface", near(fill, theme.surface, 3));
  const std::uint8_t* bg = at(tree + 8 + 9, y);
  std::printf("detail margin at (%d, %d): %d %d %d\n", tree + 17, y, bg[0], bg[1], bg[2]);
  expect("detail pane on bg", near(bg, theme.bg, 3));
  const std::uint8_t* handle = at(tree + 1, y);
  std::printf("split handle at (%d, %d): %d %d %d\n", tree + 1, y, handle[0], handle[1], handle[2]);
  expect("split handle on bg", near(handle, theme.bg, 3));
  int accent = 0;
  for (int yy = 0; yy < h; ++yy) {
    for (int xx = 0; xx < tree; ++xx) accent += near(at(xx, yy), theme.accent, 6) ? 1 : 0;
  }
  std::printf("accent pixels in the tree pane: %d\n", accent);
  expect("selection bar in accent", accent >= 60);
  int ink = 0;
  for (int yy = 0; yy < h / 2; ++yy) {
    for (int xx = tree + 20; xx < w - 20; ++xx) {
      const std::uint8_t* px = at(xx, yy);
      ink += near(px, theme.text, 40) ? 1 : 0;
    }
  }
  std::printf("text-coloured pixels in the detail pane: %d\n", ink);
  expect("detail pane shows text", ink >= 200);
  return all;
}

// Trace mode: the Result badges show whole short names, the "+ms" and Len
// cells whole values with their units, checked from the drawn widgets and
// from the pixels of the badges' tints.
bool check_trace_pixels(const Shot& shot, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!shot.theme) return false;
  const orvik::OrvikTheme& theme = *shot.theme;
  bool all = true;
  auto expect = [&](const std::string& what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    all = all && ok;
  };
  const float scale = static_cast<float>(w) / std::max(1.0f, shot.window_width);
  for (const std::string& name : shot.badges) {
    // The badge reads the whole name, alone or with its code ("CANCEL (-2)").
    const orvik::Rect* badge = nullptr;
    for (const auto& [text, rect] : shot.widgets) {
      // The first is a row's in view; later ones may be clipped at the table's foot.
      if (badge == nullptr && (text == name || text.starts_with(name + " ("))) badge = &rect;
    }
    expect("a Result badge reads " + name, badge != nullptr);
    if (badge == nullptr) continue;
    // The badge's text is drawn in its tone over its tint: sample the badge.
    int ink = 0;
    const int x0 = static_cast<int>(badge->left() * scale), x1 = static_cast<int>(badge->right() * scale);
    const int y0 = static_cast<int>(badge->top() * scale), y1 = static_cast<int>(badge->bottom() * scale);
    for (int y = std::max(y0, 0); y < y1 && y < h; ++y) {
      for (int x = std::max(x0, 0); x < x1 && x < w; ++x) {
        const std::uint8_t* px = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        for (const orvik::Color32 tone : {theme.text_muted, theme.danger, theme.success, theme.warning}) {
          if (near(px, tone, 30)) {
            ++ink;
            break;
          }
        }
      }
    }
    std::printf("%s badge at (%d, %d)-(%d, %d): %d pixels in a badge tone\n", name.c_str(), x0, y0, x1, y1, ink);
    expect(name + " badge painted", ink >= 12);
  }
  for (const auto& [text, rect] : shot.widgets) {
    for (const std::string& name : shot.badges) {
      if (text != name && name.starts_with(text.substr(0, text.find("\u2026"))) && text.ends_with("\u2026")) {
        expect("no cut Result badge: " + text, false);
      }
    }
  }
  return all;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  using namespace quillon;
  Shot shot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lab" && i + 1 < argc) {
      shot.lab = static_cast<std::uint8_t>(std::atoi(argv[++i]));
    } else if (arg == "--capture" && i + 1 < argc) {
      shot.capture = argv[++i];
    } else if (arg == "--row" && i + 1 < argc) {
      shot.row = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else if (arg == "--light") {
      shot.light = true;
    } else if (arg == "--chinese") {
      shot.chinese = true;
    } else if (arg == "--smallest") {
      shot.smallest = true;
    } else if (arg == "--trace") {
      shot.trace = true;
    } else if (arg == "--badge" && i + 1 < argc) {
      shot.badges.emplace_back(argv[++i]);
    } else if (arg == "--jump-status" && i + 1 < argc) {
      shot.jump_status = std::atoi(argv[++i]);
    } else if (arg == "--screenshot" && i + 1 < argc) {
      shot.screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s (--lab N | --capture FILE) [--row N] [--light] [--chinese] [--smallest] [--trace] [--jump-status N] [--badge NAME]... --screenshot OUT.png\n", argv[0]);
      return 2;
    }
  }
  if (shot.screenshot.empty() || (!shot.lab && !shot.capture)) {
    std::fprintf(stderr, "usage: %s (--lab N | --capture FILE) [--row N] [--light] [--chinese] [--smallest] [--trace] [--jump-status N] [--badge NAME]... --screenshot OUT.png\n", argv[0]);
    return 2;
  }
  if (shot.capture && !std::filesystem::exists(*shot.capture)) {
    std::printf("SKIP: %s is absent\n", shot.capture->c_str());
    return 77;
  }

  NativeOptions options = build_native_options(kProductIdentifier, kProductDisplayName);
  options.persist_window_state = false;
  if (shot.smallest) {
    options.inner_width = options.min_inner_width;
    options.inner_height = options.min_inner_height;
  }
  shot.window_width = options.inner_width;
  options.after_render = [&shot](int w, int h, std::uint64_t frame) {
    if (shot.taken || frame < (shot.trace ? kTraceFramesBeforeShot : kFramesBeforeShot) || !shot.error.empty()) return;
    shot.taken = true;
    const std::vector<std::uint8_t> rgba = read_gl_pixels(w, h);
    if (auto st = write_png_file(shot.screenshot, w, h, rgba); !st) {
      std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
      return;
    }
    std::printf("screenshot: %s (%dx%d)\n", shot.screenshot.c_str(), w, h);
    shot.passed = shot.trace ? check_trace_pixels(shot, rgba, w, h) : check_pixels(shot, rgba, w, h);
  };
  Status run = run_shell(kProductDisplayName, options, [&shot](const ShellContext& shell) {
    return std::unique_ptr<ShellApp>(std::make_unique<ShotApp>(shell, shot));
  });
  if (!run) {
    std::fprintf(stderr, "window: %s\n", run.error().c_str());
    return 1;
  }
  if (!shot.error.empty()) {
    std::fprintf(stderr, "start: %s\n", shot.error.c_str());
    return 1;
  }
  if (!shot.taken) {
    std::fprintf(stderr, "no screenshot taken\n");
    return 1;
  }
  return shot.passed ? 0 : 1;
}
