#pragma once
// A badge: a short text in a status colour on a faint tint of that colour,
// in a rounded rectangle sized to the text. Not interactive; keeps no state.
// GUI thread only.
#include <string_view>

#include "orvik-core/components/button/button.h"

namespace orvik {

struct Badge {
  std::string_view text;
  StatusTone tone = StatusTone::Neutral;
};

// The text colour of a tone (Accent uses the theme's accent_text).
Color32 badge_tone_color(const OrvikTheme& theme, StatusTone tone);

// Lays out, paints and reports one badge; its rectangle senses hover only.
Response show_badge(Ui& ui, const Badge& badge);

// The width a badge of `text` takes, for a layout that must fit one.
float badge_width(const Ui& ui, std::string_view text);

}  // namespace orvik
