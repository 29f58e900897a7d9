// The kit gallery: draws the UI layer's primitives side by side in the dark
// and the light style. With --screenshot it renders a few frames, saves the
// window as a PNG, checks a handful of pixels whose colours it knows, and
// exits with 0 (all as expected) or 1.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvik-core/host/area.h"
#include "orvik-core/host/host_app.h"
#include "orvik-core/host/icon_bridge.h"
#include "platform-core/window/shell.h"

namespace {

using namespace orvik;

constexpr float kPanelWidth = 520.0f;
constexpr float kHeight = 660.0f;

// Where the sampled shapes go, relative to a panel's left edge.
const Rect kCard = Rect::from_min_size({30.0f, 70.0f}, {200.0f, 120.0f});
const Rect kTranslucent = Rect::from_min_size({270.0f, 70.0f}, {60.0f, 60.0f});
const CornerRadius kCardRadius{2, 10, 18, 30};  // nw, ne, sw, se
constexpr float kCardStroke = 3.0f;
const Color32 kAccent = Color32::from_rgb(79, 93, 240);
const Color32 kTranslucentColor = Color32::from_rgba_unmultiplied(230, 40, 40, 128);
// Card fills far from both panel colours, so that corner samples can tell
// fill from background.
const Color32 kDarkCard = Color32::from_rgb(58, 64, 92);
const Color32 kLightCard = Color32::from_rgb(214, 222, 250);

struct Sample {
  std::string what;
  int x, y;
  // Expected colour, or a predicate on the pixel.
  std::function<bool(const uint8_t*)> ok;
};

bool near(const uint8_t* px, int r, int g, int b, int tol = 8) {
  return std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol;
}

int luminance(const uint8_t* px) { return (px[0] * 3 + px[1] * 6 + px[2]) / 10; }

void draw_panel(Ui& root, float x0, StylePtr style, const char* title) {
  Context& ctx = root.ctx();
  const Rect panel = Rect::from_min_size({x0, 0.0f}, {kPanelWidth, kHeight});
  UiBuilder b;
  b.max_rect = panel.shrink(16.0f);
  b.style = style;
  b.clip_rect = panel;
  root.scope(b, [&](Ui& ui) {
    const Style& st = *style;
    const Color32 text = st.visuals.text_color();
    Painter p = ui.painter();
    p.rect_filled(panel, CornerRadius(), st.visuals.panel_fill);
    ui.label_colored(title, text, FontId{18.0f, "proportional"});

    // A card: soft shadow, four different corner radii, stroke inside the edge.
    const Rect card = kCard.translate({x0, 0.0f});
    p.shadow(card, kCardRadius, Shadow{{0.0f, 8.0f}, 16.0f, 0.0f, Color32::from_black_alpha(st.visuals.dark_mode ? 160 : 60)});
    p.rect(card, kCardRadius, st.visuals.dark_mode ? kDarkCard : kLightCard, Stroke(kCardStroke, kAccent),
           StrokeKind::Inside);
    p.text(card.center(), Align2::center_center(), "inside stroke", FontId{14.0f, "proportional"}, text);

    // Premultiplied translucent fill over the panel.
    p.rect_filled(kTranslucent.translate({x0, 0.0f}), CornerRadius::same(6), kTranslucentColor);
    // Stroke outside the edge.
    const Rect outside = Rect::from_min_size({x0 + 360.0f, 74.0f}, {52.0f, 52.0f});
    p.rect(outside, CornerRadius::same(8), Color32::transparent(), Stroke(4.0f, Color32::from_rgb(52, 211, 153)),
           StrokeKind::Outside);
    p.rect(outside, CornerRadius::same(8), Color32::transparent(), Stroke(1.0f, text), StrokeKind::Middle);

    // Circles, lines and a filled concave path.
    const float cy = 250.0f;
    p.circle_filled({x0 + 60.0f, cy}, 26.0f, Color32::from_rgb(251, 191, 36));
    p.circle_stroke({x0 + 130.0f, cy}, 26.0f, Stroke(3.0f, kAccent));
    p.line_segment({x0 + 175.0f, cy - 24.0f}, {x0 + 225.0f, cy + 24.0f}, Stroke(2.0f, text));
    p.line({{x0 + 235.0f, cy + 20.0f}, {x0 + 255.0f, cy - 20.0f}, {x0 + 275.0f, cy + 20.0f}, {x0 + 295.0f, cy - 20.0f}},
           Stroke(2.0f, Color32::from_rgb(251, 113, 133)));
    std::vector<Vec2> star;
    for (int i = 0; i < 10; ++i) {
      const float a = -1.5707964f + static_cast<float>(i) * 0.62831855f;
      const float r = i % 2 == 0 ? 30.0f : 12.0f;
      star.push_back({x0 + 350.0f + r * std::cos(a), cy + r * std::sin(a)});
    }
    p.path(star, true, Color32::from_rgb(244, 114, 182), Stroke(1.0f, text));

    // A mesh with a colour per vertex.
    const Rect grad = Rect::from_min_size({x0 + 400.0f, cy - 26.0f}, {80.0f, 52.0f});
    MeshShape mesh;
    mesh.vertices = {{grad.left_top(), {}, Color32::from_rgb(239, 68, 68)},
                     {grad.right_top(), {}, Color32::from_rgb(59, 130, 246)},
                     {grad.right_bottom(), {}, Color32::from_rgb(16, 185, 129)},
                     {grad.left_bottom(), {}, Color32::from_rgba_unmultiplied(250, 204, 21, 90)}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    p.mesh(mesh);

    // Text: one line, wrapped, shortened with an ellipsis.
    const FontId body{14.0f, "proportional"};
    const float ty = 310.0f;
    p.galley({x0 + 30.0f, ty}, p.layout("One line of text", body, text));
    p.galley({x0 + 30.0f, ty + 24.0f},
             p.layout("A longer paragraph that wraps inside a narrow column of text.", body,
                      st.visuals.weak_text(), TextWrap::wrap(190.0f)));
    const Rect elide_box = Rect::from_min_size({x0 + 260.0f, ty}, {150.0f, 18.0f});
    p.rect_stroke(elide_box.expand(2.0f), CornerRadius::same(3), Stroke(1.0f, st.visuals.window_stroke.color));
    p.galley(elide_box.min, p.layout("Text cut to fit with an ellipsis at the end", body, text,
                                     TextWrap::elide(elide_box.width())));

    // A reserved slot filled after the text above it was painted.
    const ShapeIdx slot = p.add_slot();
    const Rect tag = Rect::from_min_size({x0 + 260.0f, ty + 40.0f}, {150.0f, 28.0f});
    p.text(tag.center(), Align2::center_center(), "slot filled later", body, Color32::white());
    p.set(slot, RectShape{tag, CornerRadius{14, 14, 14, 14}, kAccent, Stroke(), StrokeKind::Inside, 0.0f});

    // Opacity and a narrower clip.
    Painter faded = p;
    faded.multiply_opacity(0.4f);
    faded.rect_filled(Rect::from_min_size({x0 + 30.0f, 430.0f}, {90.0f, 40.0f}), CornerRadius::same(8), kAccent);
    Painter clipped = p.with_clip_rect(Rect::from_min_size({x0 + 140.0f, 430.0f}, {60.0f, 40.0f}));
    clipped.circle_filled({x0 + 170.0f, 450.0f}, 34.0f, Color32::from_rgb(52, 211, 153));

    // Icons drawn through the region's painter.
    for (int i = 0; i < 18; ++i) {
      const Rect square = Rect::from_min_size({x0 + 30.0f + 26.0f * static_cast<float>(i), 560.0f}, {20.0f, 20.0f});
      paint_icon(static_cast<IconId>(i * 12), p, square, i % 3 == 0 ? kAccent : text);
    }

    // A frame, a plain button and a label laid out by a region.
    UiBuilder lb;
    lb.max_rect = Rect::from_min_size({x0 + 230.0f, 420.0f}, {260.0f, 200.0f});
    ui.scope(lb, [&](Ui& col) {
      Frame::popup(st).show(col, [&](Ui& inner) {
        inner.label("A popup frame");
        inner.horizontal([&](Ui& row) {
          row.button("Button");
          row.button("Selected", true);
        });
      });
    });
    (void)ctx;
  });
}

struct Gallery {
  std::string screenshot;
  int frames_before_shot = 6;
  bool passed = false;
  bool shot_taken = false;
};

}  // namespace

int main(int argc, char** argv) {
  Gallery gallery;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--screenshot" && i + 1 < argc) {
      gallery.screenshot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--screenshot <file.png>]\n", argv[0]);
      return 2;
    }
  }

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
    options.after_render = [&gallery](int w, int h, uint64_t frame) {
      if (gallery.shot_taken || frame < static_cast<uint64_t>(gallery.frames_before_shot)) return;
      gallery.shot_taken = true;
      const std::vector<uint8_t> rgba = quillon::read_gl_pixels(w, h);
      if (auto st = quillon::write_png_file(gallery.screenshot, w, h, rgba); !st) {
        std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
        return;
      }
      const int L = static_cast<int>(kPanelWidth);
      const Rect card = kCard;
      const int cx = static_cast<int>(card.center().x), cy = static_cast<int>(card.center().y) + 28;
      const int tx = static_cast<int>(kTranslucent.center().x), ty = static_cast<int>(kTranslucent.center().y);
      std::vector<Sample> samples;
      for (int panel = 0; panel < 2; ++panel) {
        const int ox = panel * L;
        const bool dark = panel == 0;
        const std::string name = dark ? "dark " : "light ";
        const Style st = dark ? Style::dark() : Style::light();
        const auto bg = st.visuals.panel_fill;
        const auto fill = dark ? kDarkCard : kLightCard;
        samples.push_back({name + "panel background", ox + 8, static_cast<int>(kHeight) - 8,
                           [=](const uint8_t* p) { return near(p, bg.r, bg.g, bg.b, 3); }});
        samples.push_back({name + "card fill", ox + cx, cy, [=](const uint8_t* p) { return near(p, fill.r, fill.g, fill.b, 3); }});
        samples.push_back({name + "inside stroke", ox + static_cast<int>(card.min.x) + 1, cy,
                           [](const uint8_t* p) { return near(p, kAccent.r, kAccent.g, kAccent.b, 12); }});
        samples.push_back({name + "nothing of the stroke outside the edge", ox + static_cast<int>(card.min.x) - 2, cy,
                           [](const uint8_t* p) { return !near(p, kAccent.r, kAccent.g, kAccent.b, 60); }});
        samples.push_back({name + "small top-left corner keeps the fill", ox + static_cast<int>(card.min.x) + 4,
                           static_cast<int>(card.min.y) + 4,
                           [=](const uint8_t* p) { return near(p, fill.r, fill.g, fill.b, 12); }});
        samples.push_back({name + "large bottom-right corner is cut off", ox + static_cast<int>(card.max.x) - 4,
                           static_cast<int>(card.max.y) - 4,
                           [=](const uint8_t* p) {
                             return !near(p, fill.r, fill.g, fill.b, 12) && !near(p, kAccent.r, kAccent.g, kAccent.b, 60);
                           }});
        samples.push_back({name + "shadow below the card", ox + cx, static_cast<int>(card.max.y) + 6,
                           [=](const uint8_t* p) {
                             const uint8_t b3[3] = {bg.r, bg.g, bg.b};
                             return luminance(p) + 3 < luminance(b3);
                           }});
        // Straight (230, 40, 40) at alpha 128 over the panel.
        const float a = 128.0f / 255.0f;
        const int er = static_cast<int>(std::lround(230 * a + bg.r * (1 - a)));
        const int eg = static_cast<int>(std::lround(40 * a + bg.g * (1 - a)));
        const int eb = static_cast<int>(std::lround(40 * a + bg.b * (1 - a)));
        samples.push_back({name + "premultiplied colour blended correctly", ox + tx, ty,
                           [=](const uint8_t* p) { return near(p, er, eg, eb, 6); }});
      }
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
    ImGuiIO& io = ImGui::GetIO();
    ImFont* inter = nullptr;
    const char* inter_path = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
    if (std::FILE* f = std::fopen(inter_path, "rb")) {
      std::fclose(f);
      inter = io.Fonts->AddFontFromFileTTF(inter_path, 18.0f);
    }
    if (inter == nullptr) inter = io.Fonts->AddFontDefault();
    auto app = std::make_unique<HostApp>(sc, [&gallery, shooting](Ui& root) {
      Context& ctx = root.ctx();
      draw_panel(root, 0.0f, ctx.dark_style(), "Dark");
      draw_panel(root, kPanelWidth, ctx.light_style(), "Light");
      if (shooting) {
        if (gallery.shot_taken) ctx.send_window_command(quillon::WindowCommand::close());
        else ctx.request_repaint();
      }
    });
    app->ctx().fonts().set_family("proportional", inter);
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
