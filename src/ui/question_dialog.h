#pragma once
// A question the window asks before something is thrown away: a kit modal
// with a warning tile, the question as its title, a line of text under it
// and the answers as buttons in the footer. GUI thread only, inside the frame.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "orvik-core/components/button/button.h"

namespace orvik {
class Context;
}

namespace quillon {

struct QuestionAnswer {
  std::string_view label;
  orvik::IconId icon = orvik::IconId::None;
  orvik::ButtonVariant variant = orvik::ButtonVariant::Ghost;
};

// Shows the question for this frame. The answers stand in the footer from
// the right edge, the first rightmost; a fresh Enter gives `on_enter`, and
// Escape, the close button or a click outside give `on_close`. Returns the
// index of the answer given in this frame, if any.
std::optional<std::size_t> show_question(orvik::Context& ctx, std::string_view id, std::string_view title,
                                         std::string_view body, std::span<const QuestionAnswer> answers,
                                         std::size_t on_close, std::size_t on_enter = 0);

}  // namespace quillon
