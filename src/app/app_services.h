#pragma once
// What the application object reaches outside the GUI thread's own code: the
// background worker and the live capture, and the native file dialogs. The
// application core calls these at the points its frame step and reducer
// name; each service is built in its own files and tests hand the
// application fakes. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs/dialog_kind.h"
#include "app/worker_request.h"
#include "platform-core/window/repaint_signal.h"
#include "usb-core/result.h"

namespace quillon {

struct WorkbenchApp;

// The worker and the live capture as the GUI thread sees them. Destroying it
// closes the worker's request queue and tells a live capture to stop, waiting
// for neither thread.
class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  // Queues a request without blocking. A busy or vanished worker drops the
  // request and says so with a notice; a vanished one is started again.
  virtual void submit_worker_request(WorkbenchApp& app, WorkerRequest request) = 0;
  // The worker's answers that have arrived, each applied to the app in
  // arrival order; a worker found gone is started again without a notice.
  virtual void apply_worker_events(WorkbenchApp& app) = 0;
  // The same for the live capture's events.
  virtual void apply_live_events(WorkbenchApp& app) = 0;
  // Starts a live capture, or waits for a usable capture setup.
  virtual void start_live_capture(WorkbenchApp& app) = 0;
  // Asks the capture to end; never waits for its thread.
  virtual void stop_live_capture(WorkbenchApp& app) = 0;
  virtual void set_live_paused(WorkbenchApp& app, bool paused) = 0;
  // The window is asked to close. False while a file the user asked for is
  // still being written: the service then closes the window itself when done.
  virtual bool request_close(WorkbenchApp&) { return true; }
};

// Starts the worker thread; fails with the system's error text.
using BackgroundStarter = std::function<Result<std::unique_ptr<BackgroundWork>>(std::shared_ptr<RepaintSignal>)>;

// How a native dialog ended. Unavailable: the desktop has no file chooser
// to ask (no session bus, no portal, or a portal without one); Failed: the
// chooser was asked and broke part-way.
struct DialogCompletion {
  enum class Outcome : std::uint8_t { Failed, Cancelled, Chosen, Unavailable };
  DialogKind kind = DialogKind::OpenCapture;
  Outcome outcome = Outcome::Cancelled;
  std::filesystem::path path;  // Chosen only
  std::string detail;          // Failed, Unavailable: what went wrong
};

// The one pending native file dialog.
class NativeDialogs {
 public:
  virtual ~NativeDialogs() = default;
  // Starts the dialog of this kind unless one is pending (then nothing happens).
  virtual void open_native_dialog(WorkbenchApp& app, DialogKind kind) = 0;
  virtual bool dialog_pending() const = 0;
  // Polls the pending dialog once; when it has finished, frees the slot and
  // returns how it ended.
  virtual std::optional<DialogCompletion> poll_dialog() = 0;
  // The window every dialog is parented to, renewed at the start of each frame.
  virtual void set_parent_window(void* native_window) = 0;
};

}  // namespace quillon
