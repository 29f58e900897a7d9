/*
 * Connects the application object to the file dialog slot. Opening gathers the session file, last
 * folder, title and language from the app; polling later turns the slot's outcome into a
 * DialogCompletion. The repaint signal ties the two together, since the waker built from it runs
 * when the chooser has ended.
 */
#include "app/dialogs/portal_dialogs.h"

#include "app/dialogs/file_dialogs.h"
#include "app/workbench_app.h"
#include "orvik-core/host/context.h"
#include "orvik-core/i18n/window.h"

namespace quillon {

namespace {

class PortalDialogs final : public NativeDialogs {
 public:
  explicit PortalDialogs(std::string bus_address) : slot_(std::move(bus_address)) {}

  void open_native_dialog(WorkbenchApp& app, DialogKind kind) override {
    // Without a gui there is no signal, and the dialog texts fall back to English.
    std::shared_ptr<RepaintSignal> repaint = app.gui != nullptr ? app.gui->repaint_signal() : nullptr;
    // The dialog's answer asks for a frame, so the next frame polls it at once.
    const DialogProposal proposal =
        propose_dialog_file(kind, app.model.session_file_path, app.last_file_folder, app.model.title);
    // The desktop's chooser shows the title and file types in the window's language.
    const orvik::Language language =
        app.gui != nullptr ? orvik::get_active_language(*app.gui) : orvik::Language::English;
    // A request made while a dialog is pending is dropped, not queued.
    if (!slot_.open(kind, proposal, repaint_waker(repaint), language)) return;
    if (repaint) repaint->request_repaint();
  }

  bool dialog_pending() const override { return slot_.pending(); }

  std::optional<DialogCompletion> poll_dialog() override {
    std::optional<FileDialogResult> result = slot_.poll();
    // Empty both when no dialog is open and while one is still waiting; dialog_pending() tells
    // these apart.
    if (!result) return std::nullopt;
    DialogCompletion done;
    done.kind = result->kind;
    // Only Chosen carries a path, and only Failed and Unavailable carry a detail; Cancelled leaves
    // both at their defaults.
    switch (result->outcome.kind) {
      case FileDialogOutcome::Kind::Failed:
        done.outcome = DialogCompletion::Outcome::Failed;
        done.detail = result->outcome.detail;
        break;
      case FileDialogOutcome::Kind::Unavailable:
        done.outcome = DialogCompletion::Outcome::Unavailable;
        done.detail = result->outcome.detail;
        break;
      case FileDialogOutcome::Kind::Cancelled:
        done.outcome = DialogCompletion::Outcome::Cancelled;
        break;
      case FileDialogOutcome::Kind::Chosen:
        done.outcome = DialogCompletion::Outcome::Chosen;
        done.path = result->outcome.path;
        break;
    }
    return done;
  }

  void set_parent_window(void* native_window) override { slot_.set_parent_window(native_window); }

 private:
  FileDialogSlot slot_;
};

}  // namespace

std::unique_ptr<NativeDialogs> make_portal_dialogs(std::string bus_address) {
  return std::make_unique<PortalDialogs>(std::move(bus_address));
}

}  // namespace quillon
