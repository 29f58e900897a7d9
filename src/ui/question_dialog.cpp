/*
 * Draws a warning modal for the current frame and turns a click, a close or Enter into an index
 * into the caller's answers. It keeps no state between calls, so the caller calls it again while
 * the question stands and closes its own dialog on an answer.
 */
#include "ui/question_dialog.h"

#include "orvik-core/components/modal/modal.h"
#include "orvik-core/host/context.h"
#include "orvik-core/theme/theme.h"
#include "ui/dialogs.h"

namespace quillon {

// on_close and on_enter are returned as given, without a check against answers.size(), so the
// caller must pass valid indexes.
std::optional<std::size_t> show_question(orvik::Context& ctx, std::string_view id, std::string_view title,
                                         std::string_view body, std::span<const QuestionAnswer> answers,
                                         std::size_t on_close, std::size_t on_enter) {
  orvik::ModalOptions options = dialog_modal_options(id, title, 460.0f);
  options.header_icon = orvik::IconId::Warning;
  options.header_tone = orvik::StatusTone::Warning;
  std::optional<std::size_t> answer;
  const auto result = orvik::show_modal(
      ctx, options,
      [&](orvik::Ui& ui) {
        const orvik::OrvikTheme theme = orvik::resolve_context_theme(ctx);
        ui.label_colored(body, theme.text_muted, orvik::FontId{12.0f, "proportional"});
      },
      [&](orvik::Ui& footer) {
        footer.horizontal([&](orvik::Ui& row) {
          row.horizontal_right_to_left([&](orvik::Ui& right) {
            right.spacing_mut().item_spacing.x = 6.0f;
            for (std::size_t i = 0; i < answers.size(); ++i) {
              const QuestionAnswer& a = answers[i];
              if (orvik::add_button(dialog_button(a.label, a.icon, a.variant), right).clicked) answer = i;
            }
          });
        });
      });
  // A clicked answer wins over a close in the same frame, and both win over Enter below.
  if (!answer && result.closed) answer = on_close;
  if (!answer && !answers.empty() && dialog_key_pressed(ctx, orvik::Key::Enter)) answer = on_enter;
  return answer;
}

}  // namespace quillon
