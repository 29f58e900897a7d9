#pragma once
// UiAction: one change the user asks for during a frame. Widgets and keyboard
// shortcuts push actions into the frame's list (and edit the draft); after the
// draft is committed the reducer applies them one by one, in push order. This
// is the whole vocabulary of requests that change the session model, the
// settings, the worker, the live capture or the committed UI state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "domain/records/settings.h"
#include "usb-core/records/usb_transfer.h"

namespace quillon {

enum class WorkspaceTab : std::uint8_t { Trace = 0, Descriptors = 1 };
enum class InspectorTab : std::uint8_t { DecodedFields = 0, HexAscii = 1, Codegen = 2, Notes = 3 };

struct UiAction {
  // View and settings.
  struct SetWorkspaceTab { WorkspaceTab tab = WorkspaceTab::Trace; bool operator==(const SetWorkspaceTab&) const = default; };
  struct SetInspectorTab { InspectorTab tab = InspectorTab::DecodedFields; bool operator==(const SetInspectorTab&) const = default; };
  struct ToggleLeftSidebar { bool operator==(const ToggleLeftSidebar&) const = default; };
  struct ToggleOscilloscope { bool operator==(const ToggleOscilloscope&) const = default; };
  struct SetTraceViewMode { TraceViewMode mode = TraceViewMode::Paired; bool operator==(const SetTraceViewMode&) const = default; };
  struct SetTheme { ThemeMode mode = ThemeMode::Dark; bool operator==(const SetTheme&) const = default; };
  struct SetLanguage { std::string tag; bool operator==(const SetLanguage&) const = default; };
  struct SetSnaplen { std::uint64_t bytes = 0; bool operator==(const SetSnaplen&) const = default; };
  // With the notice's title and body when it was timed out: a notice that
  // replaced it earlier in the same frame stays.
  struct DismissNotice {
    std::optional<std::pair<std::string, std::string>> only_if;
    bool operator==(const DismissNotice&) const = default;
  };
  struct Quit { bool operator==(const Quit&) const = default; };
  // Capture control.
  struct RefreshSetupStatus { bool operator==(const RefreshSetupStatus&) const = default; };
  struct SelectAdapter { std::string id; bool operator==(const SelectAdapter&) const = default; };
  struct SetDeviceScope { std::uint8_t scope = 0; bool operator==(const SetDeviceScope&) const = default; };  // 0 all, 1 one device
  struct SelectDevice { std::optional<std::string> key; bool operator==(const SelectDevice&) const = default; };
  struct StartLiveCapture { bool operator==(const StartLiveCapture&) const = default; };
  struct TogglePause { bool operator==(const TogglePause&) const = default; };
  struct StopLiveCapture { bool operator==(const StopLiveCapture&) const = default; };
  struct ClearTrace { bool operator==(const ClearTrace&) const = default; };
  struct RepairLinuxCapture { bool operator==(const RepairLinuxCapture&) const = default; };
  struct RepairUsbPcap { bool operator==(const RepairUsbPcap&) const = default; };
  struct ApplyTrigger {
    std::string endpoint;
    std::string text;
    std::string hex;
    std::string limit;  // as typed
    bool enabled = false;
    bool status_error = false;
    bool operator==(const ApplyTrigger&) const = default;
  };
  // Files and dialogs.
  struct LoadLab { std::uint8_t lab = 0; bool operator==(const LoadLab&) const = default; };  // 0 to 4
  struct OpenCaptureDialog { bool operator==(const OpenCaptureDialog&) const = default; };
  struct OpenCapturePath { std::string path; bool operator==(const OpenCapturePath&) const = default; };
  struct ClearRecentSessions { bool operator==(const ClearRecentSessions&) const = default; };
  struct SaveSessionDialog { bool operator==(const SaveSessionDialog&) const = default; };
  struct ExportDialog { std::uint8_t kind = 0; bool operator==(const ExportDialog&) const = default; };  // ExportKind byte
  // Trace filter and sort.
  struct SetQuickPreset { std::uint8_t preset = 0; bool operator==(const SetQuickPreset&) const = default; };
  struct ToggleErrorsOnly { bool operator==(const ToggleErrorsOnly&) const = default; };
  struct SetFilterFields {
    std::string endpoint;
    std::string text;
    std::string hex;
    std::optional<UsbDirection> direction;
    std::optional<UsbTransferType> transfer_type;
    bool operator==(const SetFilterFields&) const = default;
  };
  struct ClearFilters { bool operator==(const ClearFilters&) const = default; };
  struct FilterEndpoint { std::string endpoint; bool operator==(const FilterEndpoint&) const = default; };
  struct SortBy { std::uint8_t column = 0; bool operator==(const SortBy&) const = default; };  // TraceSortColumn byte
  // Selection.
  struct SelectRow { std::uint64_t seq = 0; bool operator==(const SelectRow&) const = default; };
  struct JumpToPacket { std::string packet_id; bool operator==(const JumpToPacket&) const = default; };
  struct MoveSelection { std::int32_t delta = 0; bool operator==(const MoveSelection&) const = default; };
  struct NextError { bool operator==(const NextError&) const = default; };
  struct PreviousError { bool operator==(const PreviousError&) const = default; };
  struct ToggleBookmark {
    std::string packet_id;
    std::string note;
    bool operator==(const ToggleBookmark&) const = default;
  };
  // Brief and clipboard.
  struct SetSnippetLanguage { std::uint8_t language = 0; bool operator==(const SetSnippetLanguage&) const = default; };
  struct CopyTraceSummary { bool operator==(const CopyTraceSummary&) const = default; };
  struct CopyReproducer { std::uint8_t language = 0; bool operator==(const CopyReproducer&) const = default; };
  struct CopyText {
    std::string label;
    std::string text;
    bool operator==(const CopyText&) const = default;
  };
  // The typed-path dialog: confirm the path (replace: the user agreed to
  // replace the existing file it names), or complete it from its folder.
  struct SubmitTypedPath {
    std::string path;
    bool replace = false;
    bool operator==(const SubmitTypedPath&) const = default;
  };
  struct CompleteTypedPath { std::string path; bool operator==(const CompleteTypedPath&) const = default; };
  // The answer to "Save changes to … before closing?", asked before an
  // action that would throw unsaved work away: save first (the action then
  // runs once the session file is written), go on without saving, or keep
  // everything as it is.
  struct AnswerUnsaved {
    enum class Choice : std::uint8_t { Save, Discard, Cancel };
    Choice choice = Choice::Cancel;
    bool operator==(const AnswerUnsaved&) const = default;
  };
  // The answer to "Remove the bookmark and its note?", asked before a
  // bookmark toggle would throw a note away.
  struct AnswerRemoveBookmark { bool remove = false; bool operator==(const AnswerRemoveBookmark&) const = default; };
  // The inspector's note field let go of the keyboard: what it holds is kept
  // as the note of the transaction it was typed for.
  struct KeepNote { bool operator==(const KeepNote&) const = default; };

  // Alternatives in declaration order: the index is the action's number.
  using Value = std::variant<SetWorkspaceTab, SetInspectorTab, ToggleLeftSidebar, ToggleOscilloscope,
                             SetTraceViewMode, SetTheme, SetLanguage, SetSnaplen, DismissNotice, Quit,
                             RefreshSetupStatus, SelectAdapter, SetDeviceScope, SelectDevice, StartLiveCapture,
                             TogglePause, StopLiveCapture, ClearTrace, RepairLinuxCapture, RepairUsbPcap,
                             ApplyTrigger, LoadLab, OpenCaptureDialog, OpenCapturePath, ClearRecentSessions,
                             SaveSessionDialog, ExportDialog, SetQuickPreset, ToggleErrorsOnly, SetFilterFields,
                             ClearFilters, FilterEndpoint, SortBy, SelectRow, JumpToPacket, MoveSelection,
                             NextError, ToggleBookmark, SetSnippetLanguage, CopyTraceSummary, CopyReproducer,
                             CopyText, PreviousError, SubmitTypedPath, CompleteTypedPath, AnswerUnsaved,
                             AnswerRemoveBookmark, KeepNote>;

  Value value;

  template <typename T>
    requires std::is_constructible_v<Value, T&&>
  UiAction(T&& action) : value(std::forward<T>(action)) {}  // NOLINT: implicit on purpose

  std::size_t kind() const { return value.index(); }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const UiAction&) const = default;
};

using UiActions = std::vector<UiAction>;

// The action's variant name ("SetWorkspaceTab", ...), for test output.
const char* ui_action_name(const UiAction& action);

}  // namespace quillon
