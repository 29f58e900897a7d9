#include "platform-core/files/atomic_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillon {
namespace {

namespace fs = std::filesystem;

class AtomicOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon-atomic-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static void write_file(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, mode);
  }
  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> temp_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name.rfind(".output-", 0) == 0) out.push_back(name);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(AtomicOutputTest, CommitReplacesTargetWithOwnerOnlyFile) {
  fs::path target = dir_ / "report.csv";
  write_file(target, "old contents", fs::perms(0644));

  auto out = create_output_temp(target.string(), true);
  ASSERT_TRUE(out.ok()) << out.error();
  fs::path temp = out->temp_path();
  EXPECT_EQ(temp.parent_path(), dir_);
  std::string name = temp.filename().string();
  ASSERT_EQ(name.size(), std::string(".output-XXXXXX.part").size());
  EXPECT_EQ(name.rfind(".output-", 0), 0u);
  EXPECT_EQ(name.substr(14), ".part");
  for (char c : name.substr(8, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;

  ASSERT_TRUE(out->write_all(std::string_view("new contents")).ok());
  // The target is untouched until the commit.
  EXPECT_EQ(read_file(target), "old contents");
  ASSERT_TRUE(persist_output(std::move(out.value())).ok());

  EXPECT_EQ(read_file(target), "new contents");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0600 & ~mask);
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicOutputTest, RefusedTargetsCreateNothing) {
  fs::create_directory(dir_ / "a-directory");
  write_file(dir_ / "read-only.txt", "keep", fs::perms(0444));
  write_file(dir_ / "existing.txt", "keep");
  fs::create_directory(dir_ / "locked");
  write_file(dir_ / "locked" / "file.txt", "keep");
  fs::permissions(dir_ / "locked", fs::perms(0555));
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");

  struct Case {
    std::string target;
    bool replace;
    std::string error;
  };
  const std::vector<Case> cases = {
      {(dir_ / "a-directory").string(), true, "is a directory"},
      {(dir_ / "read-only.txt").string(), true, "permission denied"},
      // The directory check looks at mode bits, so it holds for root too.
      {(dir_ / "locked" / "file.txt").string(), true, "permission denied"},
      {(dir_ / "locked" / "new.txt").string(), true, "permission denied"},
      {(dir_ / "existing.txt").string(), false, "entity already exists"},
      {(dir_ / "dangling").string(), false, "entity already exists"},
      {(dir_ / "missing-dir" / "x.txt").string(), true, "No such file or directory at path \"" + (dir_ / "missing-dir").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto out = create_output_temp(c.target, c.replace);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().rfind(c.error, 0), 0u) << out.error();
  }
  EXPECT_TRUE(temp_files(dir_).empty());
  EXPECT_TRUE(temp_files(dir_ / "locked").empty());
  EXPECT_EQ(read_file(dir_ / "read-only.txt"), "keep");
  EXPECT_EQ(read_file(dir_ / "existing.txt"), "keep");
  EXPECT_EQ(read_file(dir_ / "locked" / "file.txt"), "keep");

  auto empty = create_output_temp("", true);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "cannot make an empty path absolute");
}

TEST_F(AtomicOutputTest, BareFileNameUsesCurrentDirectory) {
  fs::path previous = fs::current_path();
  fs::current_path(dir_);
  auto out = create_output_temp("settings.json", true);
  fs::current_path(previous);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->target(), (dir_ / "settings.json").string());
  EXPECT_EQ(fs::path(out->temp_path()).parent_path(), dir_);
  ASSERT_TRUE(out->write_all(std::string_view("{}")).ok());
  ASSERT_TRUE(persist_output(std::move(out.value())).ok());
  EXPECT_EQ(read_file(dir_ / "settings.json"), "{}");
}

TEST_F(AtomicOutputTest, FailedCommitLeavesNoTemporaryFile) {
  // The directory vanishes while the bytes are written: the rename fails.
  fs::create_directory(dir_ / "gone");
  auto out = create_output_temp((dir_ / "gone" / "x.html").string(), true);
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_TRUE(out->write_all(std::string_view("<html>")).ok());
  fs::remove_all(dir_ / "gone");
  Status st = persist_output(std::move(out.value()));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "gone"));

  // The target turns into a directory before the commit: the re-check refuses.
  fs::path target = dir_ / "report.txt";
  auto second = create_output_temp(target.string(), true);
  ASSERT_TRUE(second.ok()) << second.error();
  fs::create_directory(target);
  st = persist_output(std::move(second.value()));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "is a directory");
  EXPECT_TRUE(temp_files(dir_).empty());

  // Without replace, a name that appeared meanwhile is never overwritten.
  fs::path fresh = dir_ / "fresh.txt";
  auto third = create_output_temp(fresh.string(), false);
  ASSERT_TRUE(third.ok()) << third.error();
  ASSERT_TRUE(third->write_all(std::string_view("mine")).ok());
  write_file(fresh, "theirs");
  st = persist_output(std::move(third.value()));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "entity already exists");
  EXPECT_EQ(read_file(fresh), "theirs");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicOutputTest, NoReplaceCommitsNewName) {
  fs::path target = dir_ / "new.txt";
  auto out = create_output_temp(target.string(), false);
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_TRUE(out->write_all(std::string_view("new")).ok());
  ASSERT_TRUE(persist_output(std::move(out.value())).ok());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(temp_files(dir_).empty());
}

TEST_F(AtomicOutputTest, AbandonedWriteAfterFailureLeavesTargetAlone) {
  fs::path target = dir_ / "export.pcapng";
  write_file(target, "previous export");
  {
    auto out = create_output_temp(target.string(), true);
    ASSERT_TRUE(out.ok()) << out.error();
    // A full disk, simulated by a file-size limit on this process.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Status st = out->write_all(std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "File too large");
    EXPECT_EQ(temp_files(dir_).size(), 1u);
  }
  EXPECT_TRUE(temp_files(dir_).empty());
  EXPECT_EQ(read_file(target), "previous export");
}

}  // namespace
}  // namespace quillon
