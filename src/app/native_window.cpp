#include "app/native_window.h"

#include <fmt/format.h>

#include "app/product.h"
#include "app/workbench_app.h"

extern "C" const unsigned char quillon_window_icon_png[];
extern "C" const unsigned char quillon_window_icon_png_end[];

namespace quillon {

namespace {

// Stands in for the workbench when it could not be built: closes the window
// at once so that the start-up error can be reported.
class FailedStart final : public ShellApp {
 public:
  explicit FailedStart(WindowPort& port) : port_(port) {}
  void update() override { port_.send_command(WindowCommand::close()); }

 private:
  WindowPort& port_;
};

}  // namespace

NativeOptions build_native_options(const std::string& identifier, const std::string& title) {
  NativeOptions options;
  options.app_id = fmt::format(fmt::runtime(kApplicationIdTemplate), identifier);
  options.title = title;
  options.inner_width = 1380.0f;
  options.inner_height = 860.0f;
  options.min_inner_width = 960.0f;
  // Room for the trace table's filter bar and eight rows beside the inspector.
  options.min_inner_height = 640.0f;
  options.decorated = false;
  // Dark grey 12, 12, 12 at alpha 180, premultiplied.
  constexpr float kAlpha = 180.0f / 255.0f;
  constexpr float kGrey = 12.0f / 255.0f * kAlpha;
  options.clear_color[0] = kGrey;
  options.clear_color[1] = kGrey;
  options.clear_color[2] = kGrey;
  options.clear_color[3] = kAlpha;
  options.icon = decode_png_icon(quillon_window_icon_png,
                                 static_cast<size_t>(quillon_window_icon_png_end - quillon_window_icon_png));
  return options;
}

Status launch_gui(std::optional<std::string> capture_path) { return run_native_window(std::move(capture_path)); }

Status run_native_window(std::optional<std::string> capture_path) {
  NativeOptions options = build_native_options(kProductIdentifier, kProductDisplayName);
  std::optional<std::string> start_error;
  Status run = run_shell(kProductDisplayName, options,
                         [path = std::move(capture_path), &start_error](const ShellContext& shell) {
                           Result<std::unique_ptr<ShellApp>> app = create_app(shell, path);
                           if (app) return std::move(*app);
                           start_error = app.error();
                           return std::unique_ptr<ShellApp>(std::make_unique<FailedStart>(*shell.port));
                         });
  if (start_error) return make_error(*start_error);
  return run;
}

}  // namespace quillon
