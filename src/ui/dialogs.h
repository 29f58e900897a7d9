#pragma once
// The dialog host: draws the open in-window dialog (settings, Linux capture
// access, stop trigger, shortcuts, about, notices, typed file path, the
// unsaved-changes and remove-bookmark questions) as a kit modal over the
// whole window, or the start-up screen when no dialog is open and the draft
// asks for it. Dialogs edit only the draft and push UiActions; closing one
// sets the draft's dialog to None. GUI thread only, inside the frame.
#include <string_view>

#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "app/frame/workbench_view.h"
#include "orvik-core/components/modal/modal.h"

namespace orvik {
class Context;
}

namespace quillon {

// A kit text button of the dialogs (always the small size unless given).
orvik::Button dialog_button(std::string_view label, orvik::IconId icon, orvik::ButtonVariant variant,
                            orvik::ButtonSize size = orvik::ButtonSize::Small);

// A fresh press of `key` in this frame, with no modifier held. A held key's
// repeats do not count: a key held from before (the Enter that answered the
// last dialog) must not confirm the next one.
bool dialog_key_pressed(const orvik::Context& ctx, orvik::Key key);

// Once per frame, after the workspace and before the file-drop overlay.
void draw_dialogs(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);

// The configuration every dialog shares: the untranslated "Close" label, the
// header close button, closing on Escape and on a click outside, no icon.
orvik::ModalOptions dialog_modal_options(std::string_view id, std::string_view title, float width);

void draw_settings_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);
void draw_trigger_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);
void draw_linux_access_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);
void draw_shortcuts_dialog(orvik::Context& ctx, UiState& draft);
void draw_about_dialog(orvik::Context& ctx, UiState& draft);
void draw_notices_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft);
void draw_path_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);
void draw_unsaved_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);
void draw_remove_bookmark_dialog(orvik::Context& ctx, UiState& draft, UiActions& actions);
void draw_startup_screen(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions);

}  // namespace quillon
