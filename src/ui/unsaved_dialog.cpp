// The unsaved-changes question: "Save changes to NAME before closing?" with
// Save, Don't Save and Cancel, asked before an action that would throw the
// session's unsaved work away; the title names that action ("… before
// opening another capture?", …). Enter saves; Escape, the close button and a
// click outside cancel. The answer goes to the reducer, which holds the
// action until then.
#include <array>

#include "orvik-core/host/context.h"
#include "ui/app_catalog.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"
#include "ui/question_dialog.h"

namespace quillon {
namespace {

using Choice = UiAction::AnswerUnsaved::Choice;

const char* title_key(UnsavedPurpose purpose) {
  switch (purpose) {
    case UnsavedPurpose::OpeningCapture: return "unsaved.title_open";
    case UnsavedPurpose::ClearingTrace: return "unsaved.title_clear";
    case UnsavedPurpose::StartingLive: return "unsaved.title_live";
    case UnsavedPurpose::Closing: break;
  }
  return "unsaved.title";
}

}  // namespace

void draw_unsaved_dialog(orvik::Context& ctx, const WorkbenchView& view, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  const std::string title =
      orvik::translate_with(catalog, title_key(draft.unsaved_purpose),
                            {{"name", shown_session_title(make_app_catalog(ctx), view.model)}});
  // In the order the question shows them from the right edge.
  const std::array answers{
      QuestionAnswer{orvik::translate(catalog, "unsaved.save"), orvik::IconId::Check, orvik::ButtonVariant::Primary},
      QuestionAnswer{orvik::translate(catalog, "unsaved.discard"), orvik::IconId::None, orvik::ButtonVariant::Danger},
      QuestionAnswer{orvik::translate(catalog, "unsaved.cancel"), orvik::IconId::None, orvik::ButtonVariant::Ghost},
  };
  constexpr std::array kChoices{Choice::Save, Choice::Discard, Choice::Cancel};
  const std::optional<std::size_t> answer =
      show_question(ctx, "quillon-unsaved", title, orvik::translate(catalog, "unsaved.body"), answers, 2);
  if (!answer) return;
  draft.dialog = WorkbenchDialog::None;
  actions.push_back(UiAction::AnswerUnsaved{kChoices[*answer]});
}

}  // namespace quillon
