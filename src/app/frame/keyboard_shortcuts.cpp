#include "app/frame/keyboard_shortcuts.h"

#include <functional>

#include "orvik-core/host/context.h"

namespace quillon {
namespace {

using orvik::Key;
using orvik::Modifiers;

// Whether `key` was pressed in this pass with modifiers that `accepts` allows.
bool pressed(const orvik::Context& gui, Key key, const std::function<bool(const Modifiers&)>& accepts) {
  for (const InputEvent& e : gui.input().events()) {
    if (e.is_key_press(key) && accepts(e.modifiers)) return true;
  }
  return false;
}

bool command(const Modifiers& m) { return m.command; }
bool command_without_shift(const Modifiers& m) { return m.command && !m.shift; }
bool command_and_shift(const Modifiers& m) { return m.command && m.shift; }
bool no_modifiers(const Modifiers& m) { return m.is_none(); }
bool any_modifiers(const Modifiers&) { return true; }

bool capture_in_progress(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

}  // namespace

void map_keyboard_shortcuts(const orvik::Context& gui, const SessionModel& model, UiState& draft, bool blocked,
                            UiActions& actions) {
  if (blocked) return;
  if (pressed(gui, Key::O, command_without_shift)) actions.push_back(UiAction::OpenCaptureDialog{});
  if (pressed(gui, Key::S, command_without_shift)) actions.push_back(UiAction::SaveSessionDialog{});
  if (pressed(gui, Key::F, command)) {
    draft.focus_filter = true;
    actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Trace});
  }
  if (pressed(gui, Key::E, command)) actions.push_back(UiAction::ToggleErrorsOnly{});
  if (pressed(gui, Key::F8, no_modifiers)) actions.push_back(UiAction::NextError{});
  if (pressed(gui, Key::C, command_and_shift)) actions.push_back(UiAction::CopyTraceSummary{});
  if (pressed(gui, Key::Num1, command)) actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Trace});
  if (pressed(gui, Key::Num2, command)) actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors});
  if (pressed(gui, Key::F5, any_modifiers)) {
    if (capture_in_progress(model.snapshot.state.status)) {
      actions.push_back(UiAction::StopLiveCapture{});
    } else {
      actions.push_back(UiAction::StartLiveCapture{});
    }
  }

  // Navigation keys belong to a text field while one is being edited.
  if (gui.focused()) return;
  if (pressed(gui, Key::ArrowDown, no_modifiers)) actions.push_back(UiAction::MoveSelection{1});
  if (pressed(gui, Key::ArrowUp, no_modifiers)) actions.push_back(UiAction::MoveSelection{-1});
  if (pressed(gui, Key::PageDown, no_modifiers)) actions.push_back(UiAction::MoveSelection{12});
  if (pressed(gui, Key::PageUp, no_modifiers)) actions.push_back(UiAction::MoveSelection{-12});
  if (pressed(gui, Key::Home, no_modifiers)) actions.push_back(UiAction::MoveSelection{-1000000});
  if (pressed(gui, Key::End, no_modifiers)) actions.push_back(UiAction::MoveSelection{1000000});
  if (model.focused_packet && pressed(gui, Key::B, command)) {
    // An empty note toggles: it bookmarks an unmarked packet and removes the
    // bookmark of a marked one. Sending the bookmark's own text would only
    // rewrite it, so the key could never take a bookmark off.
    actions.push_back(UiAction::ToggleBookmark{*model.focused_packet, std::string()});
  }
}

}  // namespace quillon
