/*
 * Turns sysfs attribute files and usbmon nodes into device, adapter and readiness records, and
 * looks up programs by name. Device data passes through read_sysfs_attribute: its absent result
 * goes through the number parsers into the records, so one missing file costs one field, except
 * for the bus and device numbers. Nodes must pass is_usbmon_name and are then opened on trial to
 * tell readable from unreadable. Folders, variables and the open probe come from the
 * LinuxEnvironment argument, and nothing is kept between calls.
 */
#include "backend/capture/linux/sysfs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>

#include "usb-core/json/utf8.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

std::string file_name_text(const fs::path& p) { return p.filename().string(); }

// The bare name "usbmon" passes, since all_of holds on an empty range; "usbmon10" passes and
// "usbmonx" does not. The prefix test comes first because it guarantees the six characters that
// begin() + 6 skips.
bool is_usbmon_name(std::string_view name) {
  if (name.substr(0, 6) != "usbmon") return false;
  return std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Directory entries of a folder (following links); empty when it cannot be listed.
std::vector<fs::path> list_dir(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  // increment(ec) reports a failure through ec instead of throwing, so a listing that breaks off
  // midway keeps the entries gathered so far. Their order is whatever the file system gives;
  // callers that need an order sort.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

// An error during the check, such as a folder that may not be searched, counts as absent.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

UsbInterfaceSummary read_interface(const fs::path& dir) {
  UsbInterfaceSummary iface;
  iface.number = parse_sysfs_hex(dir / "bInterfaceNumber");
  iface.classCode = parse_sysfs_hex(dir / "bInterfaceClass");
  // The name is always filled in: both a missing class and a code without a name give "Unknown",
  // and only classCode tells the two apart.
  iface.className = iface.classCode ? std::string(usb_class_name(*iface.classCode)) : "Unknown";
  iface.subclassCode = parse_sysfs_hex(dir / "bInterfaceSubClass");
  iface.protocolCode = parse_sysfs_hex(dir / "bInterfaceProtocol");
  std::error_code ec;
  // The driver's name is the last part of the link's target: "../../drivers/usbhid" gives
  // "usbhid". Without a link, ec is set and the driver stays absent.
  fs::path target = fs::read_symlink(dir / "driver", ec);
  if (!ec) {
    std::string last = target.filename().string();
    // A target ending in a slash has an empty file name, so the name is taken from the part before
    // it.
    if (last.empty() && target.has_parent_path()) last = target.parent_path().filename().string();
    if (!last.empty() && last != "." && last != "..") iface.driver = last;
  }
  return iface;
}

// Only the lowercase prefix is removed, as often as it repeats: "0x0x09" becomes "09".
std::string_view strip_hex_prefixes(std::string_view t) {
  while (t.substr(0, 2) == "0x") t.remove_prefix(2);
  return t;
}

}  // namespace

std::optional<std::string> read_sysfs_attribute(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The UTF-8 check comes before the trim, which works on Unicode whitespace and so needs
  // well-formed text.
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  std::string_view t = trim_unicode_whitespace(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::uint16_t> read_sysfs_u16(const fs::path& path) {
  auto text = read_sysfs_attribute(path);
  if (!text) return std::nullopt;
  std::string_view t = *text;
  // from_chars accepts no plus sign, so one is removed here; a second one still fails.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint16_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  // Both tests are needed: "65536" sets ec because it overflows, while "7a" parses as 7 without an
  // error and is caught only because p stops before the end.
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<std::uint8_t> parse_sysfs_hex_text(std::string_view text) {
  // Prefixes go before the sign, so "0x+1f" is read as 31, but "+0x1f" is absent: after the plus,
  // parsing stops at the "x". More than 8 bits, as in "1ff", is absent too.
  std::string_view t = strip_hex_prefixes(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint8_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<std::uint8_t> parse_sysfs_hex(const fs::path& path) {
  auto text = read_sysfs_attribute(path);
  if (!text) return std::nullopt;
  return parse_sysfs_hex_text(*text);
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view usb_class_name(std::uint8_t code) {
  switch (code) {
    case 0x00: return "Per-interface";
    case 0x01: return "Audio";
    case 0x02: return "CDC Control";
    case 0x03: return "HID";
    case 0x05: return "Physical";
    case 0x06: return "Still Image";
    case 0x07: return "Printer";
    case 0x08: return "Mass Storage";
    case 0x09: return "Hub";
    case 0x0A: return "CDC Data";
    case 0x0B: return "Smart Card";
    case 0x0E: return "Video";
    case 0xDC: return "Diagnostic";
    case 0xE0: return "Wireless";
    case 0xEF: return "Miscellaneous";
    case 0xFF: return "Vendor Specific";
    default: return "Unknown";
  }
}

std::vector<UsbDeviceSummary> enumerate_sysfs_devices(const LinuxEnvironment& env) {
  std::vector<UsbDeviceSummary> devices;
  const std::vector<fs::path> entries = list_dir(env.sysfs_devices);
  for (const fs::path& entry : entries) {
    // Interface folders have neither file, so they are passed over here and are matched to their
    // device by name further down.
    if (!path_exists(entry / "busnum") || !path_exists(entry / "devnum")) continue;
    auto bus = read_sysfs_u16(entry / "busnum");
    auto address = read_sysfs_u16(entry / "devnum");
    // The key and the sort order are built from both numbers, so a device lacking either is
    // dropped whole.
    if (!bus || !address) continue;

    UsbDeviceSummary d;
    d.key = fmt::format("linux:{}:{}", *bus, *address);
    d.platform = HostPlatform::Linux;
    d.bus = bus;
    d.address = address;
    d.vid = read_sysfs_attribute(entry / "idVendor");
    d.pid = read_sysfs_attribute(entry / "idProduct");
    d.manufacturer = read_sysfs_attribute(entry / "manufacturer");
    d.product = read_sysfs_attribute(entry / "product");
    d.serial = read_sysfs_attribute(entry / "serial");
    d.usbVersion = read_sysfs_attribute(entry / "version");
    if (auto cls = read_sysfs_attribute(entry / "bDeviceClass")) {
      auto code = parse_sysfs_hex_text(*cls);
      // Text that is not a hex byte is kept as it stands: "xyz" stays "xyz", whereas "04" parses
      // but has no name and becomes "Unknown".
      d.deviceClass = code ? std::string(usb_class_name(*code)) : *cls;
    }
    d.speed = read_sysfs_attribute(entry / "speed");

    const std::string name = file_name_text(entry);
    if (!name.empty() && is_valid_utf8(name)) {
      // Interface folders are named "<device>:<config>.<interface>"; a root
      // hub "usbN" has its interfaces under "N-0:".
      std::vector<std::string> prefixes{name + ":"};
      // The length test keeps out a plain "usb", whose empty rest would pass all_of. "usb1" adds
      // the prefix "1-0:".
      if (name.rfind("usb", 0) == 0 && name.size() > 3 &&
          std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        prefixes.push_back(name.substr(3) + "-0:");
      for (const fs::path& other : list_dir(env.sysfs_devices)) {
        const std::string other_name = file_name_text(other);
        for (const auto& prefix : prefixes) {
          // The colon in the prefix keeps device "1-4" from claiming "1-40:1.0" or "1-4.2:1.0".
          if (other_name.rfind(prefix, 0) == 0) {
            d.interfaces.push_back(read_interface(other));
            // One match is enough; going on could add the same interface twice. Interfaces stay in
            // listing order, unlike the devices.
            break;
          }
        }
      }
    }
    devices.push_back(std::move(d));
  }
  std::stable_sort(devices.begin(), devices.end(), [](const UsbDeviceSummary& a, const UsbDeviceSummary& b) {
    if (a.bus != b.bus) return a.bus < b.bus;  // absent sorts first
    return a.address < b.address;
  });
  return devices;
}

std::vector<std::string> list_usbmon_nodes(const LinuxEnvironment& env) {
  std::vector<fs::path> nodes;
  for (const fs::path& p : list_dir(env.dev)) {
    if (is_usbmon_name(file_name_text(p))) nodes.push_back(p);
  }
  // Names compare as text, so "usbmon10" comes before "usbmon2".
  std::sort(nodes.begin(), nodes.end());  // component-wise, byte order
  std::vector<std::string> out;
  out.reserve(nodes.size());
  for (const auto& p : nodes) out.push_back(p.string());
  return out;
}

CaptureAdapter new_capture_adapter(std::string id, std::string label, AdapterStatus status, std::string detail) {
  CaptureAdapter a;
  a.id = std::move(id);
  a.platform = HostPlatform::Linux;
  a.label = std::move(label);
  a.status = status;
  a.detail = std::move(detail);
  return a;
}

std::vector<CaptureAdapter> list_usbmon_adapters(const LinuxEnvironment& env) {
  std::vector<CaptureAdapter> adapters;
  for (const fs::path& p : list_dir(env.dev)) {
    const std::string name = file_name_text(p);
    if (!is_usbmon_name(name)) continue;
    const std::string suffix = name.substr(6);
    std::string id = "linux-usbmon" + suffix;
    std::string label = suffix == "0" ? "All USB buses" : "USB bus " + suffix;
    // Zero means the node could be opened; any other value is an errno code, which picks the
    // status below.
    const int err = env.try_open_read(p);
    if (err == 0) {
      adapters.push_back(new_capture_adapter(std::move(id), std::move(label), AdapterStatus::Available, p.string()));
    } else {
      std::string detail = fmt::format(
          "{} is not readable. Click Fix Access or run: sudo setfacl -m u:$USER:r /dev/usbmon*", p.string());
      // Only a refusal for lack of rights counts as PermissionDenied. Other errors, such as
      // ENODEV, give Unsupported.
      AdapterStatus status =
          (err == EACCES || err == EPERM) ? AdapterStatus::PermissionDenied : AdapterStatus::Unsupported;
      adapters.push_back(new_capture_adapter(std::move(id), std::move(label), status, std::move(detail)));
    }
  }
  // The list is never empty: without nodes, a single entry tells the user what is missing. It
  // carries the id that a real usbmon0 would have.
  if (adapters.empty()) {
    adapters.push_back(new_capture_adapter(
        "linux-usbmon0", "usbmon", AdapterStatus::MissingDependency,
        "No /dev/usbmonN devices found. Click Fix Access or run: sudo modprobe usbmon"));
  }
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const CaptureAdapter& a, const CaptureAdapter& b) { return a.id < b.id; });
  return adapters;
}

LinuxCaptureReadiness usbmon_readiness(const LinuxEnvironment& env) {
  LinuxCaptureReadiness r;
  const std::vector<std::string> nodes = list_usbmon_nodes(env);
  for (const auto& node : nodes) {
    if (env.try_open_read(node) == 0) {
      r.readableNodes.push_back(node);
    } else {
      r.unreadableNodes.push_back(node);
    }
  }
  // Either sign is enough. The module's folder without any node still counts as loaded, and the
  // state then becomes "fix-access".
  r.usbmonLoaded = path_exists(env.usbmon_module) || !nodes.empty();
  r.isRoot = env.effective_uid() == 0;
  r.anyReadable = !r.readableNodes.empty();
  // The order decides: root wins over all other states, and "ready" needs just one readable node,
  // even if others are refused.
  if (r.isRoot) {
    r.state = "root-warning";
  } else if (!r.usbmonLoaded) {
    r.state = "load-usbmon";
  } else if (r.anyReadable) {
    r.state = "ready";
  } else {
    r.state = "fix-access";
  }
  // pkexec is run only from the system's own folders (see run_usbmon_repair).
  if (!locate_system_program("pkexec", env)) r.missingTools.emplace_back("pkexec");
  // Unlike pkexec, setfacl is searched for through PATH.
  if (!find_in_path("setfacl", env)) r.missingTools.emplace_back("setfacl");
  // $USER is left as text, for the shell the user pastes the command into to expand.
  r.manualCommands = {"sudo modprobe usbmon", "sudo setfacl -m u:$USER:r /dev/usbmon*"};
  return r;
}

std::optional<fs::path> locate_in_path(std::string_view program, const LinuxEnvironment& env) {
  auto path = env.getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    size_t colon = rest.find(':');
    // Without a further colon, substr takes the whole rest, so the last folder is tested before
    // the loop ends.
    std::string_view dir = rest.substr(0, colon);
    fs::path candidate = fs::path(std::string(dir)) / std::string(program);
    std::error_code ec;
    // A folder named like the program does not count, but a link to a regular file does.
    if (fs::is_regular_file(candidate, ec)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool find_in_path(std::string_view program, const LinuxEnvironment& env) {
  return locate_in_path(program, env).has_value();
}

std::optional<fs::path> locate_system_program(std::string_view program, const LinuxEnvironment& env) {
  for (const fs::path& dir : env.system_program_dirs) {
    // A relative folder would make the result depend on the current directory, so it is skipped to
    // keep the returned path absolute.
    if (!dir.is_absolute()) continue;
    fs::path candidate = dir / std::string(program);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace quillon
