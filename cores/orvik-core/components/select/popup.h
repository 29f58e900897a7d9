#pragma once
// What the select's popup shows while it is open: the search row, the
// options that pass the search (in a list that scrolls past 256 points) or
// a short text when none does; the arrow keys and the choice of a row.
// No state of its own beyond the search field's and the list's scroll
// offset. GUI thread only.
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "orvik-core/components/select/select.h"
#include "orvik-core/i18n/catalog.h"

namespace orvik {

// The options that pass the search, with their places in the full sequence.
using FilteredOptions = std::vector<std::pair<size_t, const SelectOption*>>;

struct SelectPopupInput {
  Id select_id;
  Id popup_id;
  const std::optional<SelectSearch>* search = nullptr;
  std::optional<std::string_view> empty_text;
  std::optional<std::string_view> clear_label;
  const Catalog* catalog = nullptr;
  std::span<const SelectOption> options;
  bool opening = false;
  OrvikTheme theme;
  float popup_width = 220.0f;
  Id* search_input = nullptr;  // receives the search field's input identifier
};

// Draws the content; sets `changed` when this frame changed the selection.
void show_select_popup_content(Ui& ui, bool& changed, const SelectPopupInput& input, std::optional<size_t>& selected);

// +1 for ArrowDown, -1 for ArrowUp pressed without modifiers (the presses
// are consumed), else nothing.
std::optional<int> read_arrow_step(Context& ctx);

// Moves the selection over the enabled filtered options, wrapping; true when
// it changed. Reads no keys when no option can be chosen.
bool navigate_options(Ui& ui, const FilteredOptions& filtered, std::optional<size_t>& selected);

// One step from `selected` over `navigable` (indices in list order): the
// next or previous, wrapping; the first or last when the selection is not
// among them.
size_t step_selection(const std::vector<size_t>& navigable, std::optional<size_t> selected, int step);

// The list in its scroll region (at most 256 high); true when a row was chosen
// with a different index.
bool show_option_list(Ui& ui, Id select_id, Id popup_id, const FilteredOptions& filtered,
                      std::optional<size_t>& selected, const OrvikTheme& theme, bool reveal_selected);

// The height the rows of `filtered` take, spacing included.
float option_rows_height(const FilteredOptions& filtered);

void show_empty_options_text(Ui& ui, std::string_view text, Color32 color);

}  // namespace orvik
