// The export dispatcher: what each kind writes, and what a failed export
// leaves on disk (nothing of ours, the old target untouched).
#include "backend/export/export_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "backend/capture/lab/lab_capture.h"
#include "backend/export/csv_export.h"
#include "backend/export/export_test_support.h"
#include "backend/storage/testing/low_memory.h"
#include "backend/export/html_report.h"
#include "backend/export/json_export.h"
#include "backend/export/pcapng_export.h"
#include "backend/export/text_report.h"
#include "backend/storage/session_loader.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using export_test::read_file;
using export_test::write_file;

class ExportSession : public export_test::ScratchDir {
 protected:
  static const CaptureSession& lab() {
    static const CaptureSession session = load_lab_capture(LabCapture::MscScsiSense);
    return session;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
};

TEST_F(ExportSession, EachKindWritesItsRenderingWhole) {
  const std::string raw = "# Capture summary\n\nAll good.\n";
  const std::vector<std::uint8_t> raw_bytes(raw.begin(), raw.end());
  struct Case {
    ExportKind kind;
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {ExportKind::Pcapng, "lab.pcapng", render_pcapng_export(lab())},
      {ExportKind::Csv, "lab.csv", render_csv_export(lab())},
      {ExportKind::Html, "lab.html", render_html_report(lab())},
      {ExportKind::Json, "lab.json", render_json_export(lab())},
      {ExportKind::Text, "lab.txt", render_text_report(lab())},
      {ExportKind::RawBytes, "brief.md", raw},
  };
  for (const Case& c : cases) {
    const Status done = export_session(path(c.name).string(), c.kind, lab(), raw_bytes);
    ASSERT_TRUE(done.ok()) << c.name << ": " << done.error();
    EXPECT_EQ(read_file(path(c.name)), c.expected) << c.name;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"brief.md", "lab.csv", "lab.html", "lab.json", "lab.pcapng",
                                                 "lab.txt"}));
}

TEST_F(ExportSession, PdfKindWritesTheLabReport) {
  ASSERT_TRUE(export_session(path("report.pdf").string(), ExportKind::Pdf, lab()).ok());
  const std::string pdf = read_file(path("report.pdf"));
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
}

TEST_F(ExportSession, SessionFileKindSavesALoadableSession) {
  const std::string target = path("saved/lab.qtrace").string();
  const Status done = export_session(target, ExportKind::SessionFile, lab());
  ASSERT_TRUE(done.ok()) << done.error();
  auto loaded = load_session_file(target);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->snapshot.sessionId, lab().snapshot.sessionId);
  EXPECT_EQ(loaded->records, lab().records);
  EXPECT_EQ(loaded->payloads, lab().payloads);
}

TEST_F(ExportSession, RawKindWithNoBytesCommitsAnEmptyFile) {
  write_file(path("empty.md"), "old content");
  ASSERT_TRUE(export_session(path("empty.md").string(), ExportKind::RawBytes, lab(), {}).ok());
  EXPECT_TRUE(fs::exists(path("empty.md")));
  EXPECT_EQ(fs::file_size(path("empty.md")), 0u);
}

TEST_F(ExportSession, ReplacedTargetKeepsItsModeAndNewOneFollowsTheUmask) {
  write_file(path("lab.csv"), "old");
  fs::permissions(path("lab.csv"), fs::perms(0644));
  ASSERT_TRUE(export_session(path("lab.csv").string(), ExportKind::Csv, lab()).ok());
  EXPECT_EQ(read_file(path("lab.csv")), render_csv_export(lab()));
  EXPECT_EQ(mode_of(path("lab.csv")) & 07777, 0644u);
  EXPECT_EQ(entries(), std::vector<std::string>{"lab.csv"});

  const mode_t previous = ::umask(027);
  for (ExportKind kind : {ExportKind::Csv, ExportKind::SessionFile}) {
    const std::string name = kind == ExportKind::Csv ? "new.csv" : "new.qtrace";
    ASSERT_TRUE(export_session(path(name).string(), kind, lab()).ok()) << name;
    EXPECT_EQ(mode_of(path(name)) & 07777, 0640u) << name;
  }
  ::umask(previous);
}

TEST_F(ExportSession, CreatesMissingParentDirectories) {
  const fs::path target = path("a/b/c/lab.txt");
  ASSERT_TRUE(export_session(target.string(), ExportKind::Text, lab()).ok());
  EXPECT_EQ(read_file(target), render_text_report(lab()));
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/lab.txt"}));
}

TEST_F(ExportSession, StageFailuresLeaveNothingBehind) {
  // The checks look at the mode bits, so these fail for root as well.
  fs::create_directory(path("existing-dir"));
  write_file(path("existing-dir/keep.txt"), "keep");
  write_file(path("locked.csv"), "locked content");
  fs::permissions(path("locked.csv"), fs::perms(0444));
  fs::create_directory(path("read-only"));
  fs::permissions(path("read-only"), fs::perms(0555));

  struct Case {
    const char* target;
    ExportKind kind;
    const char* error;
  };
  const Case cases[] = {
      {"existing-dir", ExportKind::Html, "Stage export file failed: is a directory"},
      {"locked.csv", ExportKind::Csv, "Stage export file failed: permission denied"},
      {"read-only/lab.json", ExportKind::Json, "Stage export file failed: permission denied"},
      {"read-only/lab.pcapng", ExportKind::Pcapng, "Stage export file failed: permission denied"},
  };
  for (const Case& c : cases) {
    const Status done = export_session(path(c.target).string(), c.kind, lab());
    ASSERT_FALSE(done.ok()) << c.target;
    EXPECT_EQ(done.error(), c.error) << c.target;
  }
  // The session save refuses the same folder, in its own words.
  const std::string session = path("read-only/lab.qtrace").string();
  const Status saved = export_session(session, ExportKind::SessionFile, lab());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "permission denied at path \"" + session + "\"");
  EXPECT_EQ(entries(), (std::vector<std::string>{"existing-dir", "existing-dir/keep.txt", "locked.csv", "read-only"}));
  EXPECT_EQ(read_file(path("locked.csv")), "locked content");
  EXPECT_EQ(read_file(path("existing-dir/keep.txt")), "keep");
}

// Every kind refuses a FIFO, a device node or a link to a FIFO at the
// target and leaves it as it is.
TEST_F(ExportSession, EveryKindRefusesASpecialFile) {
  const fs::path fifo = path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  fs::create_symlink(fifo, path("link"));
  std::vector<fs::path> targets = {fifo, path("link")};
  if (::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) targets.push_back(path("null"));
  const std::vector<std::uint8_t> raw = {'#'};
  for (ExportKind kind : {ExportKind::SessionFile, ExportKind::Pcapng, ExportKind::Csv, ExportKind::Html,
                          ExportKind::Pdf, ExportKind::Json, ExportKind::Text, ExportKind::RawBytes}) {
    for (const fs::path& target : targets) {
      SCOPED_TRACE(target.string() + " as kind " + std::to_string(static_cast<int>(kind)));
      const Status done = export_session(target.string(), kind, lab(), raw);
      ASSERT_FALSE(done.ok());
      const std::string expected = target.string() + " is not a regular file";
      EXPECT_EQ(done.error(), kind == ExportKind::SessionFile ? expected : "Stage export file failed: " + expected);
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(path("link")));
  if (targets.size() == 3) {
    EXPECT_TRUE(fs::is_character_file(path("null")));
  }
  // Nothing else: no temporary file of an export or a save stayed.
  EXPECT_EQ(entries().size(), targets.size());
}

// Running out of memory fails the export in words and leaves nothing behind.
TEST_F(ExportSession, RunningOutOfMemorySaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation by design";
#endif
  // A payload of a few megabytes: its text is more than the memory left.
  CaptureSession session = lab();
  session.payloads[session.records.front().transfer.id] = PayloadBytes(std::size_t{4} << 20, 0x5A);
  const std::string target = path("lab.json").string();
  const std::optional<std::string> text =
      testing::result_with_memory_used_up([&] { return export_session(target, ExportKind::Json, session); });
  ASSERT_TRUE(text) << "the child with its memory used up did not end normally";
  EXPECT_EQ(*text, "Not enough memory to export " + target + " as JSON");
  EXPECT_TRUE(entries().empty());
}

TEST_F(ExportSession, ParentBelowARegularFileFailsWithTheSystemText) {
  write_file(path("plain"), "not a directory");
  const Status done = export_session(path("plain/sub/lab.csv").string(), ExportKind::Csv, lab());
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Not a directory");
  EXPECT_EQ(entries(), std::vector<std::string>{"plain"});
}

TEST_F(ExportSession, CharactersNoReportFontHasAreReplacedAndTheReportWritten) {
  CaptureSession session = lab();
  // An emoji and a right-to-left override: neither report font has them.
  session.snapshot.devices.at(0).product = "Emoji \xF0\x9F\x98\x80 board";
  session.snapshot.sessionId = "evil\u202Etxt.exe";
  const Status done = export_session(path("new-dir/report.pdf").string(), ExportKind::Pdf, session);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(path("new-dir/report.pdf")).rfind("%PDF-", 0), 0u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"new-dir", "new-dir/report.pdf"}));
}

// Runs `body` with the process's file-size limit at `bytes` and SIGXFSZ
// ignored, as the programs run, so that a write past it fails with EFBIG.
template <class Body>
auto with_file_size_limit(rlim_t bytes, Body body) {
  struct rlimit saved {};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto result = body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  return result;
}

TEST_F(ExportSession, WritePastTheFileSizeLimitIsFileTooLargeAndKeepsTheTarget) {
  // Enough transfers that every kind but the two short reports outgrows the
  // limit; the session file too.
  CaptureSession session = lab();
  while (session.records.size() < 4000) {
    const std::size_t n = session.records.size();
    for (std::size_t i = 0; i < n; ++i) {
      PreviewedTransfer copy = session.records[i];
      copy.transfer.id = copy.transfer.id.str() + "-" + std::to_string(n);
      if (copy.transfer.dataRef) copy.transfer.dataRef = copy.transfer.id;
      session.records.push_back(copy);
    }
  }
  const std::vector<std::uint8_t> big(64 * 1024, 'x');
  struct Case {
    ExportKind kind;
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {ExportKind::RawBytes, "brief.md", "Write export bytes failed: file too large"},
      {ExportKind::Pcapng, "out.pcapng", "Write export bytes failed: file too large"},
      {ExportKind::Json, "out.json", "Write export bytes failed: file too large"},
      {ExportKind::SessionFile, "out.qtrace", "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path(c.name), "previous content");
    const Status done =
        with_file_size_limit(4096, [&] { return export_session(path(c.name).string(), c.kind, session, big); });
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
    EXPECT_EQ(read_file(path(c.name)), "previous content");
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"brief.md", "out.json", "out.pcapng", "out.qtrace"}));
}

TEST_F(ExportSession, SessionSaveRefusesAReadOnlyTargetLikeTheExports) {
  for (ExportKind kind : {ExportKind::Csv, ExportKind::SessionFile}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const fs::path target = path("kept");
    write_file(target, "someone else's");
    fs::permissions(target, fs::perms(0444));
    const Status done = export_session(target.string(), kind, lab());
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.error().find("permission denied"), std::string::npos) << done.error();
    EXPECT_EQ(read_file(target), "someone else's");
    EXPECT_EQ(mode_of(target), 0444u);
    EXPECT_EQ(entries(), std::vector<std::string>{"kept"});
    fs::permissions(target, fs::perms(0644));
    fs::remove(target);
  }
}

}  // namespace
}  // namespace quillon
