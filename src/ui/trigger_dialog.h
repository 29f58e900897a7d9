#pragma once
// The capture stop trigger dialog's pieces: the form body (arm switch and
// badge, the error condition, four match filters) and the footer's Reset,
// Apply and Cancel, whose requests the host acts on after the modal is
// drawn. GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {
class Ui;
}

namespace quillon {

// What the footer's buttons asked for in this frame.
struct TriggerFooterFlags {
  bool reset = false;
  bool apply = false;
  bool cancel = false;
};

// The widths of the filter section's two columns for an available width.
struct TriggerColumns {
  float left = 0.0f;
  float right = 0.0f;
};
TriggerColumns trigger_columns(float available_width);

// Whether the trigger can use the form's endpoint and limit as they stand
// (the other fields take any text); Apply waits for it.
bool trigger_form_usable(const UiState& form);

void draw_trigger_form(orvik::Ui& ui, UiState& form, const orvik::Catalog& catalog);
void draw_trigger_footer(orvik::Ui& ui, const UiState& form, const orvik::Catalog& catalog,
                         TriggerFooterFlags& flags);
// After the modal: Reset, else Apply (refused, the dialog staying open, while
// the form is not usable), else Cancel or the modal's own close.
void apply_trigger_footer(const TriggerFooterFlags& flags, bool modal_closed, UiState& draft, UiActions& actions);

}  // namespace quillon
