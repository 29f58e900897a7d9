#include "app/workbench_app.h"

#include <imgui.h>

#include "app/controller.h"
#include "app/interim_services.h"
#include "app/kit_setup.h"
#include "app/unsaved_guard.h"
#include "domain/session/trace_refresh.h"
#include "orvik-core/host/context.h"
#include "orvik-core/host/ui.h"

namespace quillon {
namespace {

// The real window's passes, read from the UI layer's context.
class ContextPass final : public FramePass {
 public:
  ContextPass(orvik::Ui& root, const WorkbenchRenderer& renderer) : root_(root), renderer_(renderer) {}
  int pass_index() const override { return root_.ctx().pass_index(); }
  bool will_discard() const override { return root_.ctx().will_discard(); }
  DroppedFiles read_dropped_files() const override {
    return quillon::read_dropped_files(root_.ctx().hovered_files(), root_.ctx().dropped_files());
  }
  UiActions render(const WorkbenchView& view, UiState& draft) override { return renderer_(root_, view, draft); }

 private:
  orvik::Ui& root_;
  const WorkbenchRenderer& renderer_;
};

// The shell's application object: the UI layer's context of the window and
// the workbench drawn into it. The context outlives the workbench.
class WorkbenchShellApp final : public ShellApp {
 public:
  WorkbenchShellApp(const ShellContext& shell, PassObserver observer)
      : ctx_(*shell.port), native_window_(shell.sdl_window), observer_(std::move(observer)) {}
  ~WorkbenchShellApp() override { end_workbench_app(std::move(app_)); }
  void update() override {
    if (observer_) observer_(ctx_);
    ctx_.run_pass([this](orvik::Ui& root) { app_update(*app_, root, native_window_); });
  }
  // The kit's fonts and every text size asked for reach ImGui's atlas here;
  // without it text is drawn in ImGui's built-in font.
  bool update_font_atlas() override { return ctx_.update_font_atlas(*ImGui::GetIO().Fonts); }
  bool close_requested() override { return !app_ || app_close_requested(*app_); }
  orvik::Context& ctx() { return ctx_; }
  void set_app(std::unique_ptr<WorkbenchApp> app) { app_ = std::move(app); }

 private:
  orvik::Context ctx_;
  std::unique_ptr<WorkbenchApp> app_;
  void* native_window_;
  PassObserver observer_;
};

}  // namespace

WorkbenchApp::~WorkbenchApp() = default;

Result<std::unique_ptr<WorkbenchApp>> app_new(orvik::Context& gui, AppServices services,
                                              std::optional<std::string> capture_path) {
  install_kit_fonts_and_language(gui);

  auto app = std::make_unique<WorkbenchApp>();
  app->gui = &gui;
  app->settings_paths = std::move(services.settings_paths);
  app->dialogs = std::move(services.dialogs);
  app->renderer = std::move(services.renderer);
  app->model = initial_session_state();
  app->trace_runner = std::make_unique<TraceRefreshRunner>(repaint_waker(gui.repaint_signal()));
  app->model.trace_refresh.runner = app->trace_runner.get();

  SettingsLoad loaded = load_settings(app->settings_paths.file);
  if (loaded.settings) {
    app->model.settings = std::move(*loaded.settings);
  } else if (loaded.error) {
    app->model.notice = settings_load_notice(*loaded.error, app->settings_paths);
  }
  apply_language_tag(gui, app->model.settings.language);
  apply_app_theme(gui, app->model.settings.theme);

  Result<std::unique_ptr<BackgroundWork>> worker = services.start_background(gui.repaint_signal());
  if (!worker) return make_error(worker.error());
  app->worker = std::move(*worker);
  app->next_request_id = 2;

  app->worker->submit_worker_request(
      *app, WorkerRequest{WorkerRequest::LinuxSetupStatus{}, 1, app->model.load_generation});
  if (capture_path) {
    app->ui.show_start_screen = false;
    open_capture(*app, *capture_path);
  }
  return app;
}

void app_update(WorkbenchApp& app, orvik::Ui& root, void* native_window) {
  if (root.ctx().pass_index() == 0) app.dialogs->set_parent_window(native_window);
  ContextPass pass(root, app.renderer);
  controller_frame(app, pass);
}

Result<std::unique_ptr<ShellApp>> create_app(const ShellContext& shell, std::optional<std::string> capture_path,
                                             PassObserver observer) {
  auto host = std::make_unique<WorkbenchShellApp>(shell, std::move(observer));
  Result<std::unique_ptr<WorkbenchApp>> app =
      app_new(host->ctx(), make_program_services(), std::move(capture_path));
  if (!app) return make_error(app.error());
  host->set_app(std::move(*app));
  return std::unique_ptr<ShellApp>(std::move(host));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

void end_workbench_app(std::unique_ptr<WorkbenchApp> app) {
  if (!app) return;
  // Saves and exports still queued are finished first: the user's files are
  // whole before anything of the session goes.
  app->worker.reset();
  settle_trace_refresh(app->model, HeldBatches::Drop);
  if (!kLeakChecked) {
    // The process ends right after the window: the session is left to the
    // system, which takes its memory back whole, instead of being freed
    // object by object (half a second at a million events). Builds that
    // check for leaks free it, so that every allocation is seen freed.
    static_cast<void>(new SessionModel(std::move(app->model)));
    if (app->trace_runner) app->trace_runner->leave_discards();
  }
  app.reset();
}

void persist_settings(WorkbenchApp& app) { persist_settings(app.model, app.settings_paths); }

void open_capture(WorkbenchApp& app, const std::string& path) {
  app.worker->stop_live_capture(app);
  // The capture's own "stopped" will carry an older generation and be dropped.
  CaptureStatus& status = app.model.snapshot.state.status;
  if (status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused) {
    status = CaptureStatus::Stopped;
  }
  app.model.load_generation += 1;
  app.model.notice.reset();  // an earlier request's notice would be stale
  app.model.busy_text = "Loading USB capture\u2026";
  WorkerRequest request{WorkerRequest::OpenCapture{path, loaded_session_query(app.model)}, app.take_request_id(),
                        app.model.load_generation};
  app.worker->submit_worker_request(app, std::move(request));
}

}  // namespace quillon
