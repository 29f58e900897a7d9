#pragma once
// The workbench's keyboard shortcuts: key presses of a pass become UiActions
// exactly as a widget's clicks would (pushed into the frame's list, with the
// draft edited for the filter focus). Letters are the keys after the keyboard
// layout is applied: Ctrl+O is the key that types "o". GUI thread only.
#include "app/frame/ui_action.h"
#include "app/frame/ui_state.h"
#include "domain/session/session_model.h"

namespace orvik {
class Context;
}

namespace quillon {

// Does nothing at all when `blocked` by an in-window dialog; over the
// start-up screen only Ctrl+O and Ctrl+Q act. The selection keys and Ctrl+B act unless a text field is
// being edited; the navigation presses they act on are taken out of the pass.
void map_keyboard_shortcuts(orvik::Context& gui, const SessionModel& model, UiState& draft, bool blocked,
                            UiActions& actions);

// What the frame passes as `blocked`.
inline bool shortcuts_blocked(const UiState& draft) {
  return draft.dialog != WorkbenchDialog::None || draft.show_start_screen;
}

}  // namespace quillon
