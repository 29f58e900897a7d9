// Test program, not installed: the workbench window as the program builds it
// (start-up, services, frame step and renderer), with the STM32 stall lab
// loaded and one transaction selected, screenshotted once it has settled.
// Mode "stall" selects the stalled control transfer and expects the packet
// inspector's status banner; mode "ok" selects a completed transfer and
// expects the inspector without a banner; modes "hex", "codegen" and "notes"
// show that transfer in the other tabs. Mode "trigger" opens the capture stop
// trigger dialog over it on a trigger kept from before whose payload hex no
// longer reads and whose packet limit is 0, and expects the words under both
// fields, the hex field edged in red and Apply disabled. Exit 0 when the
// pixels are as expected.
//
//   inspector_window_check <stall|ok|hex|codegen|notes|trigger> <screenshot.png>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/interim_services.h"
#include "app/native_window.h"
#include "app/workbench_app.h"
#include "backend/capture/lab/lab_capture.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "orvik-core/theme/colors.h"
#include "orvik-core/theme/theme.h"
#include "platform-core/process/tool_usage.h"
#include "platform-core/window/shell.h"
#include "ui/menus.h"

namespace {

using namespace quillon;

constexpr std::uint64_t kFramesBeforeShot = 12;

constexpr char kHexWords[] = "Not hex bytes, e.g. 55 53 42 43";
constexpr char kZeroLimitWords[] = "0 stops nothing: use 1 or more";
constexpr char kHexField[] = "Payload Hex contains";
constexpr char kApply[] = "Apply Trigger";

struct Check {
  bool stall = true;
  bool trigger = false;
  InspectorTab tab = InspectorTab::DecodedFields;
  std::string path;
  std::optional<orvik::OrvikTheme> theme;
  bool shot_taken = false;
  bool passed = false;
  // The trigger dialog's widgets of the last frame drawn, in points.
  std::vector<orvik::WidgetInfo> widgets;
  float points_wide = 0.0f;
};

struct Pixel {
  std::uint8_t r, g, b;
  bool operator==(const Pixel&) const = default;
};

Pixel pixel_at(const std::vector<std::uint8_t>& rgba, int w, int x, int y) {
  const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
  return {p[0], p[1], p[2]};
}

Pixel opaque(orvik::Color32 c) { return {c.r, c.g, c.b}; }

// The banner's strip: a column of at least 12 pixels of the error red, 3
// pixels wide. Returns its top-left pixel.
std::optional<std::pair<int, int>> find_banner_strip(const std::vector<std::uint8_t>& rgba, int w, int h, Pixel red) {
  for (int x = 0; x + 3 < w; ++x) {
    int run = 0;
    for (int y = 0; y < h; ++y) {
      const bool strip = pixel_at(rgba, w, x, y) == red && pixel_at(rgba, w, x + 2, y) == red &&
                         !(pixel_at(rgba, w, x + 3, y) == red) && (x == 0 || !(pixel_at(rgba, w, x - 1, y) == red));
      run = strip ? run + 1 : 0;
      if (run >= 12) return std::make_pair(x, y - run + 1);
    }
  }
  return std::nullopt;
}

int count_pixels(const std::vector<std::uint8_t>& rgba, int w, int y0, int y1, Pixel colour) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < w; ++x) n += pixel_at(rgba, w, x, y) == colour ? 1 : 0;
  }
  return n;
}

bool check_pixels(const Check& check, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!check.theme) {
    std::fprintf(stderr, "FAIL no theme seen\n");
    return false;
  }
  const orvik::OrvikTheme& theme = *check.theme;
  const Pixel red = theme.dark ? Pixel{0xF8, 0x5C, 0x72} : Pixel{0xCC, 0x22, 0x3A};
  bool ok = true;
  const auto report = [&](bool good, const std::string& what) {
    std::printf("%s %s\n", good ? "ok  " : "FAIL", what.c_str());
    ok = ok && good;
  };
  // The inspector's header strip (surface_raised) and body (surface) fill the
  // bottom of the window.
  const int header = count_pixels(rgba, w, h / 2, h, opaque(theme.surface_raised));
  const int body = count_pixels(rgba, w, h / 2, h, opaque(theme.surface));
  report(header > w * 10, "inspector header fill in the lower half (" + std::to_string(header) + " px)");
  report(body > w * 10, "inspector body fill in the lower half (" + std::to_string(body) + " px)");

  const auto strip = find_banner_strip(rgba, w, h, red);
  if (!check.stall) {
    report(!strip, "no status banner strip");
    return ok;
  }
  report(strip.has_value(), "status banner strip in the error red");
  if (!strip) return ok;
  const auto [x, y] = *strip;
  std::printf("     strip at (%d, %d)\n", x, y);
  // Right of the strip lies the banner's faint red fill over the body.
  const Pixel fill = pixel_at(rgba, w, x + 6, y + 4);
  const Pixel expected = opaque(orvik::composite_over(theme.surface, orvik::Color32::from_rgb(red.r, red.g, red.b).linear_multiply(0.09f)));
  report(fill == expected && fill.r > fill.g + 20,
         "banner fill beside the strip (" + std::to_string(fill.r) + ", " + std::to_string(fill.g) + ", " +
             std::to_string(fill.b) + ")");
  return ok;
}

// The trigger dialog: the words under the hex and limit fields in the
// danger red, the hex field's edge in it too, and Apply disabled.
bool check_trigger_dialog(const Check& check, const std::vector<std::uint8_t>& rgba, int w, int h) {
  if (!check.theme || check.points_wide <= 0.0f) {
    std::fprintf(stderr, "FAIL no theme or frame seen\n");
    return false;
  }
  const Pixel red = opaque(check.theme->danger);
  const float scale = static_cast<float>(w) / check.points_wide;
  bool ok = true;
  const auto report = [&](bool good, const std::string& what) {
    std::printf("%s %s\n", good ? "ok  " : "FAIL", what.c_str());
    ok = ok && good;
  };
  const auto find = [&](std::string_view label, orvik::WidgetRole role) -> const orvik::WidgetInfo* {
    for (const orvik::WidgetInfo& info : check.widgets) {
      if (info.label == label && info.role == role) return &info;
    }
    return nullptr;
  };
  const auto near_red = [&](int x, int y) {
    const Pixel p = pixel_at(rgba, w, x, y);
    return std::abs(p.r - red.r) <= 40 && std::abs(p.g - red.g) <= 40 && std::abs(p.b - red.b) <= 40;
  };
  // Red ink from the icon left of the words to their end: glyphs are
  // smoothed over the dialog's fill, so count pixels where red leads clearly.
  const auto reddish = [&](int x, int y) {
    const Pixel p = pixel_at(rgba, w, x, y);
    return p.r > p.g + 50 && p.r > p.b + 40;
  };
  const auto red_ink = [&](const orvik::Rect& r) {
    int n = 0;
    for (int y = std::max(0, static_cast<int>(r.top() * scale)); y < std::min(h, static_cast<int>(r.bottom() * scale)); ++y) {
      for (int x = std::max(0, static_cast<int>((r.left() - 20.0f) * scale));
           x < std::min(w, static_cast<int>(r.right() * scale)); ++x) {
        n += reddish(x, y) ? 1 : 0;
      }
    }
    return n;
  };
  for (const char* words : {kHexWords, kZeroLimitWords}) {
    const orvik::WidgetInfo* message = find(words, orvik::WidgetRole::Label);
    report(message != nullptr, std::string("\"") + words + "\" under its field");
    if (message == nullptr) continue;
    const int ink = red_ink(message->rect);
    report(ink > 40, "  drawn in red (" + std::to_string(ink) + " px)");
  }
  const orvik::WidgetInfo* endpoint = find("Endpoint (e.g. 0x02 or 0x81 IN)", orvik::WidgetRole::TextInput);
  report(endpoint != nullptr && !endpoint->invalid, "the blank endpoint field reads as valid");
  const orvik::WidgetInfo* field = find(kHexField, orvik::WidgetRole::TextInput);
  report(field != nullptr && field->invalid, "the hex field reads as invalid");
  if (field != nullptr) {
    // The box's left edge, left of the text the field reports, at its middle.
    const int y = static_cast<int>(field->rect.center().y * scale);
    const int x1 = static_cast<int>(field->rect.left() * scale);
    int edge = -1;
    for (int x = std::max(0, x1 - static_cast<int>(16.0f * scale)); x < x1 && edge < 0; ++x) {
      if (near_red(x, y)) edge = x;
    }
    report(edge >= 0, "the hex field is edged in red (left of " + std::to_string(x1) + " at y " + std::to_string(y) +
                          (edge >= 0 ? ", at x " + std::to_string(edge) : std::string()) + ")");
  }
  const orvik::WidgetInfo* apply = find(kApply, orvik::WidgetRole::Button);
  report(apply != nullptr && !apply->enabled, "Apply Trigger is disabled");
  return ok;
}

std::optional<std::uint64_t> first_seq_with_status(const SessionModel& model, std::int32_t status) {
  for (const TransactionRow& row : model.rows) {
    if (row.status == status) return row.seq;
  }
  return std::nullopt;
}

// The window's application as the program's own, plus the test's steps
// around each pass. The context outlives the workbench.
class CheckShellApp final : public ShellApp {
 public:
  CheckShellApp(const ShellContext& shell, Check& check) : ctx_(*shell.port), native_window_(shell.sdl_window), check_(check) {
    Result<std::unique_ptr<WorkbenchApp>> built = app_new(ctx_, make_program_services(), std::nullopt);
    if (!built) {
      std::fprintf(stderr, "start-up: %s\n", built.error().c_str());
      std::exit(1);
    }
    app_ = std::move(*built);
    // Where choosing the lab from the File menu and clicking a row lead.
    load_capture_session(app_->model, load_lab_capture(LabCapture::Stm32EnumStall), SessionSource::from_lab(0));
    app_->ui.show_start_screen = false;
    const std::optional<std::uint64_t> seq = first_seq_with_status(app_->model, check.stall ? -32 : 0);
    if (!seq) {
      std::fprintf(stderr, "the lab has no transaction with the wanted status\n");
      std::exit(1);
    }
    select_transaction(app_->model, *seq);
    app_->model.inspector_tab = static_cast<std::uint8_t>(check.tab);
    if (check.trigger) {
      // A trigger kept as a file writes it, opened as the toolbar's Trigger does.
      CaptureTrigger kept;
      kept.enabled = true;
      kept.statusError = true;
      kept.hex = "0x55 0x53 0x42 0x4";
      kept.packetLimit = 0;
      app_->model.stop_trigger = kept;
      load_trigger_form(app_->model.stop_trigger, app_->ui);
      app_->ui.dialog = WorkbenchDialog::Trigger;
    }
  }
  void update() override {
    ctx_.run_pass([this](orvik::Ui& root) {
      app_update(*app_, root, native_window_);
      check_.theme = orvik::resolve_context_theme(root.ctx());
      check_.points_wide = root.ctx().screen_rect().width();
      if (check_.shot_taken) {
        root.ctx().send_window_command(WindowCommand::close());
      } else {
        root.ctx().request_repaint();
      }
    });
    // The pass just drawn is the one the screenshot shows.
    if (check_.trigger) check_.widgets = ctx_.previous_widget_infos();
  }
  bool update_font_atlas() override { return ctx_.update_font_atlas(*ImGui::GetIO().Fonts); }

 private:
  orvik::Context ctx_;
  std::unique_ptr<WorkbenchApp> app_;
  void* native_window_;
  Check& check_;
};

}  // namespace

constexpr ToolUsage kUsage{
    "<stall|ok|hex|codegen|notes|trigger> <screenshot.png>",
    "Opens the workbench window with the STM32 stall lab, selects a transaction for the mode (stall: the\n"
    "stalled control transfer; ok: a completed one; hex, codegen, notes: that one in the other tabs; trigger:\n"
    "the stop trigger dialog over it), saves a screenshot and exits 0 when its pixels are as expected.\n"};

int main(int argc, char** argv) {
  answer_help(argc, argv, kUsage);
  if (argc < 3) usage_error(argv[0], kUsage, argc == 1 ? "missing the mode" : "missing <screenshot.png>");
  if (argc > 3) usage_error(argv[0], kUsage, unexpected_argument(argv[3]));
  const std::string mode = argv[1];
  const std::vector<std::pair<std::string, InspectorTab>> modes = {
      {"stall", InspectorTab::DecodedFields}, {"ok", InspectorTab::DecodedFields}, {"hex", InspectorTab::HexAscii},
      {"codegen", InspectorTab::Codegen},     {"notes", InspectorTab::Notes},
      {"trigger", InspectorTab::DecodedFields}};
  const auto chosen = std::find_if(modes.begin(), modes.end(), [&](const auto& m) { return m.first == mode; });
  if (chosen == modes.end())
    usage_error(argv[0], kUsage, is_option(mode) ? unexpected_argument(mode) : "no mode " + mode);
  Check check;
  check.stall = mode == "stall";
  check.trigger = mode == "trigger";
  check.tab = chosen->second;
  check.path = argv[2];

  NativeOptions options = build_native_options("inspector-check", "Quillon");
  options.persist_window_state = false;
  options.after_render = [&check](int w, int h, std::uint64_t frame) {
    if (check.shot_taken || frame < kFramesBeforeShot) return;
    check.shot_taken = true;
    const std::vector<std::uint8_t> rgba = read_gl_pixels(w, h);
    if (auto st = write_png_file(check.path, w, h, rgba); !st) {
      std::fprintf(stderr, "screenshot: %s\n", st.error().c_str());
      return;
    }
    std::printf("screenshot: %s (%d x %d)\n", check.path.c_str(), w, h);
    check.passed = check.trigger ? check_trigger_dialog(check, rgba, w, h) : check_pixels(check, rgba, w, h);
  };

  Status run = run_shell("Quillon", options, [&check](const ShellContext& shell) -> std::unique_ptr<ShellApp> {
    return std::make_unique<CheckShellApp>(shell, check);
  });
  if (!run) {
    std::fprintf(stderr, "window: %s\n", run.error().c_str());
    return 1;
  }
  if (!check.shot_taken) {
    std::fprintf(stderr, "no screenshot taken\n");
    return 1;
  }
  return check.passed ? 0 : 1;
}
