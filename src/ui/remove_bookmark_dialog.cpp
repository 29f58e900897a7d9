// "Remove the bookmark and its note?" with Remove and Cancel, asked before a
// bookmark toggle (Ctrl+B, the Bookmark button) would take off a bookmark
// that holds a note; the note itself stands under the question. Only the
// Remove button removes: Enter, like Escape, the close button and a click
// outside, keeps the note, so no run of keys throws it away.
#include <array>

#include "orvik-core/host/context.h"
#include "ui/dialog_catalog.h"
#include "ui/dialogs.h"
#include "ui/question_dialog.h"

namespace quillon {

void draw_remove_bookmark_dialog(orvik::Context& ctx, UiState& draft, UiActions& actions) {
  const orvik::Catalog catalog = make_dialog_catalog(ctx);
  const std::array answers{
      QuestionAnswer{orvik::translate(catalog, "bookmark.remove"), orvik::IconId::Trash, orvik::ButtonVariant::Danger},
      QuestionAnswer{orvik::translate(catalog, "bookmark.cancel"), orvik::IconId::None, orvik::ButtonVariant::Ghost},
  };
  const std::optional<std::size_t> answer =
      show_question(ctx, "quillon-remove-bookmark", orvik::translate(catalog, "bookmark.remove_title"),
                    draft.bookmark_removal.note, answers, 1, 1);
  if (!answer) return;
  draft.dialog = WorkbenchDialog::None;
  actions.push_back(UiAction::AnswerRemoveBookmark{*answer == 0});
}

}  // namespace quillon
