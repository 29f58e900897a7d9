#pragma once
// WorkbenchApp: the one application object of the window. It owns the session
// model, the committed UI state and the frame's draft and actions, the
// services that reach the worker, the live capture, the native dialogs and
// the settings file, and the counter of request ids. The GUI shell builds it
// once (create_app) and drives it once per rendering pass (app_update).
// GUI thread only; other threads reach the window through queues and the
// repaint signal.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_services.h"
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "app/settings_file.h"
#include "domain/session/session_model.h"
#include "platform-core/window/shell.h"
#include "usb-core/result.h"

namespace orvik {
class Context;
class Ui;
}  // namespace orvik

namespace quillon {

// An action held back until the session is saved: the user answered Save to
// "Save changes to … before closing?". It runs once the save that answer
// started has written the session file; a cancelled save dialog or a failed
// save drops it. Other saves ending meanwhile (one the user started before)
// do not settle it.
struct HeldForSave {
  enum class Outcome : std::uint8_t { Waiting, Saved, Failed };
  UiAction action;
  std::optional<std::uint64_t> save_request;  // the request id of its save, once handed to the worker
  Outcome outcome = Outcome::Waiting;
};

struct WorkbenchApp {
  SessionModel model;
  UiState ui;                    // committed
  std::unique_ptr<BackgroundWork> worker;
  std::optional<UiState> draft;  // within a frame only
  UiActions actions;             // pushed during the current frame
  std::unique_ptr<NativeDialogs> dialogs;
  SettingsPaths settings_paths;
  std::optional<std::string> hovered_file;
  std::optional<std::string> last_file_folder;  // of the last path chosen in a file dialog
  // The action waiting for the answer to the unsaved-changes question.
  std::optional<UiAction> held_action;
  std::optional<HeldForSave> held_for_save;
  // The user let the window close with its unsaved changes (or they were
  // saved): a close is no longer questioned.
  bool close_confirmed = false;
  // The user asked to check the capture setup again: its answer says what it found.
  bool setup_refresh_asked = false;
  orvik::Context* gui = nullptr;
  WorkbenchRenderer renderer;
  std::uint64_t next_request_id = 2;
  // Refilters a large session's trace lists off this thread; the model points
  // at it. Declared after the model, so it is gone (its passes stopped)
  // before the session they read.
  std::unique_ptr<TraceRefreshRunner> trace_runner;

  WorkbenchApp() = default;
  WorkbenchApp(const WorkbenchApp&) = delete;
  WorkbenchApp& operator=(const WorkbenchApp&) = delete;
  // The worker's link closes and a live capture is told to stop, without
  // waiting for either thread.
  ~WorkbenchApp();

  // A new request id: the counter's value, then the counter grows by one.
  std::uint64_t take_request_id() { return next_request_id++; }
};

// What start-up needs besides the GUI context. The program resolves the
// settings paths from the environment; tests point them at a scratch folder.
struct AppServices {
  BackgroundStarter start_background;
  std::unique_ptr<NativeDialogs> dialogs;
  SettingsPaths settings_paths;
  WorkbenchRenderer renderer;
};

// Builds the application: fonts and language, settings, theme, worker, the
// first readiness request and the start-up capture. Fails only when the
// worker cannot be started.
Result<std::unique_ptr<WorkbenchApp>> app_new(orvik::Context& gui, AppServices services,
                                              std::optional<std::string> capture_path);

// One rendering pass: renews the dialogs' parent window in the first pass of
// a frame, then runs the frame step.
void app_update(WorkbenchApp& app, orvik::Ui& root, void* native_window);

// Called with the window's UI context before every pass; window tests use it
// to script input and read the widgets drawn. The program passes none.
using PassObserver = std::function<void(orvik::Context&)>;

// The shell's application: owns the UI layer's context for the window and the
// WorkbenchApp. Fails with the start-up error.
Result<std::unique_ptr<ShellApp>> create_app(const ShellContext& shell, std::optional<std::string> capture_path,
                                             PassObserver observer = {});

// Takes the application down once its window has closed, just before the
// process ends: waits for the saves and exports still queued, then lets the
// session go in bulk.
void end_workbench_app(std::unique_ptr<WorkbenchApp> app);

// Saves the model's settings to the settings file now; a failure leaves them
// changed in memory and shows the warning "Could not save settings".
void persist_settings(WorkbenchApp& app);

// Open a capture file through the worker: stops a live capture, raises the
// load generation, shows "Loading USB capture…" and queues the request.
void open_capture(WorkbenchApp& app, const std::string& path);

}  // namespace quillon
