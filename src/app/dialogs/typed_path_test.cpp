/*
 * Runs the path checks and the completion against real files in a scratch folder that SetUp fills
 * anew for each test. Most tests walk a table of typed texts, passing root_ as the dialog's
 * folder, and compare verdict, error key, subject or completed text. Tests that use "~" put a
 * HomeFolder on the stack, which changes the environment of the whole process until it goes out of
 * scope. Permission bits, a FIFO and overlong names bring about the refusals.
 */
#include "app/dialogs/typed_path.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/testing/scratch_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;
using Verdict = TypedPathCheck::Verdict;

// HOME pointed elsewhere for one test, then put back.
struct HomeFolder {
  // Empty optional means HOME was not set at all, so the destructor unsets it instead of leaving
  // an empty value.
  std::optional<std::string> saved;
  explicit HomeFolder(const std::string& home) {
    // The text is copied before setenv runs, because the pointer from getenv may not outlive that
    // change.
    if (const char* old = std::getenv("HOME")) saved = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeFolder() {
    if (saved) ::setenv("HOME", saved->c_str(), 1);
    else ::unsetenv("HOME");
  }
};

// A folder with a capture, a read-only file, a sub-folder and a FIFO.
class TypedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without its folder.
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path().string();
    write_file(dir_.file("leonardo.pcapng"), "capture");
    write_file(dir_.file("locked.qtrace"), "old");
    // Mode 0440 has no write bit, which is exactly what check_write looks at, so the refusal holds
    // under root too.
    fs::permissions(dir_.file("locked.qtrace"), fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(dir_.path() / "sessions");
    // A FIFO is neither a folder nor a regular file, so it reaches the path.err_not_file branches.
    // The checks only call stat on it; opening it for reading could block until a writer came.
    ASSERT_EQ(::mkfifo(dir_.file("pipe").c_str(), 0600), 0);
  }
  ScratchDir dir_;
  std::string root_;
};

// "leonardo.pcapng/inner" fails with ENOTDIR and is reported as missing, and the blanks and
// newline around the absolute path are trimmed before it is resolved.
TEST_F(TypedPathTest, OpeningNeedsAnExistingRegularFile) {
  const struct {
    std::string typed;
    Verdict verdict;
    const char* error_key;
  } cases[] = {
      {"leonardo.pcapng", Verdict::Accept, ""},  // relative: from the dialog's folder
      {"  " + root_ + "/leonardo.pcapng\n", Verdict::Accept, ""},
      {"missing.pcap", Verdict::Reject, "path.err_missing"},
      {"leonardo.pcapng/inner", Verdict::Reject, "path.err_missing"},
      {"sessions", Verdict::Reject, "path.err_folder"},
      {root_ + "/", Verdict::Reject, "path.err_folder"},
      {"pipe", Verdict::Reject, "path.err_not_file"},
      {"   ", Verdict::Reject, "path.err_empty"},
  };
  for (const auto& c : cases) {
    // The last argument plays no part here, as check_open does not receive it.
    const TypedPathCheck check = check_typed_path(DialogKind::OpenCapture, c.typed, root_, false);
    EXPECT_EQ(check.verdict, c.verdict) << c.typed;
    EXPECT_EQ(check.error_key, c.error_key) << c.typed;
  }
  const TypedPathCheck good = check_typed_path(DialogKind::OpenCapture, "leonardo.pcapng", root_, false);
  EXPECT_EQ(good.path, dir_.path() / "leonardo.pcapng");
}

// The agreed rows for "locked.qtrace" and "pipe" show that consent lifts only the AskReplace
// verdict. For "leonardo.pcapng/a/b.qtrace" the first folder tried is "leonardo.pcapng/a"; its
// stat fails with ENOTDIR, so that folder is the subject and not the file above it.
TEST_F(TypedPathTest, WritingChecksTheFolderAndAsksBeforeReplacing) {
  const struct {
    std::string typed;
    bool replace_agreed;
    Verdict verdict;
    const char* error_key;
    std::string subject;
  } cases[] = {
      {"new.qtrace", false, Verdict::Accept, "", ""},
      {"sessions/deeper/new.qtrace", false, Verdict::Accept, "", ""},  // missing folders are created on save
      {"leonardo.pcapng", false, Verdict::AskReplace, "", ""},
      {"leonardo.pcapng", true, Verdict::Accept, "", ""},
      {"locked.qtrace", true, Verdict::Reject, "path.err_readonly", root_ + "/locked.qtrace"},
      {"sessions", false, Verdict::Reject, "path.err_folder", root_ + "/sessions"},
      {"sessions/", false, Verdict::Reject, "path.err_folder", root_ + "/sessions/"},
      {"leonardo.pcapng/x.qtrace", false, Verdict::Reject, "path.err_parent_not_folder", root_ + "/leonardo.pcapng"},
      {"leonardo.pcapng/a/b.qtrace", false, Verdict::Reject, "path.err_parent_not_folder",
       root_ + "/leonardo.pcapng/a"},
      {"pipe", true, Verdict::Reject, "path.err_not_file", root_ + "/pipe"},
      {"", false, Verdict::Reject, "path.err_empty", ""},
  };
  for (const auto& c : cases) {
    const TypedPathCheck check = check_typed_path(DialogKind::SaveSession, c.typed, root_, c.replace_agreed);
    EXPECT_EQ(check.verdict, c.verdict) << c.typed;
    EXPECT_EQ(check.error_key, c.error_key) << c.typed;
    if (c.verdict == Verdict::Reject) {
      EXPECT_EQ(check.subject, c.subject) << c.typed;
    }
  }
  // Checking changes nothing on disk.
  EXPECT_FALSE(fs::exists(dir_.path() / "sessions" / "deeper"));
}

TEST_F(TypedPathTest, AFolderThatCannotBeWrittenIsRefused) {
  // access grants root write permission whatever the mode bits say, so the refusal could not be
  // seen.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  // Reading and searching stay allowed, so it is the missing write bit alone that makes access
  // fail.
  fs::permissions(dir_.path() / "sessions", fs::perms::owner_read | fs::perms::owner_exec);
  const TypedPathCheck check = check_typed_path(DialogKind::ExportPcapng, "sessions/out.pcapng", root_, false);
  EXPECT_EQ(check.error_key, "path.err_folder_readonly");
  EXPECT_EQ(check.subject, root_ + "/sessions");
}

TEST_F(TypedPathTest, TildeIsTheHomeFolderAndTheFieldStartsInTheFolder) {
  // Must live until the end of the test, since every "~" below is resolved through HOME.
  const HomeFolder home(root_);
  EXPECT_EQ(home_folder(), root_);
  // "/elsewhere" need not exist: resolving only joins text and does not ask the disk.
  EXPECT_EQ(resolve_typed_path("~/leonardo.pcapng", "/elsewhere"), dir_.path() / "leonardo.pcapng");
  EXPECT_EQ(resolve_typed_path("~", "/elsewhere"), dir_.path());
  EXPECT_EQ(resolve_typed_path("/abs/x", "/elsewhere"), fs::path("/abs/x"));
  EXPECT_EQ(resolve_typed_path("rel/x", "/elsewhere"), fs::path("/elsewhere/rel/x"));

  EXPECT_EQ(typed_path_prefill(DialogKind::OpenCapture, "/home/ana", "leonardo.pcapng"), "/home/ana/");
  // The folder already ends in "/", and no second one is added.
  EXPECT_EQ(typed_path_prefill(DialogKind::SaveSession, "/home/ana/", "leonardo.pcapng"),
            "/home/ana/leonardo-pcapng.qtrace");
  EXPECT_EQ(typed_path_prefill(DialogKind::ExportMarkdown, "/", "***"), "/quillon-capture-summary.md");
}

// "leo" matches two files that part at "-" and ".", so the text grows to "leonardo" and both are
// listed. A single match gives an empty list, and so does no match or a folder that cannot be
// opened; in those last two cases the typed text comes back unchanged.
TEST_F(TypedPathTest, TabCompletesFromTheFolderEntries) {
  write_file(dir_.file("leonardo-2.pcapng"), "capture");
  write_file(dir_.file(".hidden"), "x");
  const HomeFolder home(root_);
  const struct {
    std::string typed;
    std::string text;
    std::vector<std::string> matches;
  } cases[] = {
      {root_ + "/ses", root_ + "/sessions/", {}},  // one folder: completed with its "/"
      {root_ + "/leo", root_ + "/leonardo", {"leonardo-2.pcapng", "leonardo.pcapng"}},
      {"~/lo", "~/locked.qtrace", {}},  // the typed folder part is kept as written
      {"pi", "pipe", {}},               // relative: the dialog's folder
      {root_ + "/zzz", root_ + "/zzz", {}},
      {root_ + "/.h", root_ + "/.hidden", {}},
      {root_ + "/nowhere/x", root_ + "/nowhere/x", {}},
      {"~", "~/", {}},
  };
  for (const auto& c : cases) {
    const PathCompletion completion = complete_typed_path(c.typed, root_);
    EXPECT_EQ(completion.text, c.text) << c.typed;
    EXPECT_EQ(completion.matches, c.matches) << c.typed;
  }
  // Hidden entries are listed only when asked for.
  const PathCompletion all = complete_typed_path(root_ + "/", root_);
  // The order is by byte value: "-" sorts before ".", which puts "leonardo-2.pcapng" first.
  // "sessions/" carries its slash because that is added before sorting.
  EXPECT_EQ(all.matches,
            (std::vector<std::string>{"leonardo-2.pcapng", "leonardo.pcapng", "locked.qtrace", "pipe", "sessions/"}));
  // The five names share no first letter, so nothing is added to the typed text.
  EXPECT_EQ(all.text, root_ + "/");
}

// A match is found wherever it lies in a very large folder, and all the
// matches count for the completion even where more exist than are shown.
TEST_F(TypedPathTest, TabFindsAMatchAnywhereInAHugeFolder) {
  const fs::path big = dir_.path() / "big";
  fs::create_directory(big);
  // The match is made first: folders that list their newest entries first
  // put it last.
  write_file(big / "needle.pcapng", "x");
  // Far more than the number of matches shown, so the cap must take effect.
  constexpr int kEntries = 60000;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = (big / ("capture-" + std::to_string(i) + ".pcap")).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // "ne" fits one entry out of 60001, so the listing has to go on past the capture files to find
  // it.
  const PathCompletion one = complete_typed_path(big.string() + "/ne", root_);
  EXPECT_EQ(one.text, big.string() + "/needle.pcapng");
  EXPECT_TRUE(one.matches.empty());
  // Every entry matches "capture-": the shared beginning of all of them.
  const PathCompletion many = complete_typed_path(big.string() + "/cap", root_);
  // The names part right after the hyphen, where the numbers begin with different digits.
  EXPECT_EQ(many.text, big.string() + "/capture-");
  EXPECT_FALSE(many.matches.empty());
  // The cap is private to the implementation, so only its effect is tested: fewer matches than
  // entries.
  EXPECT_LT(many.matches.size(), static_cast<std::size_t>(kEntries));
  EXPECT_TRUE(std::is_sorted(many.matches.begin(), many.matches.end()));
}

// A path longer than the system takes is called too long, not unreadable.
TEST_F(TypedPathTest, APathTooLongSaysSo) {
  // Longer than the 255 bytes that common Linux file systems allow for one name.
  const std::string long_name(300, 'a');
  // Also exceeds Linux's limit of 4096 bytes for a whole path.
  const std::string long_path = root_ + "/" + std::string(5000, 'b');
  for (const std::string& typed : {long_name, long_name + "/x.qtrace", long_path}) {
    // Opening and writing each test for ENAMETOOLONG on their own, so both are run.
    for (DialogKind kind : {DialogKind::OpenCapture, DialogKind::SaveSession}) {
      const TypedPathCheck check = check_typed_path(kind, typed, root_, false);
      // Prints the length, as the text itself would flood the output with thousands of letters.
      EXPECT_EQ(check.verdict, Verdict::Reject) << typed.size();
      EXPECT_EQ(check.error_key, "path.err_too_long") << typed.size();
    }
  }
}

}  // namespace
}  // namespace quillon
