#pragma once
// The kit's multi-line text input: a block of a given number of visible
// rows with a rounded background, and a border and halo that follow the
// validation states of the text field; or, in its flat style, nothing
// around the text but a thin accent bar at the left edge while it is
// focused or flagged. Escape leaves the area and keeps its text (during an
// input-method composition it is the input method's). Keeps only the
// editor's state, the composition flag and the focus transition. GUI thread
// only.
#include <optional>
#include <string>
#include <string_view>

#include "orvik-core/components/fields/field_metrics.h"
#include "orvik-core/host/ui.h"

namespace orvik {

struct TextArea {
  FieldState state = FieldState::plain();
  std::optional<float> font_size = std::nullopt;  // absent means 13
  std::optional<float> width = std::nullopt;      // absent: the available width, at least 120
  Id id;                                          // combined with the region's identifier
  std::string& buffer;
  std::string_view placeholder;
  std::optional<std::string_view> accessible_label = std::nullopt;
  unsigned rows = 3;  // 0 counts as 1
  bool monospace = false;
  bool flat = false;
};

Response show_text_area(Ui& ui, const TextArea& area);
// The widget-entry form: forwards to show_text_area.
Response add_text_area(const TextArea& area, Ui& ui);

// The border and halo of `rect`, or the flat style's bar; painted over the
// input. `id` is the area's identifier (its focus transition lives under it).
void paint_focus_ring(const TextArea& area, Ui& ui, const Rect& rect, bool focused, Id id, const OrvikTheme& theme);

}  // namespace orvik
