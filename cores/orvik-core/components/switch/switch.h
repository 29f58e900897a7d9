#pragma once
// The switch: an on/off control bound to the caller's boolean, a 32 × 18
// track with a sliding round knob, its label beside the track or, when not
// inline, as the hover tooltip. GUI thread only.
#include <string_view>

#include "orvik-core/components/button/button.h"

namespace orvik {

struct Switch {
  bool& value;  // the caller's state; flipped when the switch is activated
  std::string_view label;
  bool inline_label = true;
};

// Lays out, handles, reports and paints one switch; the response is marked
// changed in the pass in which the boolean flipped.
Response show_switch(Ui& ui, const Switch& s);

// Paints a switch into `rect` without interacting: `checked` is how far the
// knob has travelled toward on (0 to 1), `state.hover` the hover ring's
// strength.
void paint_switch(Ui& ui, const Rect& rect, std::string_view label, bool inline_label, float checked,
                  const ControlState& state);

}  // namespace orvik
