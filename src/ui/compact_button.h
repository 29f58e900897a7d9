#pragma once
// A kit button that can give up its label where its row is short of room:
// it then shows its icon alone, and its label stays its name (for the
// widget information) and becomes its hover text. GUI thread only.
#include "orvik-core/components/button/button.h"
#include "orvik-core/host/ui.h"

namespace quillon {

orvik::Response show_button_or_icon(orvik::Ui& ui, orvik::Button button, bool icon_only);

}  // namespace quillon
