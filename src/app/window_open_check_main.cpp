// A test build of the window: starts the workbench exactly as the program
// does for "quillon <capture>" (the same start-up, services and frame step)
// and watches the application's state until the status line reads
// "Capture loaded — <title> (<n> transactions)", with the title and count an
// import of the same file gives. Then it closes the window and exits 0; it
// exits 1 when that text has not shown after 60 seconds.
//
//   quillon_open_check <capture file>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/interim_services.h"
#include "app/native_window.h"
#include "app/notices.h"
#include "app/product.h"
#include "app/workbench_app.h"
#include "backend/capture/import/capture_import.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"
#include "platform-core/process/tool_usage.h"

namespace quillon {
namespace {

struct Watch {
  std::string expected;
  std::string last;
  bool seen = false;
};

class CheckedWorkbench final : public ShellApp {
 public:
  CheckedWorkbench(const ShellContext& shell, std::string path, Watch& watch)
      : ctx_(*shell.port), native_window_(shell.sdl_window), watch_(watch) {
    Result<std::unique_ptr<WorkbenchApp>> app = app_new(ctx_, make_program_services(), std::move(path));
    if (app) app_ = std::move(*app);
  }
  void update() override {
    if (!app_ || std::chrono::steady_clock::now() > deadline_) {
      ctx_.send_window_command(WindowCommand::close());
      return;
    }
    ctx_.run_pass([this](orvik::Ui& root) { app_update(*app_, root, native_window_); });
    watch_.last = status_line_text(app_->model, 0);
    if (watch_.last == watch_.expected) watch_.seen = true;
    if (watch_.seen && ++frames_after_ >= 3) ctx_.send_window_command(WindowCommand::close());
  }

 private:
  orvik::Context ctx_;
  void* native_window_;
  Watch& watch_;
  std::unique_ptr<WorkbenchApp> app_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int frames_after_ = 0;
};

int run(const std::string& path) {
  Result<CaptureSession> imported = import_capture_file(path);
  if (!imported) {
    std::fprintf(stderr, "cannot import %s: %s\n", path.c_str(), imported.error().c_str());
    return 1;
  }
  Watch watch;
  watch.expected = fmt::format("Capture loaded \u2014 {} ({} transactions)", imported->title, imported->rows.size());
  const Status shell = run_shell(kProductDisplayName, build_native_options(kProductIdentifier, kProductDisplayName),
                                 [&](const ShellContext& context) -> std::unique_ptr<ShellApp> {
                                   return std::make_unique<CheckedWorkbench>(context, path, watch);
                                 });
  if (!shell) {
    std::fprintf(stderr, "window: %s\n", shell.error().c_str());
    return 1;
  }
  std::printf("status line: %s\n", watch.last.c_str());
  if (!watch.seen) {
    std::fprintf(stderr, "expected: %s\n", watch.expected.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  constexpr quillon::ToolUsage kUsage{
      "<capture file>",
      "Starts the workbench as \"quillon <capture file>\" does and exits 0 once the status line reports the\n"
      "capture loaded with the title and transaction count an import of the file gives, 1 when it has not\n"
      "after 60 seconds.\n"};
  quillon::answer_help(argc, argv, kUsage);
  return quillon::run(quillon::only_argument(argc, argv, kUsage, "<capture file>"));
}
