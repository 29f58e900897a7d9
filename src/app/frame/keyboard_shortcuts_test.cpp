#include "app/frame/keyboard_shortcuts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "domain/session/session_model.h"
#include "orvik-core/components/fields/text_editor.h"
#include "orvik-core/host/testing/harness.h"
#include "platform-core/window/sdl_events.h"

namespace quillon {
namespace {

using orvik::Key;
using orvik::Modifiers;

const Modifiers kNone{};
const Modifiers kCtrl = Modifiers::ctrl_only();
const Modifiers kCtrlShift{false, true, true, false, true};
const Modifiers kShift = Modifiers::shift_only();
const Modifiers kAlt{true, false, false, false, false};

struct Shortcuts {
  orvik::testing::Harness harness;
  SessionModel model = initial_session_state();
  UiState draft;
  bool text_field_focused = false;
  bool row_focused = false;
  std::string search_text;

  // One frame with `key` pressed; the actions it pushed.
  UiActions press(Key key, Modifiers modifiers, bool blocked = false) {
    harness.key(key, modifiers);
    UiActions actions = run(blocked);
    run(blocked);  // the release
    return actions;
  }
  // `after` looks at the pass once the shortcuts have run.
  UiActions run(bool blocked, const std::function<void(orvik::Ui&)>& after = {}) {
    UiActions actions;
    harness.frame([&](orvik::Ui& ui) {
      const orvik::Id editor = orvik::Id::from_text("quillon-search");
      const orvik::Id row = orvik::Id::from_text("a-clicked-row");
      if (text_field_focused && !ui.ctx().has_focus(editor)) ui.ctx().request_focus(editor);
      if (row_focused && !ui.ctx().has_focus(row)) ui.ctx().request_focus(row);
      map_keyboard_shortcuts(ui.ctx(), model, draft, blocked, actions);
      if (after) after(ui);
      orvik::run_text_editor(ui, editor, {200.0f, 20.0f}, search_text, orvik::TextEditorOptions{});
      ui.interact(orvik::Rect::from_min_size({0.0f, 40.0f}, {200.0f, 28.0f}), row, orvik::Sense::click_and_focus());
    });
    return actions;
  }
};

TEST(KeyboardShortcuts, EachRowFiresItsAction) {
  const struct {
    Key key;
    Modifiers modifiers;
    UiActions expected;
  } rows[] = {
      {Key::O, kCtrl, {UiAction::OpenCaptureDialog{}}},
      {Key::O, kCtrlShift, {}},
      {Key::O, kNone, {}},
      {Key::S, kCtrl, {UiAction::SaveSessionDialog{}}},
      {Key::S, kCtrlShift, {}},
      {Key::F, kCtrl, {UiAction::SetWorkspaceTab{WorkspaceTab::Trace}}},
      {Key::F, kCtrlShift, {UiAction::SetWorkspaceTab{WorkspaceTab::Trace}}},
      {Key::E, kCtrl, {UiAction::ToggleErrorsOnly{}}},
      {Key::E, kNone, {}},
      {Key::F8, kNone, {UiAction::NextError{}}},
      {Key::F8, kShift, {UiAction::PreviousError{}}},
      {Key::F8, kCtrlShift, {}},
      {Key::Q, kCtrl, {UiAction::Quit{}}},
      {Key::Q, kCtrlShift, {}},
      {Key::Q, kNone, {}},
      {Key::F8, kAlt, {}},
      {Key::C, kCtrlShift, {UiAction::CopyTraceSummary{}}},
      {Key::C, kCtrl, {}},
      {Key::Num1, kCtrl, {UiAction::SetWorkspaceTab{WorkspaceTab::Trace}}},
      {Key::Num2, kCtrl, {UiAction::SetWorkspaceTab{WorkspaceTab::Descriptors}}},
      {Key::Num2, kNone, {}},
      {Key::F5, kNone, {UiAction::StartLiveCapture{}}},
      {Key::F5, kCtrlShift, {UiAction::StartLiveCapture{}}},
      {Key::ArrowDown, kNone, {UiAction::MoveSelection{1}}},
      {Key::ArrowUp, kNone, {UiAction::MoveSelection{-1}}},
      {Key::PageDown, kNone, {UiAction::MoveSelection{12}}},
      {Key::PageUp, kNone, {UiAction::MoveSelection{-12}}},
      {Key::Home, kNone, {UiAction::MoveSelection{-1000000}}},
      {Key::End, kNone, {UiAction::MoveSelection{1000000}}},
      {Key::ArrowDown, kCtrl, {}},
      {Key::ArrowDown, kAlt, {}},
      {Key::B, kCtrl, {}},  // no focused packet
  };
  for (const auto& row : rows) {
    Shortcuts s;
    const UiActions pushed = s.press(row.key, row.modifiers);
    EXPECT_EQ(pushed, row.expected) << quillon::format_key_combination(row.modifiers, row.key);
    const bool focus_expected = row.key == Key::F && row.modifiers.command;
    EXPECT_EQ(s.draft.focus_filter, focus_expected) << quillon::format_key_combination(row.modifiers, row.key);
  }
}

TEST(KeyboardShortcuts, F5StopsACaptureInProgressAndStartsOtherwise) {
  for (const CaptureStatus status : {CaptureStatus::Starting, CaptureStatus::Running, CaptureStatus::Paused}) {
    Shortcuts s;
    s.model.snapshot.state.status = status;
    EXPECT_EQ(s.press(Key::F5, kNone), UiActions{UiAction::StopLiveCapture{}});
  }
  for (const CaptureStatus status :
       {CaptureStatus::Idle, CaptureStatus::Stopped, CaptureStatus::Finished, CaptureStatus::Failed}) {
    Shortcuts s;
    s.model.snapshot.state.status = status;
    EXPECT_EQ(s.press(Key::F5, kNone), UiActions{UiAction::StartLiveCapture{}});
  }
}

TEST(KeyboardShortcuts, BlockedDoesNothingAtAll) {
  for (const auto& [key, modifiers] : std::vector<std::pair<Key, Modifiers>>{
           {Key::O, kCtrl}, {Key::F, kCtrl}, {Key::F5, kNone}, {Key::F8, kNone}, {Key::ArrowDown, kNone}}) {
    Shortcuts s;
    s.model.focused_packet = "packet-1";
    s.draft.dialog = WorkbenchDialog::Settings;
    EXPECT_TRUE(s.press(key, modifiers, /*blocked=*/true).empty());
    EXPECT_FALSE(s.draft.focus_filter);
  }
  UiState draft;
  EXPECT_TRUE(shortcuts_blocked(draft));  // the start-up screen shows at first
  draft.show_start_screen = false;
  EXPECT_FALSE(shortcuts_blocked(draft));
  draft.dialog = WorkbenchDialog::Settings;
  EXPECT_TRUE(shortcuts_blocked(draft));
}

// The start-up screen blocks the workbench's keys but offers its own: Ctrl+O
// opens a file as its Open tile does, and Ctrl+Q quits.
TEST(KeyboardShortcuts, StartScreenTakesOpenAndQuitOnly) {
  const struct {
    Key key;
    Modifiers modifiers;
    UiActions expected;
  } rows[] = {
      {Key::O, kCtrl, {UiAction::OpenCaptureDialog{}}},
      {Key::O, kCtrlShift, {}},
      {Key::Q, kCtrl, {UiAction::Quit{}}},
      {Key::S, kCtrl, {}},
      {Key::F5, kNone, {}},
      {Key::F8, kNone, {}},
      {Key::ArrowDown, kNone, {}},
  };
  for (const auto& row : rows) {
    Shortcuts s;
    ASSERT_TRUE(s.draft.show_start_screen);
    EXPECT_EQ(s.press(row.key, row.modifiers, shortcuts_blocked(s.draft)), row.expected)
        << quillon::format_key_combination(row.modifiers, row.key);
    // A dialog over the start screen (the typed-path one) takes them all.
    Shortcuts covered;
    covered.draft.dialog = WorkbenchDialog::FilePath;
    EXPECT_TRUE(covered.press(row.key, row.modifiers, shortcuts_blocked(covered.draft)).empty());
  }
}

TEST(KeyboardShortcuts, NavigationKeysBelongToAFocusedTextField) {
  Shortcuts s;
  s.model.focused_packet = "packet-3";
  s.text_field_focused = true;
  s.run(false);  // the editor takes the focus
  ASSERT_TRUE(s.harness.ctx().text_editing());
  EXPECT_TRUE(s.press(Key::ArrowDown, kNone).empty());
  EXPECT_TRUE(s.press(Key::End, kNone).empty());
  EXPECT_TRUE(s.press(Key::B, kCtrl).empty());
  EXPECT_EQ(s.press(Key::O, kCtrl), UiActions{UiAction::OpenCaptureDialog{}});
}

// A clicked row (or button, or tab) keeps the keyboard focus; that is no
// text being edited, so the selection keys and Ctrl+B still act, and the row
// does not see the navigation presses as well.
TEST(KeyboardShortcuts, NavigationKeysWorkWhileARowHoldsTheFocus) {
  Shortcuts s;
  s.model.focused_packet = "packet-3";
  s.row_focused = true;
  s.run(false);
  ASSERT_TRUE(s.harness.ctx().focused());
  ASSERT_FALSE(s.harness.ctx().text_editing());
  const struct {
    Key key;
    Modifiers modifiers;
    UiAction expected;
  } rows[] = {
      {Key::End, kNone, UiAction::MoveSelection{1000000}},
      {Key::Home, kNone, UiAction::MoveSelection{-1000000}},
      {Key::PageDown, kNone, UiAction::MoveSelection{12}},
      {Key::PageUp, kNone, UiAction::MoveSelection{-12}},
      {Key::ArrowDown, kNone, UiAction::MoveSelection{1}},
      {Key::B, kCtrl, UiAction::ToggleBookmark{"packet-3", ""}},
  };
  for (const auto& row : rows) {
    s.harness.key(row.key, row.modifiers);
    bool seen_after = true;
    const UiActions actions =
        s.run(false, [&](orvik::Ui& ui) { seen_after = ui.ctx().input().key_pressed(row.key); });
    s.run(false);
    EXPECT_EQ(actions, UiActions{row.expected}) << quillon::format_key_combination(row.modifiers, row.key);
    if (row.key != Key::B) EXPECT_FALSE(seen_after) << "the press was left for the focused widget";
  }
}

TEST(KeyboardShortcuts, BookmarkKeyTogglesTheFocusedPacket) {
  Shortcuts s;
  s.model.focused_packet = "packet-3";
  EXPECT_EQ(s.press(Key::B, kCtrl), (UiActions{UiAction::ToggleBookmark{"packet-3", ""}}));
  // A marked packet gets the same empty note, which takes the bookmark off
  // (its text would only rewrite the note).
  s.model.snapshot.annotations = {{"note-1", "packet", "packet-2", "other", ""},
                                  {"note-2", "packet", "packet-3", "first", ""}};
  EXPECT_EQ(s.press(Key::B, kCtrl), (UiActions{UiAction::ToggleBookmark{"packet-3", ""}}));
  quillon::add_packet_annotation(s.model, "packet-3", "");
  ASSERT_EQ(s.model.snapshot.annotations.size(), 1u);
  EXPECT_EQ(s.model.snapshot.annotations[0].targetId, "packet-2");
}

TEST(KeyboardShortcuts, LettersFollowTheKeyboardLayout) {
  // On this layout the key that types "o" sits where S is on a US keyboard,
  // and the one that types "s" where O is.
  Shortcuts s;
  s.harness.push_event(InputEvent::key_event(Key::O, true, kCtrl, false, native_code_for_key(Key::S)));
  UiActions pushed = s.run(false);
  EXPECT_EQ(pushed, UiActions{UiAction::OpenCaptureDialog{}});
  s.harness.push_event(InputEvent::key_event(Key::O, false, kCtrl, false, native_code_for_key(Key::S)));
  s.run(false);
  s.harness.push_event(InputEvent::key_event(Key::S, true, kCtrl, false, native_code_for_key(Key::O)));
  EXPECT_EQ(s.run(false), UiActions{UiAction::SaveSessionDialog{}});
}

// From the window system's key event on: the shortcut follows the key's
// symbol on the active layout, not its position.
TEST(KeyboardShortcuts, WindowKeyEventsCountByTheirSymbol) {
  auto sdl_key = [](SDL_Keycode sym, SDL_Scancode position) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = 1;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = position;
    event.key.keysym.mod = KMOD_LCTRL;
    return event;
  };
  const struct {
    SDL_Keycode sym;
    SDL_Scancode position;
    UiAction expected;
  } layouts[] = {
      {SDLK_o, SDL_SCANCODE_O, UiAction::OpenCaptureDialog{}},  // QWERTY
      {SDLK_o, SDL_SCANCODE_S, UiAction::OpenCaptureDialog{}},  // Dvorak: "o" where QWERTY has S
      {SDLK_s, SDL_SCANCODE_SEMICOLON, UiAction::SaveSessionDialog{}},
  };
  for (const auto& layout : layouts) {
    Shortcuts s;
    SdlInputState state;
    std::deque<InputEvent> events;
    translate_sdl_event(sdl_key(layout.sym, layout.position), 1, state, events);
    ASSERT_EQ(events.size(), 1u);
    s.harness.push_event(events.front());
    EXPECT_EQ(s.run(false), UiActions{layout.expected});
  }
}

// Pressed in the opposite order to the table's, as one pass can get them:
// Ctrl let go before the keys without modifiers, and Down last, since a
// change of modifiers after it would wait for the next pass.
TEST(KeyboardShortcuts, SeveralShortcutsInOnePassFireInTableOrder) {
  Shortcuts s;
  s.harness.key_press(Key::O, kCtrl);
  s.harness.key_press(Key::F8);
  s.harness.key_press(Key::ArrowDown);
  const UiActions pushed = s.run(false);
  EXPECT_EQ(pushed, (UiActions{UiAction::OpenCaptureDialog{}, UiAction::NextError{}, UiAction::MoveSelection{1}}));
}

}  // namespace
}  // namespace quillon
