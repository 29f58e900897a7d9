/*
 * Connects the background work, which knows only a host interface, to the WorkbenchApp. A call
 * from the application enters WorkbenchBackground, which wraps the application in an AppHost and
 * passes both on to Background; Background then reads and changes the model, the UI state and the
 * window through that host. The starter made at the end builds this chain when app_new runs it,
 * and hands a failed start back as an error.
 */
#include "app/workbench_background.h"

#include <utility>

#include "app/notices.h"
#include "app/reducer_trace.h"
#include "app/unsaved_guard.h"
#include "app/workbench_app.h"
#include "orvik-core/host/context.h"

namespace quillon {
namespace {

// The application object behind the background work's host interface.
class AppHost final : public BackgroundHost {
 public:
  explicit AppHost(WorkbenchApp& app) : app_(app) {}
  SessionModel& model() override { return app_.model; }
  void set_show_start_screen(bool shown) override { app_.ui.show_start_screen = shown; }
  bool live_start_pending() const override { return app_.ui.live_start_pending; }
  void set_live_start_pending(bool pending) override { app_.ui.live_start_pending = pending; }
  void open_linux_access_dialog() override { app_.ui.dialog = WorkbenchDialog::LinuxAccess; }
  void close_linux_access_dialog() override {
    // Another dialog that has replaced this one, such as the unsaved-changes question, stays open.
    if (app_.ui.dialog == WorkbenchDialog::LinuxAccess) app_.ui.dialog = WorkbenchDialog::None;
  }
  std::uint64_t take_request_id() override { return app_.take_request_id(); }
  // The qualification is needed: inside the class the plain name finds this member, which hides
  // the free function. The same holds for persist_settings below.
  void clear_filter_fields() override { quillon::clear_filter_fields(app_.ui); }
  void persist_settings() override { quillon::persist_settings(app_); }
  void close_window() override {
    if (app_.gui) app_.gui->send_window_command(WindowCommand::close());
  }
  void ask_before_closing() override {
    app_.close_confirmed = false;  // it covered the work of then, not what came since
    ask_before_discarding(app_, UiAction::Quit{});
    if (app_.gui) app_.gui->request_repaint();
  }
  void session_written(std::uint64_t request_id, bool written) override {
    note_session_written(app_, request_id, written);
  }
  void setup_status_applied() override {
    // Reads the flag and clears it in one step, so one request gives one notice. The answer to the
    // start-up request, which nobody asked for, finds it false and stays silent.
    if (!std::exchange(app_.setup_refresh_asked, false)) return;
    app_.model.notice = setup_refresh_notice(app_.model);
  }

 private:
  WorkbenchApp& app_;
};

class WorkbenchBackground final : public BackgroundWork {
 public:
  explicit WorkbenchBackground(std::unique_ptr<Background> background) : background_(std::move(background)) {}

  void submit_worker_request(WorkbenchApp& app, WorkerRequest request) override {
    // The host lives on the stack for this one call, so nothing behind it may keep a reference to
    // it.
    AppHost host(app);
    background_->submit_worker_request(host, std::move(request));
  }
  void apply_worker_events(WorkbenchApp& app) override {
    AppHost host(app);
    background_->apply_worker_events(host);
  }
  void apply_live_events(WorkbenchApp& app) override {
    AppHost host(app);
    background_->apply_live_events(host);
  }
  void start_live_capture(WorkbenchApp& app) override {
    AppHost host(app);
    background_->start_live_capture(host);
  }
  void stop_live_capture(WorkbenchApp&) override { background_->stop_live_capture(); }
  void set_live_paused(WorkbenchApp&, bool paused) override { background_->set_live_paused(paused); }
  bool request_close(WorkbenchApp& app) override {
    AppHost host(app);
    return background_->request_close(host);
  }

 private:
  // Sole owner: end_workbench_app resets the application's worker, and this with it, to have
  // queued saves finished first.
  std::unique_ptr<Background> background_;
};

}  // namespace

BackgroundStarter make_background_starter(Background::Options options) {
  // The options are held by the starter and stay unchanged by a start. Their usbmon is a pointer,
  // so the system it points at must outlive the capture thread.
  return [options = std::move(options)](
             std::shared_ptr<RepaintSignal> signal) -> Result<std::unique_ptr<BackgroundWork>> {
    Result<std::unique_ptr<Background>> started = Background::start(repaint_waker(std::move(signal)), options);
    if (!started) return make_error(started.error());
    return std::unique_ptr<BackgroundWork>(std::make_unique<WorkbenchBackground>(std::move(*started)));
  };
}

BackgroundStarter make_background_starter() { return make_background_starter(Background::Options{}); }

}  // namespace quillon
