/*
 * Picks the one dialog to draw from the draft's `dialog` value and supplies the pieces dialogs can
 * share: modal settings, a button and a key test. Since that value names a single dialog, two are
 * never drawn in the same call, and the start-up screen has its turn only when no dialog is open.
 */
#include "ui/dialogs.h"

#include "orvik-core/host/context.h"

namespace quillon {

orvik::ModalOptions dialog_modal_options(std::string_view id, std::string_view title, float width) {
  orvik::ModalOptions o;
  // The id comes from the text, so dialogs need different id texts to be told apart.
  o.id = orvik::Id::from_text(id);
  o.title = title;
  o.close_label = "Close";  // the header's close label is never translated
  o.preferred_width = width;
  o.header_icon = orvik::IconId::None;
  o.header_tone = orvik::StatusTone::None;
  o.show_close = true;
  o.close_on_scrim = true;
  o.close_on_escape = true;
  return o;
}

orvik::Button dialog_button(std::string_view label, orvik::IconId icon, orvik::ButtonVariant variant,
                            orvik::ButtonSize size) {
  orvik::Button b;
  b.label = label;
  b.icon = icon;
  b.variant = variant;
  b.size = size;
  return b;
}

// Counts a fresh, plain press only: a held key's repeats and combinations such as Ctrl+Enter are
// passed over. The event is left in the input, so other code can still see it.
bool dialog_key_pressed(const orvik::Context& ctx, orvik::Key key) {
  for (const orvik::InputEvent& e : ctx.input().events()) {
    if (e.is_key_press(key) && !e.repeat && e.modifiers.is_none()) return true;
  }
  return false;
}

void draw_dialogs(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  // There is no default case, so compilers that check enum switches can point out a newly added
  // dialog.
  switch (draft.dialog) {
    case WorkbenchDialog::Settings:
      draw_settings_dialog(ctx, view, draft, actions);
      return;
    case WorkbenchDialog::LinuxAccess:
      draw_linux_access_dialog(ctx, view, draft, actions);
      return;
    case WorkbenchDialog::Trigger:
      draw_trigger_dialog(ctx, view, draft, actions);
      return;
    case WorkbenchDialog::Shortcuts:
      draw_shortcuts_dialog(ctx, draft);
      return;
    case WorkbenchDialog::About:
      draw_about_dialog(ctx, draft);
      return;
    case WorkbenchDialog::Notices:
      draw_notices_dialog(ctx, view, draft);
      return;
    case WorkbenchDialog::FilePath:
      draw_path_dialog(ctx, view, draft, actions);
      return;
    case WorkbenchDialog::UnsavedChanges:
      draw_unsaved_dialog(ctx, view, draft, actions);
      return;
    case WorkbenchDialog::RemoveBookmark:
      draw_remove_bookmark_dialog(ctx, draft, actions);
      return;
    case WorkbenchDialog::None:
      if (draft.show_start_screen) draw_startup_screen(ctx, view, draft, actions);
      return;
  }
  // A byte no dialog uses shows nothing.
}

}  // namespace quillon
