#include "app/interim_services.h"

#include "app/controller.h"
#include "app/dialogs/portal_dialogs.h"

namespace quillon {
namespace {

// SERVICE CALL SITE: replaced by the background worker and the live capture.
// Requests are dropped (with their busy text, so nothing looks stuck) and no
// event ever arrives.
class NoBackgroundWork final : public BackgroundWork {
 public:
  void submit_worker_request(WorkbenchApp& app, WorkerRequest) override { app.model.busy_text.reset(); }
  void apply_worker_events(WorkbenchApp&) override {}
  void apply_live_events(WorkbenchApp&) override {}
  void start_live_capture(WorkbenchApp&) override {}
  void stop_live_capture(WorkbenchApp&) override {}
  void set_live_paused(WorkbenchApp&, bool) override {}
};

}  // namespace

AppServices make_program_services() {
  AppServices services;
  services.start_background = [](std::shared_ptr<RepaintSignal>) -> Result<std::unique_ptr<BackgroundWork>> {
    return std::unique_ptr<BackgroundWork>(std::make_unique<NoBackgroundWork>());
  };
  services.dialogs = make_portal_dialogs();
  services.settings_paths = resolve_settings_paths();
  services.renderer = draw_placeholder_workbench;
  return services;
}

}  // namespace quillon
