#include "app/typed_path_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/reducer.h"
#include "app/testing/fake_services.h"

namespace quillon {
namespace {

using testing::TestApp;
using testing::write_file;

// The app with the example loaded and a desktop without a file chooser:
// every file dialog ends as Unavailable and opens the typed-path dialog.
struct NoChooserApp {
  TestApp t;
  std::string home = t.dir.file("home");
  std::optional<std::string> saved_home;

  NoChooserApp() {
    std::filesystem::create_directories(home);
    if (const char* old = std::getenv("HOME")) saved_home = old;
    ::setenv("HOME", home.c_str(), 1);
    reduce_action(*t, UiAction::LoadLab{0});
  }
  ~NoChooserApp() {
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
    else ::unsetenv("HOME");
  }
  void request(UiAction action, DialogKind kind) {
    reduce_action(*t, std::move(action));
    t.log->dialog_result = DialogCompletion{kind, DialogCompletion::Outcome::Unavailable, {}, "no D-Bus session bus"};
    t.frame();
  }
  const PathDialogForm& form() { return t->ui.path_dialog; }
  template <typename Job>
  const Job* last_job() {
    return t.log->requests.empty() ? nullptr : std::get_if<Job>(&t.log->requests.back().job);
  }
};

TEST(TypedPathDialog, NoChooserOpensThePrefilledDialogAndAGoodPathIsSaved) {
  NoChooserApp a;
  a.request(UiAction::SaveSessionDialog{}, DialogKind::SaveSession);
  ASSERT_EQ(a.t->ui.dialog, WorkbenchDialog::FilePath);
  EXPECT_EQ(a.form().kind, DialogKind::SaveSession);
  EXPECT_EQ(a.form().title, "Save Quillon Session");
  EXPECT_EQ(a.form().filter, "Quillon Session (*.qtrace)");
  EXPECT_EQ(a.form().folder, a.home);
  EXPECT_EQ(a.form().path, a.home + "/STM32H7-Bulk-STALL-BOS-Failure.qtrace");
  EXPECT_TRUE(a.form().chooser_failure.empty());
  EXPECT_FALSE(a.t->model.notice);  // the dialog itself says why

  // A bad path keeps the dialog open with the complaint.
  reduce_action(*a.t, UiAction::SubmitTypedPath{a.home + "/", false});
  EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::FilePath);
  EXPECT_EQ(a.form().error_key, "path.err_folder");
  EXPECT_EQ(a.form().path, a.home + "/");
  EXPECT_TRUE(a.form().focus);
  EXPECT_EQ(a.last_job<WorkerRequest::SaveSession>(), nullptr);

  // A relative name lands in the dialog's folder; missing folders are fine.
  reduce_action(*a.t, UiAction::SubmitTypedPath{"runs/leonardo.qtrace", false});
  EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::None);
  const auto* save = a.last_job<WorkerRequest::SaveSession>();
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->path, std::filesystem::path(a.home) / "runs/leonardo.qtrace");
  EXPECT_EQ(a.t->model.busy_text, "Saving .qtrace session\u2026");

  // The next dialog starts in the folder last chosen.
  a.request(UiAction::ExportDialog{1}, DialogKind::ExportPcapng);
  EXPECT_EQ(a.form().folder, a.home + "/runs");
  EXPECT_EQ(a.form().path, a.home + "/runs/STM32H7-Bulk-STALL-BOS-Failure.pcapng");
}

TEST(TypedPathDialog, ReplacingAFileIsAskedFirstAndAgreedForThatPathOnly) {
  NoChooserApp a;
  write_file(a.home + "/old.pcapng", "x");
  write_file(a.home + "/other.pcapng", "x");
  a.request(UiAction::ExportDialog{1}, DialogKind::ExportPcapng);
  const std::size_t requests = a.t.log->requests.size();

  reduce_action(*a.t, UiAction::SubmitTypedPath{"old.pcapng", false});
  EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::FilePath);
  EXPECT_EQ(a.form().replace_target, "old.pcapng");
  EXPECT_EQ(a.form().error_subject, "old.pcapng");
  EXPECT_TRUE(a.form().focus);  // the field takes the keyboard back: Enter confirms
  EXPECT_EQ(a.t.log->requests.size(), requests);

  // Agreeing to replace another path than the one asked about asks again.
  reduce_action(*a.t, UiAction::SubmitTypedPath{"other.pcapng", true});
  EXPECT_EQ(a.form().replace_target, "other.pcapng");
  EXPECT_EQ(a.t.log->requests.size(), requests);

  reduce_action(*a.t, UiAction::SubmitTypedPath{"other.pcapng", true});
  EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::None);
  const auto* job = a.last_job<WorkerRequest::Export>();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->path, std::filesystem::path(a.home) / "other.pcapng");
  EXPECT_EQ(job->kind, ExportKind::Pcapng);
}

// The first bytes of a pcapng file (its section header's type).
const std::string kPcapngStart("\x0a\x0d\x0d\x0a\x1c\x00\x00\x00", 8);

TEST(TypedPathDialog, OpeningCompletesAndChecksTheFile) {
  NoChooserApp a;
  write_file(a.home + "/leonardo.pcapng", kPcapngStart);
  a.request(UiAction::OpenCaptureDialog{}, DialogKind::OpenCapture);
  EXPECT_EQ(a.form().title, "Open USB Capture");
  EXPECT_EQ(a.form().filter, "USB Captures (*.cap, *.pcap, *.pcapng, *.qtrace)");
  EXPECT_EQ(a.form().path, a.home + "/");

  reduce_action(*a.t, UiAction::CompleteTypedPath{a.home + "/le"});
  EXPECT_EQ(a.form().path, a.home + "/leonardo.pcapng");
  reduce_action(*a.t, UiAction::SubmitTypedPath{a.home + "/leonardo.pcap", false});
  EXPECT_EQ(a.form().error_key, "path.err_missing");
  EXPECT_EQ(a.form().error_subject, a.home + "/leonardo.pcap");

  // A file dropped on the window is no answer to the dialog.
  a.t.harness.drop_file(a.home + "/leonardo.pcapng");
  a.t.frame();
  EXPECT_EQ(a.last_job<WorkerRequest::OpenCapture>(), nullptr);

  reduce_action(*a.t, UiAction::SubmitTypedPath{a.home + "/leonardo.pcapng", false});
  EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::None);
  const auto* open = a.last_job<WorkerRequest::OpenCapture>();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, a.home + "/leonardo.pcapng");
}

// A file that is no capture keeps the dialog open and says why; files of
// each kind the program opens pass.
TEST(TypedPathDialog, AFileThatIsNoCaptureIsRefusedInTheDialog) {
  const struct {
    const char* name;
    std::string bytes;
    bool capture;
  } cases[] = {
      {"notes.pcapng", "just some text, no capture at all", false},
      {"short.pcap", std::string("\xd4\xc3", 2), false},
      {"empty.qtrace", "", false},
      {"le.pcap", std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8), true},
      {"be-nano.cap", std::string("\xa1\xb2\x3c\x4d\x00\x02\x00\x04", 8), true},
      {"trace.pcapng", kPcapngStart, true},
      {"saved.qtrace", std::string("SQLite format 3\0\x10\x00", 18), true},
  };
  for (const auto& c : cases) {
    NoChooserApp a;
    write_file(a.home + "/" + c.name, c.bytes);
    a.request(UiAction::OpenCaptureDialog{}, DialogKind::OpenCapture);
    reduce_action(*a.t, UiAction::SubmitTypedPath{a.home + "/" + c.name, false});
    const auto* open = a.last_job<WorkerRequest::OpenCapture>();
    if (c.capture) {
      EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::None) << c.name;
      EXPECT_NE(open, nullptr) << c.name;
    } else {
      EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::FilePath) << c.name;
      EXPECT_EQ(a.form().error_key, "path.err_not_capture") << c.name;
      EXPECT_EQ(a.form().error_subject, a.home + "/" + c.name) << c.name;
      EXPECT_EQ(open, nullptr) << c.name;
    }
  }
}

// Saving a session that lives in a .qtrace file proposes exactly that file
// (and Enter twice replaces it); one opened from a capture proposes the
// capture's name as a session in the last folder used.
TEST(TypedPathDialog, SaveProposesTheSessionsOwnFile) {
  NoChooserApp a;
  std::filesystem::create_directories(a.home + "/work");
  write_file(a.home + "/work/cdc.qtrace", "old");
  a.t->model.session_file_path = a.home + "/work/cdc.qtrace";
  a.t->model.title = "cdc.qtrace";
  a.t->last_file_folder = a.home + "/elsewhere";
  a.request(UiAction::SaveSessionDialog{}, DialogKind::SaveSession);
  EXPECT_EQ(a.form().path, a.home + "/work/cdc.qtrace");
  reduce_action(*a.t, UiAction::SubmitTypedPath{a.form().path, false});
  EXPECT_EQ(a.form().replace_target, a.home + "/work/cdc.qtrace");
  reduce_action(*a.t, UiAction::SubmitTypedPath{a.form().path, true});
  EXPECT_EQ(a.t->ui.dialog, WorkbenchDialog::None);
  const auto* save = a.last_job<WorkerRequest::SaveSession>();
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->path, std::filesystem::path(a.home + "/work/cdc.qtrace"));

  a.t->model.session_file_path = "/srv/captures/keyboard.pcapng";
  a.t->model.title = "keyboard.pcapng";
  a.request(UiAction::SaveSessionDialog{}, DialogKind::SaveSession);
  EXPECT_EQ(a.form().path, a.home + "/work/keyboard.qtrace");  // the last folder used
}

TEST(TypedPathDialog, TheStartFolderIsTheSessionFilesBeforeTheHomeFolder) {
  NoChooserApp a;
  a.t->model.session_file_path = "/srv/captures/leonardo.qtrace";
  EXPECT_EQ(typed_path_folder(*a.t), "/srv/captures");
  a.t->model.session_file_path.reset();
  EXPECT_EQ(typed_path_folder(*a.t), a.home);
  a.t->last_file_folder = "/mnt/usb";
  EXPECT_EQ(typed_path_folder(*a.t), "/mnt/usb");
}

TEST(TypedPathDialog, SubmittingWithTheDialogClosedDoesNothing) {
  NoChooserApp a;
  const std::size_t requests = a.t.log->requests.size();
  write_file(a.home + "/leonardo.pcapng", "x");
  reduce_action(*a.t, UiAction::SubmitTypedPath{a.home + "/leonardo.pcapng", false});
  reduce_action(*a.t, UiAction::CompleteTypedPath{a.home + "/le"});
  EXPECT_EQ(a.t.log->requests.size(), requests);
  EXPECT_EQ(a.t->ui.path_dialog, PathDialogForm{});
}

}  // namespace
}  // namespace quillon
