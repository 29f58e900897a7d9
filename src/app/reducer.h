#pragma once
// The reducer: applies the frame's UiActions to the application after the
// draft has been committed, one by one in push order. Each action is applied
// completely before the next and none stops the loop. Changes the model, the
// committed UI state, the settings file, the worker, the live capture, the
// pending native dialog and the window (clipboard, close). GUI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/frame/ui_action.h"
#include "usb-core/trigger/capture_trigger.h"  // parse_trigger_limit, which the reducer applies

namespace quillon {

struct WorkbenchApp;

void reduce(WorkbenchApp& app, UiActions actions);
// Asks first when the action would throw unsaved changes away.
void reduce_action(WorkbenchApp& app, UiAction action);
// Applies the action without that question (the user has answered it).
void reduce_action_unguarded(WorkbenchApp& app, UiAction action);

// The text without leading and trailing white space; nothing when that is empty.
std::optional<std::string> trim_to_option(std::string_view text);

}  // namespace quillon
