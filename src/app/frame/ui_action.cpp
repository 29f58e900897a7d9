/*
 * Gives each action a printable name by using its variant index as the subscript into a table of
 * strings. Compile-time checks pin the number of alternatives and the positions of selected ones,
 * so an insertion that shifts a pinned action stops the build.
 */
#include "app/frame/ui_action.h"

#include <array>

namespace quillon {
namespace {

// The fold stops at the first alternative equal to T, so SetTraceViewMode gives 4. A type outside
// the variant leaves 0, the same result as SetWorkspaceTab.
template <typename T>
constexpr std::size_t number_of = [] {
  std::size_t index = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((std::is_same_v<T, std::variant_alternative_t<I, UiAction::Value>> ? (index = I, true) : false) || ...);
  }(std::make_index_sequence<std::variant_size_v<UiAction::Value>>{});
  return index;
}();

// The numbers are part of the vocabulary: new actions go at the end.
static_assert(std::variant_size_v<UiAction::Value> == 48);
static_assert(number_of<UiAction::SetWorkspaceTab> == 0);
static_assert(number_of<UiAction::Quit> == 9);
static_assert(number_of<UiAction::ApplyTrigger> == 20);
static_assert(number_of<UiAction::ExportDialog> == 26);
static_assert(number_of<UiAction::SetQuickPreset> == 27);
static_assert(number_of<UiAction::MoveSelection> == 35);
static_assert(number_of<UiAction::CopyText> == 41);
// Numbers follow the list in Value, not the struct declarations: PreviousError is declared right
// after NextError, which is 36.
static_assert(number_of<UiAction::PreviousError> == 42);
static_assert(number_of<UiAction::CompleteTypedPath> == 44);
static_assert(number_of<UiAction::AnswerUnsaved> == 45);
static_assert(number_of<UiAction::AnswerRemoveBookmark> == 46);
static_assert(number_of<UiAction::KeepNote> == 47);

// Keep the same order as Value: the compiler rejects a 49th string, but not swapped or missing
// ones, and missing ones become null pointers.
constexpr std::array<const char*, 48> kNames{
    "SetWorkspaceTab",   "SetInspectorTab",    "ToggleLeftSidebar", "ToggleOscilloscope", "SetTraceViewMode",
    "SetTheme",          "SetLanguage",        "SetSnaplen",        "DismissNotice",      "Quit",
    "RefreshSetupStatus", "SelectAdapter",     "SetDeviceScope",    "SelectDevice",       "StartLiveCapture",
    "TogglePause",       "StopLiveCapture",    "ClearTrace",        "RepairLinuxCapture", "RepairUsbPcap",
    "ApplyTrigger",      "LoadLab",            "OpenCaptureDialog", "OpenCapturePath",    "ClearRecentSessions",
    "SaveSessionDialog", "ExportDialog",       "SetQuickPreset",    "ToggleErrorsOnly",   "SetFilterFields",
    "ClearFilters",      "FilterEndpoint",     "SortBy",            "SelectRow",          "JumpToPacket",
    "MoveSelection",     "NextError",          "ToggleBookmark",    "SetSnippetLanguage", "CopyTraceSummary",
    "CopyReproducer",    "CopyText",           "PreviousError",     "SubmitTypedPath",   "CompleteTypedPath",
    "AnswerUnsaved",     "AnswerRemoveBookmark", "KeepNote",
};

}  // namespace

// Quit has index 9 and so yields entry 9; the pointer is to a literal and never needs freeing.
const char* ui_action_name(const UiAction& action) { return kNames[action.kind()]; }

}  // namespace quillon
