/*
 * Checks the dialog texts, proposed names and start folders as plain values, then runs
 * FileDialogSlot against a fake portal on a private message bus. The first group needs no bus and
 * calls the free functions directly. The slot tests share a fixture that supplies the bus and a
 * counting waker, and they poll as the window would until an outcome arrives. Where no private bus
 * can be started, the slot tests are skipped and the others still run.
 */
#include "app/dialogs/file_dialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform-core/dialog/testing/fake_portal.h"
#include "ui/testing/one_language.h"

namespace quillon {
namespace {

using testing::FakePortal;
using testing::PrivateBus;
using Mode = DialogRequest::Mode;

// Repeats the whole table by hand, so a changed title, filter or ending has to be changed here as
// well. The same folder and title go into each case, which leaves the kind as the only cause of a
// difference.
TEST(FileDialogKinds, TitlesFiltersAndProposedNames) {
  struct Case {
    DialogKind kind;
    const char* title;
    DialogFilter filter;
    Mode mode;
    // Empty for the open dialog, which has to ignore the suggested name it is given.
    const char* default_name;
  } cases[] = {
      {DialogKind::OpenCapture,
       "Open USB Capture",
       {"USB Captures", {"cap", "pcap", "pcapng", "qtrace"}},
       Mode::OpenFile,
       ""},
      {DialogKind::SaveSession,
       "Save Quillon Session",
       {"Quillon Session", {"qtrace"}},
       Mode::SaveFile,
       "USB-Live-Capture.qtrace"},
      {DialogKind::ExportPcapng,
       "Export Wireshark PCAPNG Capture",
       {"PCAPNG Capture", {"pcapng"}},
       Mode::SaveFile,
       "USB-Live-Capture.pcapng"},
      {DialogKind::ExportCsv,
       "Export Transaction CSV",
       {"CSV Spreadsheet", {"csv"}},
       Mode::SaveFile,
       "USB-Live-Capture.csv"},
      {DialogKind::ExportJson, "Export JSON Report", {"JSON", {"json"}}, Mode::SaveFile, "USB-Live-Capture.json"},
      {DialogKind::ExportText, "Export Plain-Text Report", {"Text", {"txt"}}, Mode::SaveFile, "USB-Live-Capture.txt"},
      {DialogKind::ExportHtml,
       "Export HTML Lab Report",
       {"HTML Report", {"html"}},
       Mode::SaveFile,
       "USB-Live-Capture.html"},
      {DialogKind::ExportPdf,
       "Export PDF Lab Report",
       {"PDF Document", {"pdf"}},
       Mode::SaveFile,
       "USB-Live-Capture.pdf"},
      {DialogKind::ExportMarkdown,
       "Export Capture Summary (Markdown)",
       {"Markdown", {"md"}},
       Mode::SaveFile,
       "USB-Live-Capture-summary.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const DialogRequest request = pick_file_dialog(c.kind, "/home/ana/captures", "USB Live Capture");
    EXPECT_EQ(request.options.title, c.title);
    EXPECT_EQ(request.options.directory, "/home/ana/captures");
    // Stops the test here if the filter was not added, since the next line indexes it.
    ASSERT_EQ(request.options.filters.size(), 1u);
    EXPECT_EQ(request.options.filters[0], c.filter);
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_EQ(request.default_name, c.default_name);
  }
}

// With Chinese chosen the desktop's chooser shows every kind's title and file
// type in Chinese; the endings and the proposed name stay as they are.
TEST(FileDialogKinds, TitlesAndFileTypesFollowTheWindowsLanguage) {
  // Walks the numeric values so that each kind is covered; a kind added after ExportMarkdown needs
  // a new upper bound here.
  for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(DialogKind::ExportMarkdown); ++k) {
    const auto kind = static_cast<DialogKind>(k);
    if (k == 1) continue;  // no dialog of that number
    const DialogRequest english = pick_file_dialog(kind, "/home/ana", "USB Live Capture");
    // English must leave the request equal in each field, so localizing is harmless when the
    // window's language is already that of the table.
    DialogRequest same = english;
    localize_file_dialog(same, orvik::Language::English);
    EXPECT_EQ(same, english);
    DialogRequest chinese = english;
    localize_file_dialog(chinese, orvik::Language::SimplifiedChinese);
    ASSERT_TRUE(chinese.options.title && english.options.title);
    // Title and label are joined with a space and checked as one text; a word left untranslated in
    // either one fails the test.
    const std::vector<std::string> left = testing::foreign_words(*chinese.options.title + " " +
                                                                 chinese.options.filters.at(0).label);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << *chinese.options.title << ": " << left.front();
    EXPECT_EQ(chinese.options.filters[0].extensions, english.options.filters[0].extensions);
    EXPECT_EQ(chinese.default_name, english.default_name);
  }
  // One kind is compared with its exact wording, because the loop above would also accept a wrong
  // translation.
  DialogRequest open = pick_file_dialog(DialogKind::OpenCapture, std::nullopt, "");
  localize_file_dialog(open, orvik::Language::SimplifiedChinese);
  EXPECT_EQ(open.options.title, "打开 USB 抓包文件");
  EXPECT_EQ(open.options.filters[0].label, "USB 抓包文件");
}

TEST(FileDialogKinds, StemsOfSessionTitles) {
  EXPECT_EQ(dialog_file_stem("USB Live Capture"), "USB-Live-Capture");
  // The space and bracket between "Bar" and "2" give a single hyphen, and the closing bracket
  // leaves none at the end.
  EXPECT_EQ(dialog_file_stem("Foo Bar (2)"), "Foo-Bar-2");
  EXPECT_EQ(dialog_file_stem("***"), "quillon-capture");
  // Characters outside ASCII come through byte for byte; only the space between them turns into a
  // hyphen.
  EXPECT_EQ(dialog_file_stem("\xD0\x97\xD0\xB0\xD1\x85\xD0\xB2\xD0\xB0\xD1\x82 \xD9\xA3"),
            "\xD0\x97\xD0\xB0\xD1\x85\xD0\xB2\xD0\xB0\xD1\x82-\xD9\xA3");
  // A title of punctuation only still proposes a usable name.
  EXPECT_EQ(pick_file_dialog(DialogKind::SaveSession, std::nullopt, "***").default_name, "quillon-capture.qtrace");
  // The fallback stem takes the kind's full ending, so the Markdown suffix follows it just as it
  // follows a real title.
  EXPECT_EQ(pick_file_dialog(DialogKind::ExportMarkdown, std::nullopt, "?!").default_name,
            "quillon-capture-summary.md");
}

TEST(FileDialogKinds, StartFolderIsTheSessionFilesParent) {
  EXPECT_EQ(dialog_start_directory("/home/ana/captures/bench.qtrace"), "/home/ana/captures");
  // The root is a real folder and is kept, unlike the empty parent of a bare name below.
  EXPECT_EQ(dialog_start_directory("/bench.qtrace"), "/");
  EXPECT_FALSE(dialog_start_directory("bench.qtrace"));  // no folder to start in
  EXPECT_FALSE(dialog_start_directory(std::nullopt));
  // Without a folder the option stays unset and is not filled with an empty string.
  EXPECT_FALSE(pick_file_dialog(DialogKind::OpenCapture, std::nullopt, "x").options.directory);
}

// Where a dialog starts and what it proposes, by the session's file.
TEST(FileDialogKinds, ProposalsFollowTheSessionsFile) {
  // Differs from each session file's folder, so a row shows by its result which of the two was
  // used.
  const std::optional<std::string> last = "/home/ana/last";
  const struct {
    DialogKind kind;
    std::optional<std::string> session_file;
    std::optional<std::string> last_folder;
    const char* title;
    DialogProposal expected;
  } cases[] = {
      // Its own session file, exactly, wherever the last folder was.
      {DialogKind::SaveSession, "/srv/cdc.qtrace", last, "cdc.qtrace", {"/srv", "cdc.qtrace"}},
      {DialogKind::SaveSession, "/srv/Old Run.QTRACE", std::nullopt, "Old Run.QTRACE", {"/srv", "Old Run.QTRACE"}},
      // A capture file: its name as a session, in the last folder used.
      {DialogKind::SaveSession, "/srv/name.pcapng", last, "name.pcapng", {"/home/ana/last", "name.qtrace"}},
      {DialogKind::SaveSession, "/srv/name.pcapng", std::nullopt, "name.pcapng", {"/srv", "name.qtrace"}},
      {DialogKind::SaveSession, "/srv/noext", std::nullopt, "noext", {"/srv", "noext.qtrace"}},
      // Exports drop the file's ending too.
      {DialogKind::ExportPcapng, "/srv/cdc.qtrace", last, "cdc.qtrace", {"/home/ana/last", "cdc.pcapng"}},
      {DialogKind::ExportMarkdown, "/srv/cdc.qtrace", std::nullopt, "cdc.qtrace", {"/srv", "cdc-summary.md"}},
      // No file: the title's stem.
      {DialogKind::SaveSession, std::nullopt, std::nullopt, "USB Live Capture", {std::nullopt, "USB-Live-Capture.qtrace"}},
      {DialogKind::SaveSession, std::nullopt, last, "USB Live Capture", {"/home/ana/last", "USB-Live-Capture.qtrace"}},
      {DialogKind::OpenCapture, "/srv/cdc.qtrace", std::nullopt, "cdc.qtrace", {"/srv", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session_file.value_or("no file") + " " + c.title);
    const DialogProposal proposal = propose_dialog_file(c.kind, c.session_file, c.last_folder, c.title);
    EXPECT_EQ(proposal, c.expected);
    // The request must carry the proposal on unchanged. The "Old Run.QTRACE" row would catch a
    // second pass through the stem rules, which turn spaces into hyphens.
    const DialogRequest request = pick_file_dialog(c.kind, proposal);
    EXPECT_EQ(request.options.directory, c.expected.directory);
    EXPECT_EQ(request.default_name, c.expected.file_name);
  }
}

// Polls every 5 ms and gives up after 5 seconds with an empty result, so a dialog that does not
// end fails the caller's ASSERT_TRUE and does not hang the run.
std::optional<FileDialogResult> poll_until_done(FileDialogSlot& slot) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto result = slot.poll()) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

class FileDialogSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so the tests can rely on a usable
    // address.
    if (bus_.address().empty()) GTEST_SKIP() << "no private session bus: " << bus_.error();
  }
  PrivateBus bus_;
  // Atomic because the waker is called from another thread while the test reads the count.
  std::atomic<int> wakes_{0};
  std::function<void()> waker() {
    // Capturing this works because the fixture outlives the slot, which is a local of the test
    // body.
    return [this] { wakes_.fetch_add(1); };
  }
};

TEST_F(FileDialogSlotTest, OneDialogAtATimeAndItsOwnKindIsKept) {
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  // The answer is held back until answer_held(), which keeps the first dialog pending while the
  // second open is tried.
  portal.set_script(FakePortal::Script::Hold);
  // Response 0 means success in the portal protocol. The URI has its spaces written as %20, and
  // the path checked below must have them decoded.
  portal.set_response(0, {"file:///home/ana/out/USB%20Live%20Capture.qtrace"});
  FileDialogSlot slot(bus_.address());

  ASSERT_TRUE(slot.open(DialogKind::SaveSession, "/home/ana/in/old.qtrace", "USB Live Capture", waker()));
  EXPECT_FALSE(slot.open(DialogKind::ExportCsv, std::nullopt, "Other", waker()));
  ASSERT_TRUE(portal.wait_for_calls(1));
  // Gives a wrongly sent second call time to arrive; right after the first one, a count of 1 would
  // prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(portal.calls().size(), 1u);  // the second request reached nobody
  EXPECT_EQ(slot.pending_kind(), DialogKind::SaveSession);
  // An empty poll must leave the dialog pending, or the answer released next would be lost.
  EXPECT_FALSE(slot.poll());

  portal.answer_held();
  const auto result = poll_until_done(slot);
  ASSERT_TRUE(result);
  // Still the first kind: the refused ExportCsv request must not have replaced it.
  EXPECT_EQ(result->kind, DialogKind::SaveSession);
  EXPECT_EQ(result->outcome.kind, FileDialogOutcome::Kind::Chosen);
  EXPECT_EQ(result->outcome.path, "/home/ana/out/USB Live Capture.qtrace");
  EXPECT_FALSE(slot.pending());
  // One wake for the one dialog that ran; the waker given to the refused open was not called.
  EXPECT_EQ(wakes_.load(), 1);

  const auto calls = portal.calls();
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].title, "Save Quillon Session");
  EXPECT_EQ(calls[0].current_folder, "/home/ana/in");
  // This overload takes the name from the session title, not from "old.qtrace"; the session file
  // supplies only the folder.
  EXPECT_EQ(calls[0].current_name, "USB-Live-Capture.qtrace");
  EXPECT_EQ(calls[0].parent_window, "");  // no window in this test
}

TEST_F(FileDialogSlotTest, WithoutAPortalTheSlotIsFreeAgain) {
  // No fake portal is on the bus yet, so starting succeeds and the missing service shows up only
  // as the polled outcome.
  FileDialogSlot slot(bus_.address());
  ASSERT_TRUE(slot.open(DialogKind::OpenCapture, std::nullopt, "", waker()));
  const auto result = poll_until_done(slot);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind, DialogKind::OpenCapture);
  EXPECT_EQ(result->outcome.kind, FileDialogOutcome::Kind::Unavailable);
  EXPECT_FALSE(slot.pending());
  // The next request starts a new dialog.
  FakePortal portal(bus_.address());
  ASSERT_TRUE(portal.ok());
  // Response 1 is the portal's code for a user who cancelled. Getting Cancelled below, and not
  // Unavailable again, shows that the new dialog reached the portal.
  portal.set_response(1, {});
  ASSERT_TRUE(slot.open(DialogKind::OpenCapture, std::nullopt, "", waker()));
  const auto cancelled = poll_until_done(slot);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->outcome.kind, FileDialogOutcome::Kind::Cancelled);
}

}  // namespace
}  // namespace quillon
