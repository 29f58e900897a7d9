/*
 * Drives the typed-path dialog through a test harness: a test fills the form in the draft, opens
 * the dialog, sends keys or clicks, then reads the draft, the captured frame and the queued
 * actions. No reducer answers here, so a submit shows up as an action and the dialog stays as it
 * was. The last test needs no window and calls the text functions directly with a catalog of a
 * chosen language.
 */
#include "ui/path_dialog.h"

#include <gtest/gtest.h>

#include "orvik-core/i18n/window.h"
#include "ui/dialog_catalog.h"
#include "ui/testing/dialog_harness.h"
#include "ui/testing/trace_fixture.h"

namespace quillon {
namespace {

using testing::DialogHarness;

// The dialog as the application opens it: the kind's English title and file type.
void open_path_dialog(DialogHarness& t, DialogKind kind, std::string title, std::string filter, std::string path) {
  // The error and replace fields are left as they are, so a test can set them before opening and
  // still find them in the form.
  t.draft.dialog = WorkbenchDialog::FilePath;
  t.draft.path_dialog.kind = kind;
  t.draft.path_dialog.title = std::move(title);
  t.draft.path_dialog.filter = std::move(filter);
  t.draft.path_dialog.folder = "/home/ana";
  t.draft.path_dialog.path = std::move(path);
  // Makes the form ask for the keyboard while drawing; Tab and Enter are ignored unless the field
  // has it or has just lost it.
  t.draft.path_dialog.focus = true;
  t.open();
}

void open_save_dialog(DialogHarness& t) {
  open_path_dialog(t, DialogKind::SaveSession, "Save Quillon Session", "Quillon Session (*.qtrace)",
                   "/home/ana/leonardo.qtrace");
}

// The result points into the given capture, so use it before that capture goes away. Null means no
// such field was drawn.
const orvik::WidgetInfo* path_field(const orvik::testing::FrameCapture& frame) {
  for (const orvik::WidgetInfo& w : frame.widgets)
    if (w.role == orvik::WidgetRole::TextInput && w.label == "File path") return &w;
  return nullptr;
}

// Gives the first submit in the list, or null; the pointer is into the list itself.
const UiAction::SubmitTypedPath* submitted(const UiActions& actions) {
  for (const UiAction& a : actions)
    if (const auto* s = a.as<UiAction::SubmitTypedPath>()) return s;
  return nullptr;
}

TEST(PathDialog, ShowsWhyAndTheFieldTakesTheKeyboard) {
  DialogHarness t;
  open_save_dialog(t);
  EXPECT_TRUE(t.info("Save Quillon Session"));
  EXPECT_TRUE(t.info("No file chooser on this desktop (no desktop portal is running) \u2014 type a path instead."));
  const orvik::WidgetInfo* field = path_field(t.h().last());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, "/home/ana/leonardo.qtrace");
  // The form clears this flag in a pass where the field really has focus, so false proves that the
  // keyboard arrived.
  EXPECT_FALSE(t.draft.path_dialog.focus);

  // The proposal is selected, so typing replaces it; End keeps it.
  t.key(orvik::Key::End);
  t.h().type_text("x");
  t.frame();
  EXPECT_EQ(t.draft.path_dialog.path, "/home/ana/leonardo.qtracex");

  // Enter hands the typed path to the reducer; the dialog stays until it answers.
  t.key(orvik::Key::Enter);
  const auto* submit = submitted(t.actions);
  ASSERT_NE(submit, nullptr);
  EXPECT_EQ(submit->path, "/home/ana/leonardo.qtracex");
  // replace_target is empty here, so the path goes out as a first try, without leave to overwrite.
  EXPECT_FALSE(submit->replace);
  EXPECT_EQ(t.draft.dialog, WorkbenchDialog::FilePath);
}

TEST(PathDialog, TabAsksForCompletionAndKeepsTheFocus) {
  DialogHarness t;
  open_save_dialog(t);
  t.key(orvik::Key::Tab);
  // Stops the test here on an empty list, as the next line reads element 0.
  ASSERT_EQ(t.actions.size(), 1u);
  EXPECT_EQ(t.actions[0], UiAction(UiAction::CompleteTypedPath{"/home/ana/leonardo.qtrace"}));
  EXPECT_EQ(t.draft.path_dialog.path, "/home/ana/leonardo.qtrace");  // no tab character typed
  // The field still has the keyboard: typing goes on in it.
  t.key(orvik::Key::End);
  t.h().type_text("y");
  t.frame();
  EXPECT_EQ(t.draft.path_dialog.path, "/home/ana/leonardo.qtracey");
}

TEST(PathDialog, EscapeAndCancelCloseWithoutAnAction) {
  // The two ways out take different routes: Escape arrives as the modal's closed result, the
  // button as requests.cancel.
  for (const bool escape : {true, false}) {
    DialogHarness t;
    open_save_dialog(t);
    if (escape) {
      t.key(orvik::Key::Escape);
    } else {
      ASSERT_TRUE(t.click_widget("Cancel"));
    }
    EXPECT_EQ(t.draft.dialog, WorkbenchDialog::None) << escape;
    EXPECT_EQ(submitted(t.actions), nullptr) << escape;
  }
}

TEST(PathDialog, TheComplaintOrTheReplaceQuestionShowsUnderTheField) {
  DialogHarness t;
  // Set ahead of the opening, which doesn't touch the error fields.
  t.draft.path_dialog.error_key = "path.err_missing";
  t.draft.path_dialog.error_subject = "/home/ana/x.pcap";
  open_save_dialog(t);
  // A complaint leaves the primary button's label alone; a replace_target equal to the path is
  // what changes it.
  EXPECT_TRUE(t.info("Save"));
  const orvik::Catalog en = dialog_catalog_in(orvik::Language::English);
  EXPECT_EQ(path_dialog_message(en, t.draft.path_dialog), "No file at /home/ana/x.pcap.");

  // Asked about an existing file: the primary button replaces it.
  t.draft.path_dialog.error_key.clear();
  // The question depends on this equality, not on a flag of its own.
  t.draft.path_dialog.replace_target = t.draft.path_dialog.path;
  // The same field fills {path} in a complaint and {name} in the question, so it now holds the
  // bare file name.
  t.draft.path_dialog.error_subject = "leonardo.qtrace";
  t.open();
  EXPECT_EQ(path_dialog_message(en, t.draft.path_dialog), "\u201cleonardo.qtrace\u201d already exists. Replace it?");
  ASSERT_TRUE(t.click_widget("Replace"));
  const auto* submit = submitted(t.actions);
  ASSERT_NE(submit, nullptr);
  EXPECT_TRUE(submit->replace);

  // Once the path is edited the question no longer applies.
  t.draft.path_dialog.path += "2";
  // The path now ends in "qtrace2" while replace_target still ends in "qtrace", so they differ.
  // With error_key cleared above, no older complaint comes back in the question's place.
  t.open();
  EXPECT_FALSE(t.info("Replace"));
  EXPECT_EQ(path_dialog_message(en, t.draft.path_dialog), "");
}

// The form holds the dialog's English words; with Chinese chosen the dialog
// shows its title and file-type line in Chinese, the endings as they are.
TEST(PathDialog, TitleAndFileTypeLineInTheWindowsLanguage) {
  DialogHarness t;
  // Must come before the opening, because the dialog builds its catalog from the context as it
  // draws.
  orvik::set_language(t.ctx(), orvik::Language::SimplifiedChinese);
  open_path_dialog(t, DialogKind::OpenCapture, "Open USB Capture", "USB Captures (*.cap, *.pcap, *.pcapng, *.qtrace)",
                   "/home/ana/");
  EXPECT_TRUE(testing::painted(t.h().last(), "打开 USB 抓包文件"));
  EXPECT_TRUE(testing::painted(t.h().last(), "USB 抓包文件 (*.cap, *.pcap, *.pcapng, *.qtrace)"));
  EXPECT_FALSE(testing::painted(t.h().last(), "Open USB Capture"));
}

TEST(PathDialog, BothLanguagesSayWhy) {
  PathDialogForm form;
  const orvik::Catalog zh = dialog_catalog_in(orvik::Language::SimplifiedChinese);
  // An empty chooser_failure selects the text about the missing portal.
  EXPECT_EQ(path_dialog_reason(zh, form), "此桌面没有文件选择器（未运行桌面门户）\u2014 请直接输入路径。");
  form.chooser_failure = "the file chooser service left the bus";
  const orvik::Catalog en = dialog_catalog_in(orvik::Language::English);
  EXPECT_EQ(path_dialog_reason(en, form),
            "The desktop's file chooser failed (the file chooser service left the bus) \u2014 type a path instead.");
  form.error_key = "path.err_folder_readonly";
  form.error_subject = "/srv";
  // chooser_failure is still set from above: the reason and the complaint are built from separate
  // fields and don't affect one another.
  EXPECT_EQ(path_dialog_message(zh, form), "无法写入文件夹 /srv。");
}

}  // namespace
}  // namespace quillon
