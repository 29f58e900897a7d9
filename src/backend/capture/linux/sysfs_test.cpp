/*
 * Runs the probes on a FakeMachine, which supplies the folders, variables, user id and open errors
 * that they would otherwise take from the real system. Each test writes files or sets fields first
 * and then probes. As the probes keep nothing between calls, several tests change the machine
 * midway and expect the next call to show it, so the order of steps within a test matters.
 */
#include "backend/capture/linux/sysfs.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "backend/capture/linux/fake_machine_for_tests.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test_support::FakeMachine;

// Each text is read both as decimal and as hex, so the two results can differ: "+12" is 12 or 0x12
// (18). "511" fits 16 bits as a decimal, but as hex it exceeds 8 bits, as does "1ff" (511).
TEST(LinuxProbes, AttributeParsing) {
  FakeMachine m;
  struct Case {
    std::string text;
    std::optional<uint16_t> u16;
    std::optional<uint8_t> hex;
  } cases[] = {
      {"7\n", 7, 7},       {"+12", 12, 0x12},  {"65535", 65535, std::nullopt},
      {"65536", std::nullopt, std::nullopt},   {"+", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},      {"0x0e", std::nullopt, 0x0e},
      {"0x0x09", std::nullopt, 0x09},          {"ef", std::nullopt, 0xef},
      {"1ff", std::nullopt, std::nullopt},     {"511", 511, std::nullopt},              {"  \t ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Every round reuses the same file, so each text must replace the one before.
    m.attr("d", "a", c.text);
    EXPECT_EQ(read_sysfs_u16(m.root() / "sys/d/a"), c.u16) << c.text;
    EXPECT_EQ(parse_sysfs_hex(m.root() / "sys/d/a"), c.hex) << c.text;
  }
  // These bytes cannot occur in UTF-8; the whole attribute is then absent, just as for a missing
  // file.
  m.attr("d", "bad", "\xff\xfe");
  EXPECT_EQ(read_sysfs_attribute(m.root() / "sys/d/bad"), std::nullopt);
  EXPECT_EQ(read_sysfs_attribute(m.root() / "sys/d/missing"), std::nullopt);
}

TEST(LinuxProbes, DeviceClassNames) {
  FakeMachine m;
  struct Case {
    std::string text;
    // "04" is a valid number without a name, so it gives "Unknown"; "xyz" is no number and comes
    // back unchanged.
    std::optional<std::string> cls;
  } cases[] = {{"09", "Hub"}, {"0x09", "Hub"}, {"ef", "Miscellaneous"}, {"xyz", "xyz"}, {"04", "Unknown"}};
  for (const auto& c : cases) {
    m.attr("1-1", "busnum", "1");
    m.attr("1-1", "devnum", "2");
    m.attr("1-1", "bDeviceClass", c.text);
    auto devices = enumerate_sysfs_devices(m.env);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceClass, c.cls) << c.text;
  }
  // No file at all leaves the class absent, which differs from "Unknown".
  fs::remove(m.root() / "sys/1-1/bDeviceClass");
  EXPECT_EQ(enumerate_sysfs_devices(m.env)[0].deviceClass, std::nullopt);
}

TEST(LinuxProbes, DevicesInterfacesAndOrder) {
  FakeMachine m;
  // Bus 2 is written first and the root hub last, so the expected order below does not simply
  // repeat the order of creation.
  for (auto [name, bus, dev] : {std::tuple{"2-1", "2", "1"}, {"1-4", "1", "4"}, {"usb1", "1", "1"}}) {
    m.attr(name, "busnum", bus);
    m.attr(name, "devnum", dev);
  }
  m.attr("1-4", "idVendor", "1209\n");
  m.attr("1-4", "idProduct", "b501");
  m.attr("1-4", "product", " Probe \n");
  m.attr("1-4", "version", " 2.00");
  m.attr("1-4", "speed", "480");
  // Hex "0a" is 10, the number that picks out this interface further down.
  m.attr("1-4:1.0", "bInterfaceNumber", "0a");
  m.attr("1-4:1.0", "bInterfaceClass", "0e");
  m.attr("1-4:1.0", "bInterfaceSubClass", "01");
  m.attr("1-4:1.0", "bInterfaceProtocol", "00");
  m.driver("1-4:1.0", "usbhid");
  // This interface has a number and nothing else, to show which fields stay absent.
  m.attr("1-4:1.1", "bInterfaceNumber", "01");
  m.attr("1-0:1.0", "bInterfaceClass", "09");  // root hub interface
  m.attr("3-9", "busnum", "3");
  m.attr("3-9", "devnum", "abc");  // letters: left out

  auto devices = enumerate_sysfs_devices(m.env);
  // Four folders have a busnum, but "3-9" drops out for its unreadable devnum. The interface
  // folders have none and are not devices.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].key, "linux:1:1");
  EXPECT_EQ(devices[1].key, "linux:1:4");
  EXPECT_EQ(devices[2].key, "linux:2:1");
  EXPECT_EQ(devices[1].platform, HostPlatform::Linux);
  EXPECT_EQ(devices[1].vid, "1209");
  EXPECT_EQ(devices[1].product, "Probe");
  EXPECT_EQ(devices[1].usbVersion, "2.00");
  EXPECT_EQ(devices[1].manufacturer, std::nullopt);
  ASSERT_EQ(devices[1].interfaces.size(), 2u);
  const UsbInterfaceSummary* video = nullptr;
  const UsbInterfaceSummary* bare = nullptr;
  // Interfaces come in listing order, which is not fixed, so they are told apart by number. A
  // pointer left null fails the assertion that follows.
  for (const auto& i : devices[1].interfaces) (i.number == 10 ? video : bare) = &i;
  ASSERT_TRUE(video && bare);
  EXPECT_EQ(video->className, "Video");
  // The attribute text "0e" is hex, hence 14.
  EXPECT_EQ(video->classCode, 14);
  EXPECT_EQ(video->driver, "usbhid");
  EXPECT_EQ(bare->className, "Unknown");
  EXPECT_EQ(bare->classCode, std::nullopt);
  EXPECT_EQ(bare->driver, std::nullopt);
  // The root hub "usb1" lists the "1-0:" interface folders.
  ASSERT_EQ(devices[0].interfaces.size(), 1u);
  EXPECT_EQ(devices[0].interfaces[0].className, "Hub");
}

TEST(LinuxProbes, UsbmonNodesSortBytewise) {
  FakeMachine m;
  for (auto n : {"usbmon2", "usbmon10", "usbmon0", "usbmonx", "usbmon", "ttyUSB0"}) m.node(n);
  auto nodes = list_usbmon_nodes(m.env);
  std::vector<std::string> names;
  for (const auto& n : nodes) names.push_back(fs::path(n).filename().string());
  // The bare "usbmon" is accepted and "usbmonx" is not. "usbmon10" precedes "usbmon2" because "1"
  // sorts before "2".
  EXPECT_EQ(names, (std::vector<std::string>{"usbmon", "usbmon0", "usbmon10", "usbmon2"}));
}

// The machine is built up in stages: nothing loaded, module only, three nodes, then root. Each
// stage keeps what the earlier ones set up.
TEST(LinuxProbes, AdaptersAndReadiness) {
  FakeMachine m;
  m.vars["PATH"] = (m.root() / "bin").string();
  m.tool("pkexec");
  fs::create_directories(m.root() / "bin" / "setfacl");  // a folder does not count

  // No nodes, no module.
  auto adapters = list_usbmon_adapters(m.env);
  // With no nodes, the list holds one placeholder that names the missing module.
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].id, "linux-usbmon0");
  EXPECT_EQ(adapters[0].label, "usbmon");
  EXPECT_EQ(adapters[0].status, AdapterStatus::MissingDependency);
  EXPECT_EQ(adapters[0].detail,
            "No /dev/usbmonN devices found. Click Fix Access or run: sudo modprobe usbmon");
  auto r = usbmon_readiness(m.env);
  EXPECT_EQ(r.state, "load-usbmon");
  EXPECT_EQ(r.missingTools, std::vector<std::string>{"setfacl"});
  EXPECT_EQ(r.manualCommands,
            (std::vector<std::string>{"sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*"}));

  // Module loaded but no node.
  fs::create_directories(m.env.usbmon_module);
  // The module's folder alone counts as loaded, so the state moves on from "load-usbmon", but no
  // node is readable yet.
  EXPECT_EQ(usbmon_readiness(m.env).state, "fix-access");

  // usbmon0 readable, usbmon1 permission denied, usbmon10 missing otherwise.
  m.node("usbmon0");
  m.node("usbmon1");
  m.node("usbmon10");
  m.open_errors["usbmon1"] = EACCES;
  // ENODEV is not about rights, so this node must come out as Unsupported and not as
  // PermissionDenied.
  m.open_errors["usbmon10"] = ENODEV;
  adapters = list_usbmon_adapters(m.env);
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].id, "linux-usbmon0");
  EXPECT_EQ(adapters[0].label, "All USB buses");
  EXPECT_EQ(adapters[0].status, AdapterStatus::Available);
  EXPECT_EQ(adapters[0].detail, (m.root() / "dev/usbmon0").string());
  EXPECT_EQ(adapters[1].id, "linux-usbmon1");
  EXPECT_EQ(adapters[1].label, "USB bus 1");
  EXPECT_EQ(adapters[1].status, AdapterStatus::PermissionDenied);
  EXPECT_EQ(adapters[1].detail, (m.root() / "dev/usbmon1").string() +
                                    " is not readable. Click Fix Access or run: sudo setfacl -m u:$USER:r "
                                    "/dev/usbmon*");
  EXPECT_EQ(adapters[2].id, "linux-usbmon10");
  EXPECT_EQ(adapters[2].status, AdapterStatus::Unsupported);

  r = usbmon_readiness(m.env);
  // One readable node out of three is enough for "ready".
  EXPECT_EQ(r.state, "ready");
  EXPECT_TRUE(r.anyReadable);
  EXPECT_EQ(r.readableNodes.size(), 1u);
  EXPECT_EQ(r.unreadableNodes.size(), 2u);

  // Root always gets the warning, even when everything is readable.
  m.uid = 0;
  r = usbmon_readiness(m.env);
  EXPECT_TRUE(r.isRoot);
  // The nodes are as before, so only the user id turns "ready" into this state.
  EXPECT_EQ(r.state, "root-warning");
}

TEST(LinuxProbes, PathLookup) {
  FakeMachine m;
  EXPECT_FALSE(find_in_path("pkexec", m.env));  // PATH unset
  m.tool("pkexec");
  // The first folder does not exist, so the search has to go past the colon and find the program
  // in the last entry.
  m.vars["PATH"] = "/nonexistent:" + (m.root() / "bin").string();
  EXPECT_TRUE(find_in_path("pkexec", m.env));
  EXPECT_EQ(locate_in_path("pkexec", m.env), m.root() / "bin" / "pkexec");
  // PATH is set here, so this covers a program found in none of its folders, unlike the first
  // check.
  EXPECT_FALSE(find_in_path("setfacl", m.env));
}

}  // namespace
}  // namespace quillon
