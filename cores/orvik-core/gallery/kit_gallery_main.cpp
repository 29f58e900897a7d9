// The kit gallery: each page draws one family of kit components side by side
// in the dark and the light style. With --screenshot it renders a few frames,
// saves the window as a PNG, checks the pixels the page knows, and exits with
// 0 (all as expected) or 1. --list-pages prints the page names, one a line.
// --script plays a page's scripted input (real window events) before the
// screenshot; --list-scripted-pages names the pages that have one.
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "orvik-core/gallery/gallery_page.h"
#include "orvik-core/host/host_app.h"
#include "orvik-core/theme/fonts.h"
#include "orvik-core/theme/theme.h"
#include "platform-core/process/tool_usage.h"
#include "platform-core/window/shell.h"

namespace {

using namespace orvik;
using namespace orvik::gallery;

struct Gallery {
  std::string screenshot;
  const GalleryPage* page = nullptr;
  bool passed = false;
  bool shot_taken = false;
  bool scripted = false;
  uint64_t frames_drawn = 0;
};

const GalleryPage* find_page(const std::string& name) {
  for (const GalleryPage& p : gallery_pages()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Each panel is a region in its preset's style, carrying the preset as its
// region theme, so components resolve the dark or the light theme by place.
void draw_page(Ui& root, const GalleryPage& page, float x0, StylePtr style, bool dark) {
  const Rect panel = Rect::from_min_size({x0, 0.0f}, {kPanelWidth, kHeight});
  UiBuilder b;
  b.max_rect = panel;
  b.clip_rect = panel;
  b.style = style;
  b.info = with_region_theme(UiStackInfo{}, ThemeSnapshot{style, dark ? make_dark_theme() : make_light_theme()});
  root.scope(b, [&](Ui& ui) {
    ui.painter().rect_filled(panel, CornerRadius(), style->visuals.panel_fill);
    page.draw(ui, x0, style, dark);
  });
}

}  // namespace

int main(int argc, char** argv) {
  constexpr quillon::ToolUsage kUsage{
      "[--page <name>] [--screenshot <file.png>] [--script] [--list-pages] [--list-scripted-pages]",
      "Shows one gallery page (default: primitives) in the dark and the light style. With --screenshot it renders\n"
      "a few frames, saves the window as a PNG, checks the pixels the page knows and exits 0 (all as expected) or\n"
      "1; --script first plays the page's scripted input. --list-pages and --list-scripted-pages print the page\n"
      "names, one a line.\n"};
  quillon::answer_help(argc, argv, kUsage);
  Gallery gallery;
  std::string page_name = "primitives";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screenshot" && i + 1 < argc) {
      gallery.screenshot = argv[++i];
    } else if (arg == "--page" && i + 1 < argc) {
      page_name = argv[++i];
    } else if (arg == "--script") {
      gallery.scripted = true;
    } else if (arg == "--list-pages") {
      for (const GalleryPage& p : gallery_pages()) std::printf("%s\n", p.name.c_str());
      return 0;
    } else if (arg == "--list-scripted-pages") {
      for (const GalleryPage& p : gallery_pages()) {
        if (p.script) std::printf("%s\n", p.name.c_str());
      }
      return 0;
    } else {
      const bool takes_value = arg == "--screenshot" || arg == "--page";
      quillon::usage_error(argv[0], kUsage, takes_value ? arg + " takes a value" : quillon::unexpected_argument(arg));
    }
  }
  gallery.page = find_page(page_name);
  if (gallery.page == nullptr) {
    std::fprintf(stderr, "kit gallery: no page named %s\n", page_name.c_str());
    return 2;
  }
  if (gallery.scripted && !gallery.page->script) {
    std::fprintf(stderr, "kit gallery: page %s has no script\n", page_name.c_str());
    return 2;
  }
  const int frames_before_shot =
      gallery.scripted ? gallery.page->frames_before_scripted_shot : gallery.page->frames_before_shot;

  quillon::NativeOptions options;
  options.app_id = "com.morvaneworks.orvik-gallery";
  options.title = "Kit gallery";
  options.inner_width = 2 * kPanelWidth;
  options.inner_height = kHeight;
  options.min_inner_width = 2 * kPanelWidth;
  options.min_inner_height = kHeight;
  options.decorated = true;
  options.persist_window_state = false;
  const bool shooting = !gallery.screenshot.empty();
  if (shooting) {
    options.after_render = [&gallery, frames_before_shot](int w, int h, uint64_t frame) {
      if (gallery.shot_taken || frame < static_cast<uint64_t>(frames_before_shot)) return;
      gallery.shot_taken = true;
      const std::vector<uint8_t> rgba = quillon::read_gl_pixels(w, h);
      if (auto st = quillon::write_png_file(gallery.screenshot, w, h, rgba); !st) {
        std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
        return;
      }
      std::vector<Sample> samples;
      if (gallery.page->samples) gallery.page->samples(samples, rgba.data(), w, h);
      bool all = true;
      for (const Sample& s : samples) {
        if (s.x < 0 || s.y < 0 || s.x >= w || s.y >= h) {
          all = false;
          std::fprintf(stderr, "sample outside the image: %s\n", s.what.c_str());
          continue;
        }
        const uint8_t* px = rgba.data() + (static_cast<size_t>(s.y) * w + s.x) * 4;
        const bool ok = s.ok(px);
        all = all && ok;
        std::printf("%s %s at (%d, %d): %d %d %d\n", ok ? "ok  " : "FAIL", s.what.c_str(), s.x, s.y, px[0], px[1], px[2]);
      }
      gallery.passed = all;
    };
  }

  auto status = quillon::run_shell("Kit gallery", options, [&](const quillon::ShellContext& sc) {
    auto app = std::make_unique<HostApp>(sc, [&gallery, shooting](Ui& root) {
      Context& ctx = root.ctx();
      if (gallery.scripted) gallery.page->script(ctx, gallery.frames_drawn);
      ++gallery.frames_drawn;
      // Both styles themed once, the light one first; then, as the workbench
      // does every frame, the dark theme is applied (a no-op once in force).
      if (!load_theme(ctx)) install_theme(make_light_theme(), ctx);
      apply_theme(make_dark_theme(), root);
      draw_page(root, *gallery.page, 0.0f, ctx.dark_style(), true);
      draw_page(root, *gallery.page, kPanelWidth, ctx.light_style(), false);
      if (shooting) {
        if (gallery.shot_taken) ctx.send_window_command(quillon::WindowCommand::close());
        else ctx.request_repaint();
      }
    });
    register_kit_fonts(app->ctx());
    return app;
  });
  if (!status) {
    std::fprintf(stderr, "kit gallery: %s\n", status.error().c_str());
    return 1;
  }
  if (shooting) {
    if (!gallery.shot_taken) {
      std::fprintf(stderr, "kit gallery: no screenshot taken\n");
      return 1;
    }
    return gallery.passed ? 0 : 1;
  }
  return 0;
}
