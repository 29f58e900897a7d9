#include "platform-core/files/atomic_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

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

TEST_F(AtomicOutputTest, CommitReplacesTargetKeepingItsMode) {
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
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_TRUE(temp_files(dir_).empty());
}

// New files get 0666 less the umask; a replaced file keeps its own bits (but
// never set-id bits). The temporary file stays 0600 until the commit.
TEST_F(AtomicOutputTest, CommittedModeFollowsUmaskOrReplacedFile) {
  struct Case {
    const char* name;
    mode_t umask;
    int existing;  // the replaced file's mode, or -1 for a new file
    mode_t expected;
  };
  const Case cases[] = {
      {"new, umask 022", 022, -1, 0644},   {"new, umask 077", 077, -1, 0600},
      {"new, umask 002", 002, -1, 0664},   {"new, umask 0", 0, -1, 0666},
      {"replaced 0640", 022, 0640, 0640},  {"replaced 0600", 002, 0600, 0600},
      {"replaced 0664", 077, 0664, 0664},  {"replaced set-uid 04755", 022, 04755, 0755},
  };
  const mode_t previous = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / "mode.csv";
    fs::remove(target);
    if (c.existing >= 0) {
      write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    ::umask(c.umask);
    auto out = create_output_temp(target.string(), true);
    ASSERT_TRUE(out.ok()) << out.error();
    struct stat st {};
    ASSERT_EQ(::stat(out->temp_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~c.umask);
    ASSERT_TRUE(out->write_all(std::string_view("new")).ok());
    ASSERT_TRUE(persist_output(std::move(out.value())).ok());
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(previous);
}

// A symbolic link named like the target is replaced by the new file; what
// it points to is neither written nor checked.
TEST_F(AtomicOutputTest, SymbolicLinkTargetIsReplacedNotFollowed) {
  fs::create_directory(dir_ / "elsewhere");
  const fs::path victim = dir_ / "elsewhere" / "victim.txt";
  write_file(victim, "must stay", fs::perms(0444));
  const fs::path target = dir_ / "report.json";
  fs::create_symlink(victim, target);
  auto out = create_output_temp(target.string(), true);
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_TRUE(out->write_all(std::string_view("{}")).ok());
  ASSERT_TRUE(persist_output(std::move(out.value())).ok());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(read_file(victim), "must stay");
}

// A save killed part-way leaves its temporary file; the next save to that
// folder removes it, but never a file a running save holds, a fresh one, a
// link, another user's file or a name that only looks like ours.
TEST_F(AtomicOutputTest, LaterSaveRemovesStaleTemporaryFilesOnly) {
  const auto age = [](const fs::path& p) {
    struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  // A save in progress: its temporary file is locked (here by a second save
  // of this process, as another program's would be).
  fs::path held_path;
  auto held = create_output_temp((dir_ / "other.csv").string(), true);
  ASSERT_TRUE(held.ok()) << held.error();
  held_path = held->temp_path();
  age(held_path);
  // A save killed part-way, for real: a child process stops dead mid-write.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto out = create_output_temp((dir_ / "killed.csv").string(), true);
    if (out.ok()) (void)out->write_all(std::string(4096, 'x'));
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = temp_files(dir_);
  ASSERT_EQ(left.size(), 2u);
  const fs::path stale_output = dir_ / (dir_ / left[0] == held_path ? left[1] : left[0]);
  age(stale_output);
  // A killed session save, with SQLite's companions beside it.
  const fs::path stale_session = dir_ / ".quillon-save-Zz0aB1.qtrace";
  for (const fs::path& p : {stale_session, fs::path(stale_session.string() + "-wal"),
                            fs::path(stale_session.string() + "-shm")}) {
    write_file(p, "left by a killed save", fs::perms(0600));
    age(p);
  }
  // Names and files that are not stale temporaries of ours.
  const fs::path fresh = dir_ / ".output-Fresh1.part";
  write_file(fresh, "just created", fs::perms(0600));
  const fs::path outside = dir_ / "outside.txt";
  write_file(outside, "linked to");
  const fs::path link = dir_ / ".output-Link01.part";
  fs::create_symlink(outside, link);
  const std::vector<std::string> lookalikes = {".output-abc.part", ".output-ABCDEFG.part", "x.output-ABCDEF.part",
                                               ".output-AB_DEF.part", "notes.part", ".quillon-save-ABCDEF.qtrace.bak",
                                               ".output-ABCDEF.partial"};
  for (const std::string& name : lookalikes) {
    write_file(dir_ / name, "keep", fs::perms(0600));
    age(dir_ / name);
  }
  fs::create_directory(dir_ / ".output-Dir001.part");
  age(dir_ / ".output-Dir001.part");
  const fs::path foreign = dir_ / ".output-Other1.part";
  write_file(foreign, "another user's", fs::perms(0600));
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  age(foreign);
  age(link);

  auto out = create_output_temp((dir_ / "export.csv").string(), true);
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_TRUE(out->write_all(std::string_view("a,b\n")).ok());
  ASSERT_TRUE(persist_output(std::move(out.value())).ok());

  EXPECT_FALSE(fs::exists(stale_output));
  EXPECT_FALSE(fs::exists(stale_session));
  EXPECT_FALSE(fs::exists(stale_session.string() + "-wal"));
  EXPECT_FALSE(fs::exists(stale_session.string() + "-shm"));
  EXPECT_TRUE(fs::exists(held_path));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(outside), "linked to");
  for (const std::string& name : lookalikes) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".output-Dir001.part"));
  if (as_root) {
    EXPECT_TRUE(fs::exists(foreign));
  }
  // The held save still commits.
  ASSERT_TRUE(held->write_all(std::string_view("x")).ok());
  ASSERT_TRUE(persist_output(std::move(held.value())).ok());
  EXPECT_EQ(read_file(dir_ / "other.csv"), "x");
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
      // The error names the user's target, not the hidden temporary file.
      {(dir_ / "missing-dir" / "x.txt").string(), true,
       "No such file or directory at path \"" + (dir_ / "missing-dir" / "x.txt").string() + "\""},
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

// A device node, FIFO or socket at the target (or a link to one) is never
// replaced: the refusal comes before anything is written and again at the
// commit, and the special file stays what it was.
TEST_F(AtomicOutputTest, SpecialFilesAreNeverReplaced) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const fs::path link_to_fifo = dir_ / "link-to-pipe";
  fs::create_symlink(fifo, link_to_fifo);
  const fs::path socket_path = dir_ / "sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof(addr.sun_path));
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  std::vector<fs::path> targets = {fifo, link_to_fifo, socket_path};
  // Device nodes need the right to make them; made only here, in the test's
  // own folder (1,3 is the null device's number).
  const fs::path device = dir_ / "null-device";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) targets.push_back(device);

  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    struct stat before {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    auto out = create_output_temp(target.string(), true);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), target.string() + " is not a regular file");
    EXPECT_TRUE(temp_files(dir_).empty());
    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }

  // The special file appears while the bytes are written: the commit refuses.
  const fs::path late = dir_ / "late.csv";
  auto out = create_output_temp(late.string(), true);
  ASSERT_TRUE(out.ok()) << out.error();
  ASSERT_TRUE(out->write_all(std::string_view("a,b")).ok());
  ASSERT_EQ(::mkfifo(late.c_str(), 0666), 0);
  Status st = persist_output(std::move(out.value()));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), late.string() + " is not a regular file");
  EXPECT_TRUE(fs::is_fifo(late));
  EXPECT_TRUE(temp_files(dir_).empty());
  ::close(sock);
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
    EXPECT_EQ(st.error(), "file too large");
    EXPECT_EQ(temp_files(dir_).size(), 1u);
  }
  EXPECT_TRUE(temp_files(dir_).empty());
  EXPECT_EQ(read_file(target), "previous export");
}

}  // namespace
}  // namespace quillon
