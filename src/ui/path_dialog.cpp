// The typed-path dialog: where the desktop has no file chooser (or it broke),
// the same open, save or export request as one path field. The field is the
// draft's; Enter or the primary button hands the path to the reducer, which
// checks it and closes the dialog or writes back what is wrong; Tab asks the
// reducer to complete it from the folder's entries.
#include <fmt/format.h>

#include "orvik-core/components/button/button.h"
#include "orvik-core/components/fields/text_editor.h"
#include "orvik-core/components/fields/text_field.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/host/context.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"
#include "ui/message_texts.h"
#include "ui/path_dialog.h"

namespace quillon {
namespace {

using orvik::translate;

// Candidates listed under the field; the rest are summed up by "…".
constexpr std::size_t kShownMatches = 12;

const char* primary_key(DialogKind kind) {
  switch (kind) {
    case DialogKind::OpenCapture: return "path.open";
    case DialogKind::SaveSession: return "path.save";
    default: return "path.export";
  }
}

std::string matches_line(const orvik::Catalog& catalog, const std::vector<std::string>& matches) {
  std::string names;
  for (std::size_t i = 0; i < matches.size() && i < kShownMatches; ++i) {
    if (i > 0) names += "   ";
    names += matches[i];
  }
  if (matches.size() > kShownMatches) names += "   \u2026";
  return orvik::translate_with(catalog, "path.matches", {{"names", names}});
}

}  // namespace

std::string path_dialog_reason(const orvik::Catalog& catalog, const PathDialogForm& form) {
  if (form.chooser_failure.empty()) return std::string(translate(catalog, "path.no_portal"));
  // The words of the notice that says the same.
  return orvik::translate_with(message_catalog_in(catalog.active), "msg.dialog_failed",
                               {{"why", form.chooser_failure}});
}

std::string path_dialog_message(const orvik::Catalog& catalog, const PathDialogForm& form) {
  if (!form.replace_target.empty() && form.replace_target == form.path)
    return orvik::translate_with(catalog, "path.ask_replace", {{"name", form.error_subject}});
  if (form.error_key.empty()) return {};
  return orvik::translate_with(catalog, form.error_key, {{"path", form.error_subject}});
}

void draw_path_form(orvik::Ui& ui, PathDialogForm& form, const orvik::Catalog& catalog, PathDialogRequests& requests) {
  orvik::Context& ctx = ui.ctx();
  const orvik::OrvikTheme theme = orvik::resolve_context_theme(ctx);
  ui.spacing_mut().item_spacing.y = 6.0f;
  ui.label_colored(path_dialog_reason(catalog, form), form.chooser_failure.empty() ? theme.text_muted : theme.warning,
                   orvik::FontId{11.5f, "proportional"});
  ui.add_space(4.0f);
  const std::string_view label = translate(catalog, "path.field");
  ui.label_colored(label, theme.text_muted, orvik::FontId{11.0f, "proportional"});

  // Tab belongs to the completion, not to the editor or the focus order.
  orvik::hide_key_from_editors(ctx, orvik::Key::Tab);
  const bool asking = !form.replace_target.empty() && form.replace_target == form.path;
  const std::string message = path_dialog_message(catalog, form);
  orvik::FieldState state = orvik::FieldState::plain();
  if (asking) state = orvik::FieldState::warn(message);
  else if (!message.empty()) state = orvik::FieldState::invalid(message);
  const orvik::Response field = orvik::add_text_field(
      orvik::TextField{.state = state,
                       .width = ui.available_width(),
                       // A fresh editor per opening: the proposal shows selected, whatever
                       // the last opening left.
                       .id = orvik::Id::from_text("quillon-path-field").with(static_cast<std::uint64_t>(form.opening)),
                       .buffer = form.path,
                       .placeholder = translate(catalog, "path.placeholder"),
                       .show_label = "Show secret",
                       .hide_label = "Hide secret",
                       .accessible_label = label,
                       .monospace = true},
      ui);
  // Asked for until the field has it: a dialog's first passes only measure it.
  if (form.focus) {
    if (field.has_focus) form.focus = false;
    else field.request_focus();
  }
  if (field.has_focus) {
    ctx.set_focus_lock_filter(field.id, orvik::EventFilter{true, false, false});
    if (dialog_key_pressed(ctx, orvik::Key::Tab)) requests.complete = true;
  }
  // Enter ends the editing first (the editor lets the keyboard go in the
  // same pass), so "had the keyboard" is what counts.
  const bool had_keyboard = field.has_focus || field.lost_focus || ctx.focused_previous_pass() == field.id;
  if (had_keyboard && dialog_key_pressed(ctx, orvik::Key::Enter)) requests.submit = true;

  if (!form.matches.empty())
    ui.label_colored(matches_line(catalog, form.matches), theme.text_muted, orvik::FontId{11.0f, "monospace"});
  ui.label_colored(translate(catalog, "path.hint"), theme.text_muted, orvik::FontId{10.5f, "proportional"});
}

void draw_path_footer(orvik::Ui& ui, const PathDialogForm& form, const orvik::Catalog& catalog,
                      PathDialogRequests& requests) {
  const bool asking = !form.replace_target.empty() && form.replace_target == form.path;
  ui.horizontal([&](orvik::Ui& row) {
    row.horizontal_right_to_left([&](orvik::Ui& right) {
      right.spacing_mut().item_spacing.x = 6.0f;
      const orvik::Button primary =
          asking ? dialog_button(translate(catalog, "path.replace"), orvik::IconId::Warning, orvik::ButtonVariant::Danger)
                 : dialog_button(translate(catalog, primary_key(form.kind)), orvik::IconId::Check,
                                 orvik::ButtonVariant::Primary);
      if (orvik::add_button(primary, right).clicked) requests.submit = true;
      const orvik::Button cancel =
          dialog_button(translate(catalog, "path.cancel"), orvik::IconId::None, orvik::ButtonVariant::Ghost);
      if (orvik::add_button(cancel, right).clicked) requests.cancel = true;
    });
  });
}

void apply_path_requests(const PathDialogRequests& requests, bool modal_closed, UiState& draft, UiActions& actions) {
  PathDialogForm& form = draft.path_dialog;
  if (modal_closed || requests.cancel) {
    draft.dialog = WorkbenchDialog::None;
    return;
  }
  if (requests.submit) {
    const bool replace = !form.replace_target.empty() && form.replace_target == form.path;
    actions.push_back(UiAction::SubmitTypedPath{form.path, replace});
  } else if (requests.complete) {
    actions.push_back(UiAction::CompleteTypedPath{form.path});
  }
}

void draw_path_dialog(orvik::Context& ctx, const WorkbenchView&, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  PathDialogForm& form = draft.path_dialog;
  // The form keeps the dialog's English words; the window shows its own language.
  const std::string filter = localize_file_dialog_filter(catalog, form.filter);
  orvik::ModalOptions options =
      dialog_modal_options("quillon-file-path", localize_file_dialog_text(catalog, form.title), 600.0f);
  options.subtitle = filter;
  PathDialogRequests requests;
  const auto result = orvik::show_modal(
      ctx, options, [&](orvik::Ui& body) { draw_path_form(body, form, catalog, requests); },
      [&](orvik::Ui& footer) { draw_path_footer(footer, form, catalog, requests); });
  apply_path_requests(requests, result.closed, draft, actions);
}

}  // namespace quillon
