#pragma once
// The kit's drop-down select: a button-like face showing the chosen option
// (or a prompt) with a caret, opening a popup list of the options beneath
// it, optionally with a search field on top. Choosing a row, or moving with
// the arrow keys, changes the caller's index and sets the face result's
// changed flag. Between frames it keeps only whether its popup is open (the
// window's popup memory) and the face's hover transition; the selection
// belongs to the caller. GUI thread only.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvik-core/components/button/button.h"
#include "orvik-core/icons/icon_id.h"

namespace orvik {

// The popup's search row, bound to the caller's text buffer (emptied by the
// select each time the popup opens).
struct SelectSearch {
  std::string& query;
  std::string_view search_placeholder;
};

struct SelectConfig {
  std::optional<float> width = std::nullopt;  // of the face; absent means 180
  std::optional<float> popup_width = std::nullopt;  // absent: the larger of the face width and 220
  Id id;                             // combined with the region's identifier
  std::optional<std::string_view> placeholder = std::nullopt;  // absent: "select.prompt"
  std::optional<SelectSearch> search = std::nullopt;
  std::optional<std::string_view> empty_text = std::nullopt;  // absent: "select.empty"
  std::optional<std::string_view> clear_label = std::nullopt;  // absent: "search.clear"
  ButtonSize size = ButtonSize::Auto;
  IconId icon = IconId::None;  // without a selection, and for options without an icon
};

struct SelectOption {
  std::optional<std::string_view> detail = std::nullopt;  // a second, smaller line; also searched
  std::string_view label;
  IconId icon = IconId::None;
  bool enabled = true;
};

// A selection at or past the end of `options` counts as none.
Response show_select(Ui& ui, const SelectConfig& config, std::span<const SelectOption> options,
                     std::optional<size_t>& selected);

// The emphasis of the face: a soft halo outside `rect` and a ring inside it.
void paint_select_focus_halo(const Painter& painter, const Rect& rect, uint8_t corner_radius, Color32 color);

// The face's height and font size for a size.
struct SelectMetrics {
  float height;
  float font_size;
  uint8_t corner_radius;
};
SelectMetrics select_metrics(ButtonSize size, bool comfortable);

// The width the face takes in `available` points (at least 72), and the
// popup's width for a face that asked for `face_width` in a window whose
// content area is `content_width` wide.
float select_face_width(std::optional<float> requested, float available);
float select_popup_width(std::optional<float> popup_width, float face_width, float content_width);

}  // namespace orvik
