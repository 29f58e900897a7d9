#pragma once
// The kit's search box: a one-line editor in a rounded frame with a
// magnifier on the left, a round clear button once something is typed, an
// optional key-combination hint badge while the box is empty and unfocused,
// and a focus halo that fades in. The field owns Escape while its input is
// active: the first press clears a non-empty text (undoably) and keeps the
// focus, the next releases the focus; during an input-method composition
// Escape belongs to the input method. Between frames it keeps only the
// editor's state (the toolkit's), the composition flag and the focus
// transition. GUI thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik-core/components/fields/field_metrics.h"
#include "orvik-core/host/ui.h"

namespace orvik {

struct SearchField {
  std::optional<float> width = std::nullopt;  // preferred; absent means 280
  Id id;                       // combined with the region's identifier
  std::string& buffer;
  std::string_view placeholder;
  std::string_view clear_label;
  std::optional<std::string_view> accessible_label = std::nullopt;
  std::optional<std::string_view> hint = std::nullopt;  // e.g. a key combination
  FieldSize size = FieldSize::Auto;
};

struct SearchFieldResult {
  Response input;        // the text input's result; changed also when cleared
  bool cleared = false;  // by the clear button or by Escape, this frame
};

SearchFieldResult show_search_field(Ui& ui, const SearchField& field);

// Empties `buffer` with an undo point in the editor `input` keeps, so the
// editor's undo brings the text back.
void clear_search_text(Ui& ui, Id input, std::string& buffer);

// The slots a field's frame is painted into, reserved before its input so
// the frame lies beneath the text.
struct FieldFrameSlots {
  ShapeIdx halo, background, sheen, border;
  static FieldFrameSlots reserve(const Painter& painter);
};

// Paints the search field's frame into `slots`, then its magnifier and hint
// badge on top. `t` is the focus amount (0..1).
void paint_search_frame(Ui& ui, const Rect& rect, uint8_t corner_radius, const OrvikTheme& theme, bool focused,
                        const FieldFrameSlots& slots, float t, float width, bool show_icon, bool has_text,
                        std::optional<std::string_view> hint);

// A hint badge whose right edge is at `right` and vertical centre at `centre_y`.
void paint_hint_badge(const Painter& painter, const OrvikTheme& theme, std::string_view text, float right,
                      float centre_y);

}  // namespace orvik
