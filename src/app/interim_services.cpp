#include "app/interim_services.h"

#include "app/controller.h"
#include "app/workbench_background.h"

namespace quillon {
namespace {

// SERVICE CALL SITE: replaced by the desktop portal's file chooser. Every
// dialog ends at once as unavailable.
class NoNativeDialogs final : public NativeDialogs {
 public:
  void open_native_dialog(WorkbenchApp&, DialogKind kind) override {
    if (!pending_) pending_ = DialogCompletion{kind, DialogCompletion::Outcome::Failed, {}};
  }
  bool dialog_pending() const override { return pending_.has_value(); }
  std::optional<DialogCompletion> poll_dialog() override { return std::exchange(pending_, std::nullopt); }
  void set_parent_window(void*) override {}

 private:
  std::optional<DialogCompletion> pending_;
};

}  // namespace

AppServices make_program_services() {
  AppServices services;
  services.start_background = make_background_starter();
  services.dialogs = std::make_unique<NoNativeDialogs>();
  services.settings_paths = resolve_settings_paths();
  services.renderer = draw_placeholder_workbench;
  return services;
}

}  // namespace quillon
