#pragma once
// Fakes of the application's services for tests: the worker and live capture
// record what they are asked, the native dialogs finish as scripted, the
// settings store keeps what it saves and can be told to fail. Each fake keeps
// its record in a shared log the test holds on to after handing it over.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/workbench_app.h"
#include "app/testing/scratch_dir.h"
#include "orvik-core/host/testing/harness.h"

namespace quillon::testing {

struct ServiceLog {
  // Worker and live capture.
  std::vector<WorkerRequest> requests;
  int live_starts = 0;
  int live_stops = 0;
  std::optional<bool> live_paused;
  int worker_event_drains = 0;
  int live_event_drains = 0;
  // Events the next drain applies (each a change to the app).
  std::vector<std::function<void(WorkbenchApp&)>> worker_events;
  // Native dialogs.
  std::vector<DialogKind> dialogs_opened;
  std::optional<DialogKind> pending_dialog;
  std::optional<DialogCompletion> dialog_result;  // what the next poll returns
  int dialog_polls = 0;
};

class FakeBackground final : public BackgroundWork {
 public:
  explicit FakeBackground(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
  void submit_worker_request(WorkbenchApp&, WorkerRequest request) override {
    log_->requests.push_back(std::move(request));
  }
  void apply_worker_events(WorkbenchApp& app) override {
    ++log_->worker_event_drains;
    auto events = std::move(log_->worker_events);
    log_->worker_events.clear();
    for (auto& event : events) event(app);
  }
  void apply_live_events(WorkbenchApp&) override { ++log_->live_event_drains; }
  void start_live_capture(WorkbenchApp&) override { ++log_->live_starts; }
  void stop_live_capture(WorkbenchApp&) override { ++log_->live_stops; }
  void set_live_paused(WorkbenchApp&, bool paused) override { log_->live_paused = paused; }

 private:
  std::shared_ptr<ServiceLog> log_;
};

class FakeDialogs final : public NativeDialogs {
 public:
  explicit FakeDialogs(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
  void open_native_dialog(WorkbenchApp&, DialogKind kind) override {
    log_->dialogs_opened.push_back(kind);
    if (!log_->pending_dialog) log_->pending_dialog = kind;
  }
  bool dialog_pending() const override { return log_->pending_dialog.has_value(); }
  std::optional<DialogCompletion> poll_dialog() override {
    ++log_->dialog_polls;
    if (!log_->dialog_result) return std::nullopt;
    log_->pending_dialog.reset();
    return std::exchange(log_->dialog_result, std::nullopt);
  }
  void set_parent_window(void*) override {}

 private:
  std::shared_ptr<ServiceLog> log_;
};

inline AppServices fake_services(const std::shared_ptr<ServiceLog>& log, SettingsPaths settings_paths,
                                 WorkbenchRenderer renderer = {}) {
  AppServices services;
  services.start_background = [log](std::shared_ptr<RepaintSignal>) -> Result<std::unique_ptr<BackgroundWork>> {
    return std::unique_ptr<BackgroundWork>(std::make_unique<FakeBackground>(log));
  };
  services.dialogs = std::make_unique<FakeDialogs>(log);
  services.settings_paths = std::move(settings_paths);
  services.renderer = renderer ? std::move(renderer) : WorkbenchRenderer(draw_placeholder_workbench);
  return services;
}

// Settings paths inside a scratch folder, the file not yet there.
inline SettingsPaths scratch_settings_paths(const ScratchDir& dir) {
  const std::string directory = (dir.path() / "data" / "morvane-works" / "quillon").string();
  return SettingsPaths{directory, directory + "/settings.json"};
}

// An application built by the real start-up over fakes, in a headless window,
// with its settings file in a scratch folder.
struct TestApp {
  ScratchDir dir;
  SettingsPaths settings_paths = scratch_settings_paths(dir);
  orvik::testing::Harness harness;
  std::shared_ptr<ServiceLog> log = std::make_shared<ServiceLog>();
  std::unique_ptr<WorkbenchApp> app;

  // `settings_text`, when given, is the settings file found at start-up;
  // `window`, the size of the headless window.
  explicit TestApp(std::optional<std::string> capture_path = std::nullopt, WorkbenchRenderer renderer = {},
                   std::optional<std::string> settings_text = std::nullopt, orvik::Vec2 window = {800.0f, 600.0f})
      : harness(orvik::testing::HarnessOptions{window}) {
    if (settings_text) {
      std::filesystem::create_directories(settings_paths.directory);
      write_file(settings_paths.file, *settings_text);
    }
    Result<std::unique_ptr<WorkbenchApp>> built = app_new(
        harness.ctx(), fake_services(log, settings_paths, std::move(renderer)), std::move(capture_path));
    if (built) app = std::move(*built);
  }
  // What the settings file holds now.
  std::optional<AppSettings> saved_settings() const { return load_settings(settings_paths.file).settings; }
  WorkbenchApp& operator*() { return *app; }
  WorkbenchApp* operator->() { return app.get(); }
  // One frame of the real window through the application.
  const orvik::testing::FrameCapture& frame() {
    return harness.frame([this](orvik::Ui& root) { app_update(*app, root, nullptr); });
  }
};

}  // namespace quillon::testing
