#include "app/native_window.h"

#include <fmt/format.h>

#include "app/product.h"

extern "C" const unsigned char quillon_window_icon_png[];
extern "C" const unsigned char quillon_window_icon_png_end[];

namespace quillon {

namespace {

// Placeholder application until the workbench lands: the shell clears the
// window every frame and nothing else is drawn.
class EmptyWorkbench final : public ShellApp {
 public:
  explicit EmptyWorkbench(std::optional<std::string> capture_path) : capture_path_(std::move(capture_path)) {}
  void update() override {}

 private:
  std::optional<std::string> capture_path_;
};

}  // namespace

NativeOptions build_native_options(const std::string& identifier, const std::string& title) {
  NativeOptions options;
  options.app_id = fmt::format(fmt::runtime(kApplicationIdTemplate), identifier);
  options.title = title;
  options.inner_width = 1380.0f;
  options.inner_height = 860.0f;
  options.min_inner_width = 960.0f;
  options.min_inner_height = 620.0f;
  options.decorated = false;
  options.icon = decode_png_icon(quillon_window_icon_png,
                                 static_cast<size_t>(quillon_window_icon_png_end - quillon_window_icon_png));
  return options;
}

Status launch_gui(std::optional<std::string> capture_path) { return run_native_window(std::move(capture_path)); }

Status run_native_window(std::optional<std::string> capture_path) {
  NativeOptions options = build_native_options(kProductIdentifier, kProductDisplayName);
  return run_shell(kProductDisplayName, options, [path = std::move(capture_path)](const ShellContext&) {
    return std::make_unique<EmptyWorkbench>(path);
  });
}

}  // namespace quillon
