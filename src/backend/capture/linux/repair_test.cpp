#include "backend/capture/linux/repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "backend/capture/linux/fake_machine_for_tests.h"
#include "backend/capture/linux/process_runner.h"
#include "backend/capture/linux/repair_script.h"
#include "backend/capture/linux/sysfs.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test_support::FakeMachine;

// Installs a fake pkexec on the fake PATH: it records its arguments (NUL
// separated) and answers with the given standard output, standard error and status.
struct FakePkexec {
  FakeMachine& m;
  explicit FakePkexec(FakeMachine& machine) : m(machine) {
    m.vars["PATH"] = (m.root() / "bin").string();
    answer("", "", 0);
  }
  void answer(const std::string& out, const std::string& err, int status) {
    std::ofstream(m.root() / "reply.out") << out;
    std::ofstream(m.root() / "reply.err") << err;
    const fs::path p = m.root() / "bin" / "pkexec";
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > '" << (m.root() / "args").string()
                     << "'\n"
                     << "cat '" << (m.root() / "reply.out").string() << "'\n"
                     << "cat '" << (m.root() / "reply.err").string() << "' >&2\n"
                     << "exit " << status << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::vector<std::string> args() const {
    std::ifstream in(m.root() / "args");
    std::vector<std::string> out;
    for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
    return out;
  }
};

constexpr const char* kValidReply =
    R"({"success":true,"cancelled":false,"usbmonLoaded":true,"aclAppliedPaths":["/dev/usbmon0"],)"
    R"("udevRuleInstalled":true,"needsRestart":false,"message":"done by helper"})";

fs::path make_helper(FakeMachine& m, const std::string& name) {
  fs::create_directories(m.root() / "exe");
  fs::path p = m.root() / "exe" / name;
  std::ofstream(p) << "#!/bin/sh\n";
  return p;
}

TEST(AccessRepair, MissingPkexec) {
  FakeMachine m;
  m.vars["PATH"] = (m.root() / "bin").string();
  HelperOutput out = run_usbmon_repair(m.env);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.message, "pkexec is not installed; copy and run the terminal command below instead.");
}

// A program named pkexec in a folder of the user's PATH is not the system's:
// only the system's own folders are looked in, and the program found there
// is run by its absolute path.
TEST(AccessRepair, PkexecOnlyFromTheSystemFolders) {
  FakeMachine m;
  FakePkexec pk(m);  // the system's, in the fake machine's program folder
  const fs::path decoy_dir = m.root() / "decoy";
  fs::create_directories(decoy_dir);
  std::ofstream(decoy_dir / "pkexec") << "#!/bin/sh\ntouch '" << (m.root() / "decoy-ran").string() << "'\n";
  fs::permissions(decoy_dir / "pkexec", fs::perms::owner_all);
  m.vars["PATH"] = decoy_dir.string() + ":" + (m.root() / "bin").string();

  run_usbmon_repair(m.env);
  EXPECT_FALSE(fs::exists(m.root() / "decoy-ran"));
  EXPECT_FALSE(pk.args().empty());  // the system's pkexec ran

  // None in the system's folders: not installed, whatever PATH holds.
  fs::remove(m.root() / "bin" / "pkexec");
  HelperOutput out = run_usbmon_repair(m.env);
  EXPECT_EQ(out.message, "pkexec is not installed; copy and run the terminal command below instead.");
  EXPECT_FALSE(fs::exists(m.root() / "decoy-ran"));
  const std::vector<std::string> missing = usbmon_readiness(m.env).missingTools;
  EXPECT_NE(std::find(missing.begin(), missing.end(), "pkexec"), missing.end());
}

TEST(AccessRepair, HelperArgumentsAndReplies) {
  FakeMachine m;
  FakePkexec pk(m);
  m.uid = 1234;
  m.vars["USER"] = "ada";
  m.exe_dir = m.root() / "exe";
  const fs::path helper = make_helper(m, "quillon-linux-helper");

  pk.answer(kValidReply, "", 0);
  HelperOutput out = run_usbmon_repair(m.env);
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.message, "done by helper");
  // The name in USER is not passed on: the uid stands for the user.
  EXPECT_EQ(pk.args(), (std::vector<std::string>{helper.string(), "repair-usbmon", "--uid", "1234", "--user", "1234"}));

  struct Case {
    std::string out, err;
    int status;
    std::string message;
    bool cancelled;
  } cases[] = {
      {"", "", 126, "Authorization was cancelled.", true},
      {"", "", 127, "Authorization was cancelled.", true},
      {"", "Request DISMISSED by user\n", 1, "Authorization was cancelled.", true},
      {kValidReply, "", 1, "done by helper", false},
      {"", "  something broke \n", 1, "something broke", false},
      {"", "", 3, "pkexec exited with status 3", false},
      {"not json", "", 0, "", false},
  };
  for (const auto& c : cases) {
    pk.answer(c.out, c.err, c.status);
    HelperOutput r = run_usbmon_repair(m.env);
    EXPECT_EQ(r.cancelled, c.cancelled) << c.status << c.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.message.rfind("Invalid helper output: ", 0), 0u) << r.message;
    } else {
      EXPECT_EQ(r.message, c.message);
    }
  }
}

// pkexec runs what is chosen here as root: only the helper beside the
// executable, never a program or a user name the environment names.
TEST(AccessRepair, HelperChoice) {
  FakeMachine m;
  FakePkexec pk(m);
  m.uid = 1000;
  const fs::path named = make_helper(m, "named-helper");
  m.vars["QUILLON_LINUX_HELPER"] = named.string();
  m.vars["USER"] = "root";
  m.vars["LOGNAME"] = "grace";
  // No helper beside the executable: the script runs, whatever is named.
  (void)run_usbmon_repair(m.env);
  auto args = pk.args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "/bin/sh");
  EXPECT_EQ(args[1], "-c");
  EXPECT_EQ(args[2].substr(0, 6), "set -e");
  EXPECT_EQ(args[3], "quillon-setup");
  EXPECT_EQ(args[4], "1000");

  m.exe_dir = m.root() / "exe";
  const fs::path beside = make_helper(m, "quillon-linux-helper");
  const std::vector<std::string> expected = {beside.string(), "repair-usbmon", "--uid", "1000", "--user", "1000"};
  (void)run_usbmon_repair(m.env);
  EXPECT_EQ(pk.args(), expected);
  // The variables gone: the very same command.
  m.vars.erase("QUILLON_LINUX_HELPER");
  m.vars.erase("USER");
  m.vars.erase("LOGNAME");
  (void)run_usbmon_repair(m.env);
  EXPECT_EQ(pk.args(), expected);
}

TEST(AccessRepair, ScriptOutcomes) {
  FakeMachine m;
  FakePkexec pk(m);
  m.node("usbmon0");

  pk.answer("", "", 0);
  HelperOutput out = run_usbmon_repair(m.env);
  EXPECT_TRUE(out.success);
  EXPECT_TRUE(out.usbmonLoaded);
  EXPECT_FALSE(out.udevRuleInstalled);
  EXPECT_EQ(out.aclAppliedPaths, std::vector<std::string>{(m.root() / "dev/usbmon0").string()});
  EXPECT_EQ(out.message, "USB capture enabled (/dev/usbmon ready). Access was granted for this session only.");

  std::ofstream(m.env.udev_rule) << "x";
  std::ofstream(m.env.modules_load) << "usbmon";
  out = run_usbmon_repair(m.env);
  EXPECT_TRUE(out.udevRuleInstalled);
  EXPECT_EQ(out.message, "USB capture enabled (/dev/usbmon ready). Persisted across reboots.");

  m.open_errors["usbmon0"] = EACCES;
  out = run_usbmon_repair(m.env);
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.message, "usbmon is loaded, but /dev/usbmon* is still unreadable by the current user.");

  fs::remove(m.root() / "dev/usbmon0");
  out = run_usbmon_repair(m.env);
  EXPECT_EQ(out.message, "Kernel module usbmon could not be loaded on this kernel.");

  pk.answer("{\"success\":true}", "setfacl is not installed; cannot grant read access to /dev/usbmon*.\n", 1);
  out = run_usbmon_repair(m.env);
  EXPECT_EQ(out.message, "setfacl is not installed; cannot grant read access to /dev/usbmon*.");
  pk.answer("", "", 127);
  EXPECT_TRUE(run_usbmon_repair(m.env).cancelled);
}

TEST(AccessRepair, UsbPcapIsUnsupported) {
  UsbPcapRepairStatus s = report_usbpcap_repair_unsupported();
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.message, "Windows USBPcap repair is only supported on Windows.");
}

// The script is never run for real here (it rewrites /etc); only its syntax
// and its uid check, on their own.
TEST(AccessRepairScript, SyntaxAndUidCheck) {
  auto syntax = run_process("/bin/sh", {"-n", "-c", std::string(usbmon_repair_script())});
  ASSERT_TRUE(syntax.ok()) << syntax.error();
  EXPECT_EQ(syntax->exit_code, 0) << syntax->stderr_bytes;
  EXPECT_EQ(std::string(usbmon_repair_script()).find("chmod"), std::string::npos);

  const std::string check = std::string(usbmon_repair_uid_check()) + "echo \"uid=$uid\"\n";
  // Leading zeros would be read as octal by setfacl ("0001000" is uid 512);
  // values past the uid range wrap ("4294967296" is root).
  for (std::string uid : {"0; rm -rf /", "", "12a", "-1", "1 2", "$(id)", "0001000", "01", "00", "4294967295",
                          "4294967296", "99999999999", "18446744073709551616", "+1000", " 1000", "1000\n"}) {
    auto r = run_process("/bin/sh", {"-c", check, "quillon-setup", uid});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, 2) << uid;
    EXPECT_EQ(r->stdout_bytes, "") << uid;
    EXPECT_NE(r->stderr_bytes.find("invalid user id"), std::string::npos) << uid;
  }
  for (std::string uid : {"0", "1000", "65534", "4294967294"}) {
    auto ok = run_process("/bin/sh", {"-c", check, "quillon-setup", uid});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->exit_code, 0) << uid;
    EXPECT_EQ(ok->stdout_bytes, "uid=" + uid + "\n");
  }
}

// The node loop grants access only on character devices that are not links:
// a link, a regular file or a FIFO named like a node is passed over.
TEST(AccessRepairScript, SetfaclOnlyOnCharacterDevices) {
  char tmpl[] = "/tmp/quillon-nodes-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directory(dir / "bin");
  {
    std::ofstream fake(dir / "bin" / "setfacl");
    fake << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" << (dir / "setfacl.log").string() << "\"\necho >> \""
         << (dir / "setfacl.log").string() << "\"\n";
  }
  fs::permissions(dir / "bin" / "setfacl", fs::perms(0755));
  fs::create_symlink("/dev/null", dir / "usbmon0");
  std::ofstream(dir / "usbmon1") << "not a device";
  ASSERT_EQ(::mkfifo((dir / "usbmon2").c_str(), 0600), 0);
  fs::create_directory(dir / "usbmon3");

  // The same loop, walking our folder and then one real character device.
  std::string loop(usbmon_repair_node_loop());
  const std::string glob = "/dev/usbmon*";
  ASSERT_NE(loop.find(glob), std::string::npos);
  loop.replace(loop.find(glob), glob.size(), dir.string() + "/usbmon* /dev/null");
  const std::string script = "PATH=\"" + (dir / "bin").string() + ":$PATH\"\nuid=1000\n" + loop;
  auto r = run_process("/bin/sh", {"-c", script});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 0) << r->stderr_bytes;
  std::ifstream log(dir / "setfacl.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str(), "-m|u:1000:r|/dev/null|\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(ProcessRunner, CollectsBothStreamsWithoutDeadlockAndLeaksNoDescriptor) {
  // 1 MiB on each stream: far more than a pipe buffer.
  auto r = run_process("/bin/sh", {"-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; "
                                         "ls /proc/self/fd | wc -l >&2; exit 5"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 5);
  EXPECT_EQ(r->stdout_bytes.size(), 1048576u);
  ASSERT_GE(r->stderr_bytes.size(), 1048576u);
  // ls sees 0, 1, 2 and its own directory descriptor, nothing of ours.
  EXPECT_EQ(r->stderr_bytes.substr(1048576), "4\n");

  auto missing = run_process("/nonexistent/pkexec", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace quillon
