#pragma once
// The card: a rounded, padded panel grouping content under an optional
// heading (icon tile, title, subtitle, trailing content). It can be raised,
// outlined, marked selected (an accent halo) and made clickable as a whole
// with a hover transition, the pointing-hand cursor and a focus ring.
// A clickable card keeps its hovered flag of the previous pass and its hover
// transition in the window's temporary memory under its identifier.
// GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "orvik-core/host/ui.h"
#include "orvik-core/icons/icon_id.h"
#include "orvik-core/theme/theme.h"

namespace orvik {

enum class CardSize : uint8_t { Compact = 0, Medium = 1, Large = 2 };

struct Card {
  std::optional<float> width;       // outer width
  std::optional<float> min_height;  // smallest outer height
  std::optional<Color32> outline_color;
  Id id;  // none: derived from the title, else from "card"
  std::optional<std::string_view> title;
  std::optional<std::string_view> subtitle;
  bool elevated = false;   // raised surface and a drop shadow
  bool outlined = true;    // the border shows at rest
  bool hoverable = false;  // clickable as a whole, hover transition, keyboard focus
  bool selected = false;
  CardSize size = CardSize::Compact;
  IconId icon = IconId::None;  // the heading's icon tile
  uint8_t corner_radius = 10;
};

// Padding on each side (x, y) for a size and density.
Vec2 card_padding(CardSize size, bool comfortable);

struct CardColors {
  Color32 fill;
  Color32 stroke;
};

// The fill and border for the given state; `hover` is the hover transition's
// value, 0 at rest and 1 fully hovered.
CardColors card_colors(const OrvikTheme& theme, bool elevated, bool outlined, bool selected, float hover);

// The card's identifier in region `ui`.
Id card_id(const Ui& ui, const Card& card);

// Draws the card around `body`; `trailing`, when given, draws at the right
// end of the heading row. A hoverable card returns the response of its whole
// rectangle (test it for clicks); any other card that of its frame.
Response show_card(Ui& ui, const Card& card, const std::function<void(Ui&)>& trailing,
                   const std::function<void(Ui&)>& body);

}  // namespace orvik
