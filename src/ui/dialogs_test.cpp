/*
 * Drives the in-window dialogs through a DialogHarness and checks what they draw, which UiActions
 * they push and when they set the draft's dialog back to None. A test fills the harness's model
 * and draft, calls open() or frame(), then finds widgets by label with info() and answers with
 * clicks or keys. Labels serve as lookup keys, so a reworded text breaks the test that names it.
 * Loops over dialogs and answers build a new harness for each case, so no draft, action or held
 * key carries over. Helpers such as theme_segment and shortcut_rows are called directly, without a
 * frame.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "orvik-core/i18n/window.h"
#include "ui/help_dialogs.h"
#include "ui/settings_dialog.h"
#include "ui/testing/dialog_harness.h"

namespace quillon {
namespace {

using orvik::Key;
using testing::DialogHarness;

// The dialogs that can be dismissed without an answer. UnsavedChanges and RemoveBookmark do not
// belong here: dismissing them pushes an answer action, which the loop below would reject, so they
// have their own tests.
constexpr WorkbenchDialog kAllDialogs[] = {WorkbenchDialog::Settings,  WorkbenchDialog::LinuxAccess,
                                           WorkbenchDialog::Trigger,   WorkbenchDialog::Shortcuts,
                                           WorkbenchDialog::About,     WorkbenchDialog::Notices};

// Escape, a click outside and the header's X close every dialog and push nothing.
TEST(DialogHost, EscapeClickOutsideAndCloseButtonCloseWithoutAction) {
  // Each way of closing runs against each dialog, 3 x 6 = 18 cases, since one dialog could handle
  // Escape itself and still miss the outside click.
  enum class Closer { Escape, Outside, CloseButton };
  for (WorkbenchDialog dialog : kAllDialogs) {
    for (Closer closer : {Closer::Escape, Closer::Outside, Closer::CloseButton}) {
      // The enums are printed as numbers, so a failure in the loop can be traced to its pair of
      // dialog and closer.
      SCOPED_TRACE(::testing::Message() << "dialog " << int(dialog) << " closer " << int(closer));
      DialogHarness t;
      t.draft.dialog = dialog;
      // Set before opening so that the last check can tell a dialog that clears the flag from one
      // that leaves it alone; with the default it could not show a difference.
      t.draft.live_start_pending = true;
      t.open();
      // Without this a dialog that closed itself while opening would pass the None check below for
      // the wrong reason.
      ASSERT_EQ(t.draft.dialog, dialog);
      switch (closer) {
        case Closer::Escape:
          t.key(Key::Escape);
          break;
        case Closer::Outside:
          // A point close to the window's top left corner, which has to lie outside the modal of
          // each listed dialog.
          t.click({6.0f, 6.0f});
          break;
        case Closer::CloseButton:
          ASSERT_TRUE(t.click_widget("Close"));
          break;
      }
      EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None);
      // The message after << is evaluated only when the check fails, that is when the list has an
      // element, so front() is not called on an empty list.
      EXPECT_TRUE(t.actions.empty()) << ui_action_name(t.actions.front());
      // Only the access dialog owns the pending live start.
      EXPECT_EQ(t.draft.live_start_pending, dialog != WorkbenchDialog::LinuxAccess);
    }
  }
}

// Takes one harness through three states: nothing asked for, dialog and start screen both asked
// for, then the start screen alone.
TEST(DialogHost, StartScreenOnlyWithoutDialog) {
  DialogHarness t;
  t.frame();
  EXPECT_TRUE(t.h().last().widgets.empty());  // nothing open: nothing drawn

  // Both requests are set at once to show the precedence: the dialog is drawn and the start screen
  // is held back, not drawn beneath it.
  t.draft.show_start_screen = true;
  t.draft.dialog = WorkbenchDialog::About;
  t.open();
  EXPECT_FALSE(t.info("Open Workbench"));
  EXPECT_TRUE(t.info("About Quillon"));

  // show_start_screen is not set again, so this also proves that the dialog shown in between did
  // not use up the flag.
  t.draft.dialog = WorkbenchDialog::None;
  t.open();
  EXPECT_TRUE(t.info("Open Workbench"));
}

// With a dialog open no shortcut acts; over the start screen only Ctrl+O
// (and Ctrl+Q) do.
TEST(DialogHost, ShortcutsBlockedWhileOpen) {
  // The two runs differ in what covers the workspace: false opens the Shortcuts dialog, true
  // leaves the dialog at None and shows the start screen.
  for (bool start_screen : {false, true}) {
    DialogHarness t;
    t.with_shortcuts = true;
    if (start_screen) {
      t.draft.show_start_screen = true;
    } else {
      t.draft.dialog = WorkbenchDialog::Shortcuts;
    }
    t.open();
    // Ctrl+O stands last because it does push an action over the start screen; the keys before it
    // are checked against a list that must still be empty.
    for (auto [key, mods] : {std::pair{Key::F8, orvik::Modifiers{}}, std::pair{Key::F5, orvik::Modifiers{}},
                             std::pair{Key::Num2, orvik::Modifiers::ctrl_only()},
                             std::pair{Key::O, orvik::Modifiers::ctrl_only()}}) {
      t.key(key, mods);
      if (start_screen && key == Key::O) {
        ASSERT_EQ(t.actions.size(), 1u);
        EXPECT_TRUE(t.actions[0].as<UiAction::OpenCaptureDialog>());
        // Skips the emptiness check, which holds for Ctrl+O under a dialog but not over the start
        // screen.
        continue;
      }
      EXPECT_TRUE(t.actions.empty()) << "start screen " << start_screen << " key " << int(key);
    }
  }
  // And the same key does act once nothing is open.
  DialogHarness t;
  // The control case: without it the empty lists above could just as well mean that the harness
  // never passes keys to the shortcuts.
  t.with_shortcuts = true;
  t.frame();
  t.key(Key::F8);
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_TRUE(t.actions[0].as<UiAction::NextError>());
}

// Maps saved values to the index of the option shown as selected. An unknown value must still give
// a valid index, because settings can hold values the dialog does not offer.
TEST(SettingsDialog, SelectionsForSavedValues) {
  EXPECT_EQ(theme_segment(ThemeMode::Dark), 0u);
  EXPECT_EQ(theme_segment(ThemeMode::Light), 1u);
  EXPECT_EQ(theme_segment(ThemeMode::System), 2u);
  // Codes match exactly, including case: "zh-cn" and "zh-Hant" both fall back to option 0,
  // English, and only "zh-CN" selects option 1.
  for (auto [code, option] : {std::pair{"zh-CN", 1u}, std::pair{"en", 0u}, std::pair{"zh-Hant", 0u},
                              std::pair{"de", 0u}, std::pair{"zh-cn", 0u}}) {
    EXPECT_EQ(language_option(code), option) << code;
  }
  // The fallback is the default option and not the nearest size: 1048576 gives option 1 (64 KB),
  // although 262144 (option 2) lies closer. 65535 and 65536 both show as 64 KB.
  for (auto [bytes, option] : {std::pair{4096ull, 0u}, std::pair{65535ull, 1u}, std::pair{262144ull, 2u},
                               std::pair{1048576ull, 1u}, std::pair{65536ull, 1u}}) {
    EXPECT_EQ(snaplen_option(bytes), option) << bytes;
  }
}

TEST(SettingsDialog, ShowsFallbacksAndPushesPickedSnaplen) {
  DialogHarness t;
  // Neither this size nor the language code below is among the options, so the dialog has to show
  // its fallbacks for both.
  t.model.settings.snaplen = 1048576;
  t.model.settings.language = "zh-Hant";
  t.draft.dialog = WorkbenchDialog::Settings;
  t.open();
  EXPECT_TRUE(t.info("64 KB (Default)"));
  EXPECT_TRUE(t.info("English"));
  EXPECT_TRUE(t.info("Settings"));

  // The first click on the shown value just opens the list, so nothing may be pushed yet; the
  // second click picks an entry.
  ASSERT_TRUE(t.click_widget("64 KB (Default)"));
  EXPECT_TRUE(t.actions.empty());
  ASSERT_TRUE(t.click_widget("4 KB (Fast)"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::SetSnaplen{4096}));
  // Picking a value is not an answer to the dialog: it stays open for further changes.
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::Settings);
  EXPECT_EQ(t.model.settings.snaplen, 1048576u);  // only the reducer changes it

  t.frame();
  // The old label is still the one to click: the harness applied no action, so the model keeps
  // 1048576 and the dialog keeps showing the fallback, not the 4 KB picked before.
  ASSERT_TRUE(t.click_widget("64 KB (Default)"));
  ASSERT_TRUE(t.click_widget("256 KB (Large)"));
  // A count of one again means that the action from the first pick is no longer in the list.
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::SetSnaplen{262144}));
}

TEST(SettingsDialog, ThemeAndLanguagePushTheirActions) {
  DialogHarness t;
  t.draft.dialog = WorkbenchDialog::Settings;
  t.open();
  // One click is enough for the theme, whose choices are all in view, while the language below
  // needs one click to open its list and one to pick.
  ASSERT_TRUE(t.click_widget("System"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::SetTheme{ThemeMode::System}));
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::Settings);

  t.frame();
  ASSERT_TRUE(t.click_widget("English"));
  // The language is listed under its own name although the interface is English here; the action
  // carries the code "zh-CN", not that name.
  ASSERT_TRUE(t.click_widget("简体中文"));
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::SetLanguage{"zh-CN"}));
}

TEST(SettingsDialog, ChineseInterfaceKeepsCloseLabel) {
  DialogHarness t;
  // The context's language and the saved language code are separate values, so the test sets both
  // to get a consistent Chinese window.
  orvik::set_language(t.ctx(), orvik::Language::SimplifiedChinese);
  t.model.settings.language = "zh-CN";
  t.draft.dialog = WorkbenchDialog::Settings;
  t.open();
  EXPECT_TRUE(t.info("设置"));
  EXPECT_TRUE(t.info("简体中文"));
  // The close button keeps its English label in a Chinese window, and the closing tests rely on
  // that label to find it.
  EXPECT_TRUE(t.info("Close"));
}

TEST(SettingsDialog, GroupFillMovesTowardsBackgroundInDark) {
  orvik::OrvikTheme theme = orvik::make_dark_theme();
  theme.surface = orvik::Color32::from_rgb(100, 50, 0);
  theme.bg = orvik::Color32::from_rgb(0, 150, 200);
  // The fill is 72% surface and 28% background: red 100 x 0.72 = 72, green 50 x 0.72 + 150 x 0.28
  // = 78, blue 200 x 0.28 = 56. The three channels move in different directions, so swapped
  // colours would show.
  EXPECT_EQ(settings_group_fill(theme), orvik::Color32::from_rgb(72, 78, 56));
  theme.dark = false;
  // Only the dark flag changed, so a light theme must return the surface colour unmixed.
  EXPECT_EQ(settings_group_fill(theme), theme.surface);
}

// Checks which table a language gets and that the tables agree. Traditional Chinese is expected to
// show the Simplified texts, and Japanese the English ones.
TEST(HelpDialogs, ShortcutTableByLanguage) {
  using orvik::Language;
  EXPECT_EQ(shortcut_rows(Language::TraditionalChinese)[0].description, "开始 / 停止实时 USB 抓包");
  EXPECT_EQ(shortcut_rows(Language::SimplifiedChinese)[10].description, "上下浏览配对事务或原始 URB");
  EXPECT_EQ(shortcut_rows(Language::Japanese)[0].description, "Start / Stop live USB capture");
  EXPECT_EQ(shortcut_rows(Language::English)[9].keys, "Ctrl / Cmd + 1..2");
  // Both tables list every key the workbench answers, in the same order.
  const std::vector<std::string_view> keys = {
      "F5", "F8", "Shift + F8", "Ctrl / Cmd + O", "Ctrl / Cmd + S", "Ctrl / Cmd + F", "Ctrl / Cmd + E",
      "Ctrl / Cmd + Shift + C", "Ctrl / Cmd + B", "Ctrl / Cmd + 1..2", "Up / Down", "Page Up / Page Down",
      "Home / End", "Ctrl / Cmd + Q"};
  // These two languages are enough to reach both tables, since the other languages share one of
  // them.
  for (Language language : {Language::English, Language::SimplifiedChinese}) {
    std::vector<std::string_view> listed;
    for (const ShortcutRow& row : shortcut_rows(language)) listed.push_back(row.keys);
    // Compares whole lists, so a missing, extra or moved row fails, not just a misspelled key.
    EXPECT_EQ(listed, keys);
  }
}

TEST(HelpDialogs, AboutStaysEnglishBesideChineseTitle) {
  DialogHarness t;
  orvik::set_language(t.ctx(), orvik::Language::SimplifiedChinese);
  t.draft.dialog = WorkbenchDialog::About;
  t.open();
  EXPECT_TRUE(t.info("关于 Quillon"));
  // The version is spelled out, so a new value of kProductVersion needs this line changed too.
  EXPECT_TRUE(t.info("Quillon 0.1.12"));

  // Switches straight from one dialog to another by overwriting the draft, without a close in
  // between.
  t.draft.dialog = WorkbenchDialog::Shortcuts;
  t.open();
  EXPECT_TRUE(t.info("快捷键一览"));
  EXPECT_TRUE(t.info("跳至下一处 USB 错误 / STALL"));
}

TEST(HelpDialogs, NoticesScrollInsideTheDialog) {
  DialogHarness t;
  t.notices.clear();
  // 80 lines make the text far taller than the 320 points that draw_notices_body allows its scroll
  // area.
  for (int i = 1; i <= 80; ++i) t.notices += "   - line " + std::to_string(i) + "\n";
  t.draft.dialog = WorkbenchDialog::Notices;
  t.open();
  // The whole text is drawn as one label, so the complete string finds it and its rect gives the
  // full height, including what is scrolled out of view.
  const orvik::WidgetInfo* text = t.info(t.notices);
  const orvik::WidgetInfo* title = t.info("Third-party notices");
  // Stops here if either lookup fails, because the pointers are dereferenced below.
  ASSERT_TRUE(text && title);
  // Taller than the window, yet the dialog's header stays in view: the text scrolls.
  EXPECT_GT(text->rect.height(), 800.0f);
  // If the text stretched the modal, the title would be pushed above the window's top edge.
  EXPECT_GT(title->rect.min.y, 0.0f);
  EXPECT_GT(text->rect.min.y, title->rect.max.y);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The unsaved-changes question names the session and answers with its
// buttons (also when the pointer drifts a few points while a button is
// held), Enter (Save) and Escape (Cancel); every answer closes it.
TEST(UnsavedDialog, AsksByNameAndEachWayOfAnsweringIsHeard) {
  using Choice = UiAction::AnswerUnsaved::Choice;
  const struct {
    const char* how;
    // Empty means that the case answers with the key; when a button is given, the key field is
    // ignored and just fills the row.
    std::optional<const char*> button;
    orvik::Key key;
    Choice expected;
    // Rows that leave this out get a value-initialised drift.
    orvik::Vec2 drift;  // the pointer's drift while the button is held
  } cases[] = {
      {"Save button", "Save", orvik::Key::Enter, Choice::Save},
      {"Don't Save button", "Don't Save", orvik::Key::Enter, Choice::Discard},
      {"Cancel button", "Cancel", orvik::Key::Enter, Choice::Cancel},
      {"Cancel button, drifting while held", "Cancel", orvik::Key::Enter, Choice::Cancel, {7.0f, -4.0f}},
      {"Save button, drifting while held", "Save", orvik::Key::Enter, Choice::Save, {-6.5f, 0.0f}},
      {"Enter", std::nullopt, orvik::Key::Enter, Choice::Save},
      {"Escape", std::nullopt, orvik::Key::Escape, Choice::Cancel},
  };
  for (const auto& c : cases) {
    DialogHarness t;
    t.model.title = "cdc.qtrace";
    t.draft.dialog = WorkbenchDialog::UnsavedChanges;
    t.open();
    // unsaved_purpose is not set here, so the wording "before closing" also shows which purpose a
    // new draft starts with.
    ASSERT_TRUE(t.info("Save changes to cdc.qtrace before closing?")) << c.how;
    if (c.button) {
      ASSERT_TRUE(t.click_widget(*c.button, c.drift)) << c.how;
    } else {
      t.key(c.key);
    }
    // Comparing the full list demands exactly one action: a click that answered twice, or an
    // answer plus a second action, would fail.
    EXPECT_EQ(t.actions, (UiActions{UiAction::AnswerUnsaved{c.expected}})) << c.how;
    EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None) << c.how;
  }

  // The Chinese window is checked for its texts alone; the ways of answering are covered above.
  DialogHarness zh;
  orvik::set_language(zh.ctx(), orvik::Language::SimplifiedChinese);
  zh.model.title = "cdc.qtrace";
  zh.draft.dialog = WorkbenchDialog::UnsavedChanges;
  zh.open();
  EXPECT_TRUE(zh.info("关闭前保存对 cdc.qtrace 的更改吗？"));
  EXPECT_TRUE(zh.info("不保存"));
}

// The question names what it is asked before, in both languages.
TEST(UnsavedDialog, TheTitleNamesTheAction) {
  const struct {
    UnsavedPurpose purpose;
    const char* english;
    const char* chinese;
  } cases[] = {
      {UnsavedPurpose::Closing, "Save changes to cdc.qtrace before closing?", "关闭前保存对 cdc.qtrace 的更改吗？"},
      {UnsavedPurpose::OpeningCapture, "Save changes to cdc.qtrace before opening another capture?",
       "打开其他抓包前保存对 cdc.qtrace 的更改吗？"},
      {UnsavedPurpose::ClearingTrace, "Save changes to cdc.qtrace before clearing the trace?",
       "清空记录前保存对 cdc.qtrace 的更改吗？"},
      {UnsavedPurpose::StartingLive, "Save changes to cdc.qtrace before starting a live capture?",
       "开始实时抓包前保存对 cdc.qtrace 的更改吗？"},
  };
  for (const auto& c : cases) {
    for (const bool chinese : {false, true}) {
      DialogHarness t;
      if (chinese) orvik::set_language(t.ctx(), orvik::Language::SimplifiedChinese);
      t.model.title = "cdc.qtrace";
      t.draft.dialog = WorkbenchDialog::UnsavedChanges;
      // The purpose changes the wording of the question and nothing else that this test looks at.
      t.draft.unsaved_purpose = c.purpose;
      t.open();
      EXPECT_TRUE(t.info(chinese ? c.chinese : c.english)) << c.english;
    }
  }

  // It names the session as the title bar does: the program's own title of
  // a live or an empty session in the window's language, a file's name as it is.
  const struct {
    // The source decides whether the title is translated. The last row gives a file the same name
    // as the live session's title, and that name must stay as it is in Chinese.
    SessionSource source;
    const char* title;
    const char* chinese;
  } names[] = {
      {SessionSource::live(), "Live USB Capture", "关闭前保存对 实时 USB 抓包 的更改吗？"},
      {SessionSource::ready(), "USB Live Capture", "关闭前保存对 USB 实时抓包 的更改吗？"},
      {SessionSource::from_file("/tmp/Live USB Capture"), "Live USB Capture",
       "关闭前保存对 Live USB Capture 的更改吗？"},
  };
  for (const auto& n : names) {
    for (const bool chinese : {false, true}) {
      DialogHarness t;
      if (chinese) orvik::set_language(t.ctx(), orvik::Language::SimplifiedChinese);
      t.model.title = n.title;
      t.model.source = n.source;
      t.draft.dialog = WorkbenchDialog::UnsavedChanges;
      t.open();
      // Built from the title because the English question contains it unchanged for all three
      // sources.
      const std::string english = std::string("Save changes to ") + n.title + " before closing?";
      EXPECT_TRUE(t.info(chinese ? n.chinese : english)) << n.title << (chinese ? " in Chinese" : "");
    }
  }
}

// "Remove the bookmark and its note?" shows the note; only Remove takes it
// off: Cancel, Enter, Escape, the close button and a click outside keep it.
// An Enter held from before (its repeats) answers nothing.
TEST(RemoveBookmarkDialog, ShowsTheNoteAndEachWayOfAnsweringIsHeard) {
  // Tells the cases apart explicitly, since a dismissal here has an outcome of its own: it pushes
  // an answer of false where the plain dialogs push nothing.
  enum class How { Button, Key, CloseButton, Outside };
  const struct {
    const char* name;
    How how;
    const char* button;
    orvik::Key key;
    // The answer that the pushed action must carry. Enter gives false here, unlike the
    // unsaved-changes question, where it accepts.
    bool remove;
  } cases[] = {
      {"Remove", How::Button, "Remove", Key::Enter, true},
      {"Cancel", How::Button, "Cancel", Key::Enter, false},
      {"Enter", How::Key, "", Key::Enter, false},
      {"Escape", How::Key, "", Key::Escape, false},
      {"close button", How::CloseButton, "", Key::Enter, false},
      {"outside", How::Outside, "", Key::Enter, false},
  };
  for (const auto& c : cases) {
    DialogHarness t;
    t.draft.dialog = WorkbenchDialog::RemoveBookmark;
    // The second value is the note that the dialog has to show; the first one identifies the
    // packet and is not looked for on screen.
    t.draft.bookmark_removal = BookmarkRemoval{"packet-18", "Length byte 0xFF triggered the STALL"};
    t.open();
    ASSERT_TRUE(t.info("Remove the bookmark and its note?")) << c.name;
    ASSERT_TRUE(t.info("Length byte 0xFF triggered the STALL")) << c.name;

    // Sends Enter as a repeat with no fresh press before it. It runs in front of each case, so the
    // dialog must survive it and still take the real answer below.
    t.h().push_event(quillon::InputEvent::key_event(Key::Enter, true, {}, true));
    t.frame();
    ASSERT_TRUE(t.actions.empty()) << c.name << ": a repeated Enter answered";

    switch (c.how) {
      case How::Button: ASSERT_TRUE(t.click_widget(c.button)) << c.name; break;
      case How::Key: t.key(c.key); break;
      case How::CloseButton: ASSERT_TRUE(t.click_widget("Close")) << c.name; break;
      case How::Outside: t.click({6.0f, 6.0f}); break;
    }
    // Not removing is pushed as an action too, so the keep cases expect one action with false and
    // not an empty list.
    EXPECT_EQ(t.actions, (UiActions{UiAction::AnswerRemoveBookmark{c.remove}})) << c.name;
    EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None) << c.name;
  }

  DialogHarness zh;
  orvik::set_language(zh.ctx(), orvik::Language::SimplifiedChinese);
  zh.draft.dialog = WorkbenchDialog::RemoveBookmark;
  zh.draft.bookmark_removal = BookmarkRemoval{"packet-18", "note"};
  zh.open();
  EXPECT_TRUE(zh.info("删除书签及其笔记吗？"));
  EXPECT_TRUE(zh.info("删除"));
}

}  // namespace
}  // namespace quillon
