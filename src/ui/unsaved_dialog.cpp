// The unsaved-changes question: "Save changes to NAME before closing?" with
// Save, Don't Save and Cancel, asked before an action that would throw the
// session's unsaved work away. Enter saves; Escape, the close button and a
// click outside cancel. The answer goes to the reducer, which holds the
// action until then.
#include "orvik-core/components/button/button.h"
#include "orvik-core/components/modal/modal.h"
#include "orvik-core/host/context.h"
#include "orvik-core/theme/theme.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"

namespace quillon {
namespace {

using Choice = UiAction::AnswerUnsaved::Choice;

bool enter_pressed(const orvik::Context& ctx) {
  for (const orvik::InputEvent& e : ctx.input().events()) {
    if (e.is_key_press(orvik::Key::Enter) && e.modifiers.is_none()) return true;
  }
  return false;
}

}  // namespace

void draw_unsaved_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  const std::string title = orvik::translate_with(catalog, "unsaved.title", {{"name", view.model.title}});
  orvik::ModalOptions options = dialog_modal_options("quillon-unsaved", title, 460.0f);
  options.header_icon = orvik::IconId::Warning;
  options.header_tone = orvik::StatusTone::Warning;
  std::optional<Choice> choice;
  const auto result = orvik::show_modal(
      ctx, options,
      [&](orvik::Ui& body) {
        const orvik::OrvikTheme theme = orvik::resolve_context_theme(ctx);
        body.label_colored(orvik::translate(catalog, "unsaved.body"), theme.text_muted,
                           orvik::FontId{12.0f, "proportional"});
      },
      [&](orvik::Ui& footer) {
        footer.horizontal([&](orvik::Ui& row) {
          row.horizontal_right_to_left([&](orvik::Ui& right) {
            right.spacing_mut().item_spacing.x = 6.0f;
            if (orvik::add_button(dialog_button(orvik::translate(catalog, "unsaved.save"), orvik::IconId::Check,
                                                orvik::ButtonVariant::Primary),
                                  right)
                    .clicked)
              choice = Choice::Save;
            if (orvik::add_button(dialog_button(orvik::translate(catalog, "unsaved.discard"), orvik::IconId::None,
                                                orvik::ButtonVariant::Danger),
                                  right)
                    .clicked)
              choice = Choice::Discard;
            if (orvik::add_button(dialog_button(orvik::translate(catalog, "unsaved.cancel"), orvik::IconId::None,
                                                orvik::ButtonVariant::Ghost),
                                  right)
                    .clicked)
              choice = Choice::Cancel;
          });
        });
      });
  if (!choice && result.closed) choice = Choice::Cancel;
  if (!choice && enter_pressed(ctx)) choice = Choice::Save;
  if (!choice) return;
  draft.dialog = WorkbenchDialog::None;
  actions.push_back(UiAction::AnswerUnsaved{*choice});
}

}  // namespace quillon
