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
bool shift_only(const Modifiers& m) { return m.shift && !m.alt && !m.ctrl && !m.mac_cmd && !m.command; }
bool any_modifiers(const Modifiers&) { return true; }

bool capture_in_progress(CaptureStatus status) {
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

// A navigation key pressed without modifiers. The press is taken out of the
// pass so that the focused widget (a table row) does not act on it as well.
bool take_navigation_key(orvik::Context& gui, Key key) {
  if (gui.input().consume_key_exact(Modifiers::none(), key) == 0) return false;
  // The arrows would also move the keyboard focus to the next widget.
  if (key == Key::ArrowDown || key == Key::ArrowUp) gui.cancel_focus_move();
  return true;
}

}  // namespace

void map_keyboard_shortcuts(orvik::Context& gui, const SessionModel& model, UiState& draft, bool blocked,
                            UiActions& actions) {
  if (blocked) {
    // The start-up screen offers opening a file and quitting as well.
    if (draft.dialog == WorkbenchDialog::None && draft.show_start_screen) {
      if (pressed(gui, Key::O, command_without_shift)) actions.push_back(UiAction::OpenCaptureDialog{});
      if (pressed(gui, Key::Q, command_without_shift)) actions.push_back(UiAction::Quit{});
    }
    return;
  }
  if (pressed(gui, Key::O, command_without_shift)) actions.push_back(UiAction::OpenCaptureDialog{});
  if (pressed(gui, Key::S, command_without_shift)) actions.push_back(UiAction::SaveSessionDialog{});
  if (pressed(gui, Key::F, command)) {
    draft.focus_filter = true;
    actions.push_back(UiAction::SetWorkspaceTab{WorkspaceTab::Trace});
  }
  if (pressed(gui, Key::E, command)) actions.push_back(UiAction::ToggleErrorsOnly{});
  if (pressed(gui, Key::F8, no_modifiers)) actions.push_back(UiAction::NextError{});
  if (pressed(gui, Key::F8, shift_only)) actions.push_back(UiAction::PreviousError{});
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
  if (pressed(gui, Key::Q, command_without_shift)) actions.push_back(UiAction::Quit{});

  // Navigation keys belong to a text field only while it is being edited; a
  // clicked row, button or tab keeps the focus but leaves them to the trace.
  if (gui.text_editing()) return;
  if (take_navigation_key(gui, Key::ArrowDown)) actions.push_back(UiAction::MoveSelection{1});
  if (take_navigation_key(gui, Key::ArrowUp)) actions.push_back(UiAction::MoveSelection{-1});
  if (take_navigation_key(gui, Key::PageDown)) actions.push_back(UiAction::MoveSelection{12});
  if (take_navigation_key(gui, Key::PageUp)) actions.push_back(UiAction::MoveSelection{-12});
  if (take_navigation_key(gui, Key::Home)) actions.push_back(UiAction::MoveSelection{-1000000});
  if (take_navigation_key(gui, Key::End)) actions.push_back(UiAction::MoveSelection{1000000});
  if (model.focused_packet && pressed(gui, Key::B, command)) {
    // An empty note toggles: it bookmarks an unmarked packet and removes the
    // bookmark of a marked one. Sending the bookmark's own text would only
    // rewrite it, so the key could never take a bookmark off.
    actions.push_back(UiAction::ToggleBookmark{*model.focused_packet, std::string()});
  }
}

}  // namespace quillon
