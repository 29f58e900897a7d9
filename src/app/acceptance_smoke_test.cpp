/*
 * Tests the report text alone, the report writer alone, and then the whole run in a scratch
 * directory, both through the command line and by direct call. The analysis numbers are computed
 * again from the same lab captures, while the transaction and packet counts are fixed literals.
 * Directory listings are compared in full, so a leftover temporary file or a missing output fails
 * a test. The failure tests check the message and also what is left on disk.
 */
#include "app/acceptance_smoke.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/testing/scratch_dir.h"
#include "backend/capture/lab/lab_capture.h"
#include "backend/storage/session_loader.h"
#include "domain/brief/engineer_brief.h"
#include "domain/diff/reference_diff.h"
#include "domain/linter/protocol_linter.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::CapturedOutput;
using testing::ScratchDir;
using testing::read_file;
using testing::write_file;

// Names in the order the run writes them.
const std::vector<std::string> kOutputFiles = {
    "stm32-enum-stall.qtrace", "stm32-enum-stall.json", "stm32-enum-stall.html",
    "stm32-enum-stall.pdf",    "stm32-enum-stall-ai-brief.md", "report.json",
};

// directory_iterator gives entries in no set order, so the names are sorted to be comparable. It
// does not go into subdirectories; a directory counts as one name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Takes its list by value, so kOutputFiles itself keeps the order of writing.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(AcceptanceReportJson, PrettyWithKeysInOrderAndNoFinalLineFeed) {
  // Filled in the order the struct declares its fields. The five counts all differ, so two swapped
  // fields would show in the text.
  AcceptanceReport report{"quillon.acceptance-smoke.v1", "quillon", "0.1.12", 16, 7, 3, 1234, 32};
  auto text = write_acceptance_report_json(report);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\n"
            "  \"schema\": \"quillon.acceptance-smoke.v1\",\n"
            "  \"product\": \"quillon\",\n"
            "  \"version\": \"0.1.12\",\n"
            "  \"transactions\": 16,\n"
            "  \"diffDivergences\": 7,\n"
            "  \"lintFindings\": 3,\n"
            "  \"aiBriefTokens\": 1234,\n"
            "  \"roundtripPackets\": 32\n"
            "}");
  auto back = read_acceptance_report_json(*text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, report);

  // 64-bit counts are written in full, never as floating point.
  report.aiBriefTokens = UINT64_MAX;
  text = write_acceptance_report_json(report);
  ASSERT_TRUE(text.ok());
  // This is 2^64 - 1. A double cannot hold it and would round it to 18446744073709551616, so the
  // last digits show whether the count went through one.
  EXPECT_THAT(*text, ::testing::HasSubstr("\"aiBriefTokens\": 18446744073709551615,\n"));

  // Only one of the eight required keys is present, so reading must fail.
  EXPECT_FALSE(read_acceptance_report_json("{\"schema\": \"x\"}").ok());
}

TEST(AcceptanceReportFile, ReplacesWholeThroughATemporaryFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("report.json");
  // The old content is longer than the new one: writing "{}" over it without truncating would
  // leave 98 x's behind, which the exact comparison below would catch.
  write_file(path, std::string(100, 'x'));
  ASSERT_TRUE(write_report_file(path, "{}").ok());
  EXPECT_EQ(read_file(path), "{}");
  // The single name shows that the temporary file is gone after the move.
  EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"report.json"});

  // The parent directory does not exist, so no temporary file can be made beside the target. The
  // message must still name the path asked for, not a temporary one.
  const std::string missing_path = dir.file("no/such/report.json");
  Status missing = write_report_file(missing_path, "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory at path \"" + missing_path + "\"");
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own scratch
// directory. A failed assertion in SetUp keeps the test body from running.
class AcceptanceSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  ScratchDir dir_;
};

TEST_F(AcceptanceSmokeTest, WritesSixFilesAndPrintsTheReport) {
  const std::string out_dir = dir_.path().string();
  CapturedOutput out;
  // Goes through the command line rather than run_acceptance_smoke, because the printed text is
  // checked too.
  Status st = run_main_with({"quillon", "--acceptance-smoke", "--output-dir", out_dir}, out);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(names_in(dir_.path()), sorted(kOutputFiles));

  // Standard output is the file's text plus one line feed; the file has none.
  const std::string file_text = read_file(dir_.file("report.json"));
  // Must end the test when it fails, since back() on an empty string is undefined.
  ASSERT_FALSE(file_text.empty());
  EXPECT_NE(file_text.back(), '\n');
  EXPECT_EQ(out.text, file_text + "\n");

  auto report = read_acceptance_report_json(file_text);
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(report->schema, "quillon.acceptance-smoke.v1");
  EXPECT_EQ(report->product, "quillon");
  // A literal, so it has to be changed together with kProductVersion.
  EXPECT_EQ(report->version, "0.1.12");
  // These two counts are fixed by the lab capture: 16 transaction rows, made from 32 records. A
  // change to the lab has to be followed here.
  EXPECT_EQ(report->transactions, 16u);
  EXPECT_EQ(report->roundtripPackets, 32u);
  // Reading the file and writing it again must give the same bytes, so nothing in the report is
  // lost or reformatted on the way.
  EXPECT_EQ(write_acceptance_report_json(*report).value(), file_text);

  // The analysis numbers are those of the failing lab against its golden
  // reference, with the first error row as the brief's focus.
  const CaptureSession failing =
      build_stm32_lab_capture("lab-stm32-enum-stall", "STM32H7 \u2014 Bulk STALL & BOS Failure", false);
  const CaptureSession golden =
      build_stm32_lab_capture("lab-stm32-enum-golden", "STM32H7 \u2014 Reference Capture", true);
  const auto findings = lint_transactions(failing.snapshot.descriptors, failing.rows);
  const ReferenceDiff diff =
      diff_against_reference(golden.title, golden.snapshot.descriptors, golden.rows, golden.payloads, failing.title,
                             failing.snapshot.descriptors, failing.rows, failing.payloads);
  const auto error_row =
      std::find_if(failing.rows.begin(), failing.rows.end(), [](const TransactionRow& r) { return r.isError; });
  // error_row is dereferenced below, which would be undefined for end().
  ASSERT_NE(error_row, failing.rows.end());
  const EngineerBrief brief = build_engineer_brief(failing.snapshot, failing.rows, failing.records, failing.payloads,
                                                   findings, &diff, error_row->seq, BriefOptions{});
  EXPECT_EQ(report->lintFindings, findings.size());
  // The equality above would also hold if both sides were 0; this makes sure that the lab really
  // triggers the linter. The diff count below gets the same check.
  EXPECT_GT(report->lintFindings, 0u);
  EXPECT_EQ(report->diffDivergences, diff.changed + diff.missing + diff.extra);
  EXPECT_GT(report->diffDivergences, 0u);
  EXPECT_EQ(report->aiBriefTokens, brief.estimated_tokens);
  // The brief's file holds the markdown byte for byte, with nothing added by the export.
  EXPECT_EQ(read_file(dir_.file("stm32-enum-stall-ai-brief.md")), brief.markdown);

  auto reopened = load_session_file(dir_.file("stm32-enum-stall.qtrace"));
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  // Compared with the capture built above, so the session file must give back as many records as
  // went in.
  EXPECT_EQ(reopened->records.size(), failing.records.size());
  EXPECT_EQ(reopened->snapshot.sessionId, "lab-stm32-enum-stall");
}

TEST_F(AcceptanceSmokeTest, SecondRunReplacesEveryFile) {
  auto first = run_acceptance_smoke(dir_.path().string());
  ASSERT_TRUE(first.ok()) << first.error();
  // Every output is overwritten with a marker, so a file that the second run skipped would still
  // read "stale".
  for (const std::string& name : kOutputFiles) write_file(dir_.file(name), "stale");

  auto second = run_acceptance_smoke(dir_.path().string());
  ASSERT_TRUE(second.ok()) << second.error();
  // Equal texts require the run to be repeatable: nothing in the report may depend on the time or
  // on files already there.
  EXPECT_EQ(*second, *first);
  for (const std::string& name : kOutputFiles) EXPECT_NE(read_file(dir_.file(name)), "stale") << name;
  EXPECT_EQ(read_file(dir_.file("report.json")), *first);
  EXPECT_TRUE(load_session_file(dir_.file("stm32-enum-stall.qtrace")).ok());
  EXPECT_EQ(names_in(dir_.path()), sorted(kOutputFiles));
}

// A report.json that is a link to a file elsewhere: the run replaces the link
// with its report and leaves the linked file as it was.
TEST_F(AcceptanceSmokeTest, SymlinkedReportIsReplacedNotFollowed) {
  // The run gets its own subdirectory, so that precious.txt stays out of the listing compared at
  // the end.
  fs::create_directory(dir_.path() / "out");
  const std::string victim = dir_.file("precious.txt");
  write_file(victim, "not a report");
  fs::create_symlink(victim, dir_.path() / "out" / "report.json");

  auto report = run_acceptance_smoke(dir_.file("out"));
  ASSERT_TRUE(report.ok()) << report.error();
  const fs::path written = dir_.path() / "out" / "report.json";
  // is_symlink looks at the entry itself and does not follow it, so this fails if the link
  // survived.
  EXPECT_FALSE(fs::is_symlink(written));
  EXPECT_EQ(read_file(written.string()), *report);
  EXPECT_EQ(read_file(victim), "not a report");
  EXPECT_EQ(names_in(dir_.path() / "out"), sorted(kOutputFiles));
}

TEST_F(AcceptanceSmokeTest, PathThatIsNoDirectoryFailsBeforeWritingAnything) {
  write_file(dir_.file("plain"), "x");
  // Covers a plain file, a missing path, an empty path and a name with a byte that is not UTF-8.
  // In the last case 0xFF must appear in the message as EF BF BD, the UTF-8 form of U+FFFD.
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {dir_.file("plain"), dir_.file("plain")},
      {dir_.file("missing"), dir_.file("missing")},
      {"", ""},
      {dir_.file("bad\xff"), dir_.file("bad\xEF\xBF\xBD")},
  };
  for (const auto& c : cases) {
    CapturedOutput out;
    Status st = run_main_with({"quillon", "--acceptance-smoke", "--output-dir", c.path}, out);
    ASSERT_FALSE(st.ok()) << c.path;
    EXPECT_EQ(st.error(), "Quillon acceptance smoke failed: output directory does not exist: " + c.shown);
    // A failed run prints no report text; the error travels only in the returned status.
    EXPECT_TRUE(out.text.empty());
  }
  // The listing also shows that the missing directory was not created.
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"plain"});
  EXPECT_EQ(read_file(dir_.file("plain")), "x");
}

TEST_F(AcceptanceSmokeTest, FailedExportEndsTheRunAndKeepsEarlierFiles) {
  // A directory in place of the HTML report makes the third export fail.
  fs::create_directory(dir_.file("stm32-enum-stall.html"));
  auto result = run_acceptance_smoke(dir_.path().string());
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), ::testing::HasSubstr("directory"));
  // The first two exports came before the failure and stay. The HTML name is the directory made
  // above, and no PDF, brief or report follows.
  EXPECT_EQ(names_in(dir_.path()),
            sorted({"stm32-enum-stall.qtrace", "stm32-enum-stall.json", "stm32-enum-stall.html"}));
  // The export must not put a file inside the directory that stands in its way.
  EXPECT_TRUE(fs::is_empty(dir_.file("stm32-enum-stall.html")));
}

TEST_F(AcceptanceSmokeTest, UnwritableDirectoryFailsAtTheFirstExport) {
  const fs::path locked = dir_.path() / "locked";
  fs::create_directory(locked);
  // The scratch directory has to be open for other users to pass through, or the run would already
  // fail there and not at the locked directory. Mode 0555 then allows listing but no new files.
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(locked, fs::perms(0555));

  // Root is not held back by permission bits, so the run has to happen without privileges for the
  // failure to occur. The lambda turns the result into one string, which keeps success and error
  // apart by their text.
  auto text = testing::run_unprivileged([&] {
    auto result = run_acceptance_smoke(locked.string());
    return result.ok() ? std::string("ok") : "error: " + result.error();
  });
  ASSERT_TRUE(text.has_value());
  // The path is that of the first export, so the run stopped there and did not go on to the
  // others.
  EXPECT_EQ(*text, "error: permission denied at path \"" + (locked / "stm32-enum-stall.qtrace").string() + "\"");
  EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
}  // namespace quillon
