/*
 * Turns captured USB descriptor nodes into device summaries and display names. The top-level nodes
 * are first gathered per device key, a later one generally replacing an earlier one of its kind,
 * and only then written to the summaries, so a device descriptor can name strings that were read
 * after it. Summaries missing from the list are added on the way. The gathered facts point into
 * the caller's descriptor nodes and live only for the one call. The naming functions at the end
 * work from a finished summary alone.
 */
#include "domain/devices/device_descriptions.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/descriptor_walk.h"

namespace quillon {
namespace {

constexpr std::uint16_t kEnglishUs = 0x0409;

// The pointer returned points into the node and lasts only as long as its field does; null means
// the node has no such field.
const std::string* field(const UsbDescriptorNode& node, const char* key) {
  auto it = node.fields.find(key);
  return it == node.fields.end() ? nullptr : &it->second;
}

// The number at the start of a field's text: decimal, or hexadecimal after "0x".
std::optional<unsigned> leading_number(const std::string* text) {
  if (!text) return std::nullopt;
  std::string_view v = *text;
  int base = 10;
  if (v.starts_with("0x") || v.starts_with("0X")) {
    v.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  // Parsing stops at the first character that is no digit of the base, so "3.20" gives 3 and
  // "0x03/0x00" gives 3. Text without a leading digit, or a number too large for unsigned, gives
  // nothing.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
  if (ec != std::errc() || end == v.data()) return std::nullopt;
  return value;
}

// Keeps the digits as text, leading zeros included: "0x00a1" becomes "00a1". A bare "0x" gives
// nothing, so it can't replace an id known already.
std::optional<std::string> hex_id(const std::string* text) {
  if (!text) return std::nullopt;
  std::string_view v = *text;
  while (v.starts_with("0x")) v.remove_prefix(2);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// One string in one language; language 0 stands for a node without a readable "Language ID".
struct StringEntry {
  std::uint16_t language = 0;
  std::string text;
};

// What the descriptors say about one device, the latest of each kind winning.
struct DeviceFacts {
  const UsbDescriptorNode* device = nullptr;
  const UsbDescriptorNode* configuration = nullptr;
  std::vector<std::uint16_t> languages;                      // from string 0
  std::map<std::uint8_t, std::vector<StringEntry>> strings;  // by index
  // Once set, it stays set, even when a later configuration read shows no companion.
  bool superspeed_companion = false;
};

// Must be called in capture order, since a later node replaces an earlier one. The node has to
// outlive the facts, which keep its address.
void note(DeviceFacts& facts, const UsbDescriptorNode& node) {
  if (node.kind == "device-descriptor") {
    facts.device = &node;
  } else if (node.kind == "configuration-descriptor") {
    // A short first read (the 9-byte header) names no interfaces: keep the full one.
    if (!facts.configuration || !node.children.empty() || facts.configuration->children.empty()) {
      facts.configuration = &node;
    }
    for_each_descriptor_preorder(node.children, [&facts](const UsbDescriptorNode& child) {
      if (child.kind == "ss-endpoint-companion") facts.superspeed_companion = true;
    });
  } else if (node.kind == "string-descriptor") {
    const std::optional<unsigned> index = leading_number(field(node, "Index"));
    // The bound matters because the map's key has 8 bits: 256 would narrow to 0 and pass for the
    // language list.
    if (!index || *index > 0xFF) return;
    if (*index == 0) {
      // A new read of string 0 replaces the whole list rather than adding to it.
      facts.languages.clear();
      if (const std::string* list = field(node, "Languages")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
          // "0x0409, 0x0407" gives 0x0409 first, then 0x0407. The order is kept because the first
          // language serves as a fallback when a string is picked.
          const std::string code(rest.substr(0, rest.find(',')));
          if (auto value = leading_number(&code)) facts.languages.push_back(static_cast<std::uint16_t>(*value));
          const std::size_t comma = rest.find(", ");
          rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
        }
      }
      return;
    }
    const std::string* text = field(node, "String");
    if (!text) return;
    const std::uint16_t language = static_cast<std::uint16_t>(leading_number(field(node, "Language ID")).value_or(0));
    auto& entries = facts.strings[static_cast<std::uint8_t>(*index)];
    auto same = std::find_if(entries.begin(), entries.end(), [&](const StringEntry& e) { return e.language == language; });
    if (same != entries.end()) {
      same->text = *text;
    } else {
      entries.push_back(StringEntry{language, *text});
    }
  }
}

// Picks US English, else the first language string 0 lists, else whichever language was met first.
// Index 0 means "no string" in USB. An empty text in the chosen language gives nothing; no other
// language is tried then.
std::optional<std::string> string_at(const DeviceFacts& facts, std::optional<unsigned> index) {
  if (!index || *index == 0 || *index > 0xFF) return std::nullopt;
  auto it = facts.strings.find(static_cast<std::uint8_t>(*index));
  if (it == facts.strings.end() || it->second.empty()) return std::nullopt;
  const auto& entries = it->second;
  auto in_language = [&entries](std::uint16_t language) -> const StringEntry* {
    auto e = std::find_if(entries.begin(), entries.end(), [&](const StringEntry& s) { return s.language == language; });
    return e == entries.end() ? nullptr : &*e;
  };
  const StringEntry* chosen = in_language(kEnglishUs);
  if (!chosen && !facts.languages.empty()) chosen = in_language(facts.languages.front());
  if (!chosen) chosen = &entries.front();
  if (chosen->text.empty()) return std::nullopt;
  return chosen->text;
}

HostPlatform platform_of_key(std::string_view key) {
  if (key.starts_with("linux:")) return HostPlatform::Linux;
  if (key.starts_with("windows:")) return HostPlatform::Windows;
  if (key.starts_with("macos:")) return HostPlatform::Macos;
  return HostPlatform::Unknown;
}

// Bus and address from a key of the form "platform:bus:address".
void bus_and_address_of_key(std::string_view key, UsbDeviceSummary& device) {
  const std::size_t last = key.rfind(':');
  // A colon at position 0 has nothing before it, and last - 1 below would wrap around.
  if (last == std::string_view::npos || last == 0) return;
  const std::size_t first = key.rfind(':', last - 1);
  if (first == std::string_view::npos) return;
  // The key is split from its right end: in "linux:1:5" the colons are at 5 and 7, giving bus "1"
  // and address "5".
  const std::string bus(key.substr(first + 1, last - first - 1));
  const std::string address(key.substr(last + 1));
  auto b = leading_number(&bus);
  auto a = leading_number(&address);
  if (b && *b <= 0xFFFF) device.bus = static_cast<std::uint16_t>(*b);
  if (a && *a <= 0xFFFF) device.address = static_cast<std::uint16_t>(*a);
}

// Overwrites just what the facts know, so details the summary got elsewhere survive a capture with
// few descriptors. Without payloads the string indexes stay unknown, and so manufacturer, product
// and serial are left alone.
void apply(UsbDeviceSummary& device, const DeviceFacts& facts, const PayloadMap* payloads) {
  if (const UsbDescriptorNode* d = facts.device) {
    // iManufacturer, iProduct and iSerialNumber: bytes 14 to 16 of the descriptor.
    std::optional<unsigned> strings[3];
    if (payloads && d->packetId) {
      const PayloadBytes* bytes = payloads->get(*d->packetId);
      // A full device descriptor has 18 bytes and type 1 in its second byte. A shorter read, such
      // as the first 8 bytes, yields no string indexes.
      if (bytes != nullptr && bytes->size() >= 18 && (*bytes)[1] == 1) {
        for (int i = 0; i < 3; ++i) strings[i] = (*bytes)[14 + i];
      }
    }
    if (auto vid = hex_id(field(*d, "VID"))) device.vid = std::move(vid);
    if (auto pid = hex_id(field(*d, "PID"))) device.pid = std::move(pid);
    if (const std::string* version = field(*d, "USB Version")) device.usbVersion = *version;
    if (const std::string* cls = field(*d, "Device Class")) device.deviceClass = *cls;
    if (auto s = string_at(facts, strings[0])) device.manufacturer = std::move(s);
    if (auto s = string_at(facts, strings[1])) device.product = std::move(s);
    if (auto s = string_at(facts, strings[2])) device.serial = std::move(s);
  }
  if (const UsbDescriptorNode* c = facts.configuration; c && !c->children.empty()) {
    std::vector<UsbInterfaceSummary> interfaces;
    for (const UsbDescriptorNode& child : c->children) {
      if (child.kind != "interface-descriptor") continue;
      // Alternate settings repeat an interface number; keeping setting 0 lists each interface
      // once. A missing field counts as 0.
      if (leading_number(field(child, "Alternate Setting")).value_or(0) != 0) continue;
      UsbInterfaceSummary summary;
      if (auto n = leading_number(field(child, "Interface")); n && *n <= 0xFF) summary.number = static_cast<std::uint8_t>(*n);
      if (auto n = leading_number(field(child, "Class Code")); n && *n <= 0xFF) summary.classCode = static_cast<std::uint8_t>(*n);
      if (auto n = leading_number(field(child, "Subclass")); n && *n <= 0xFF) summary.subclassCode = static_cast<std::uint8_t>(*n);
      if (auto n = leading_number(field(child, "Protocol")); n && *n <= 0xFF) summary.protocolCode = static_cast<std::uint8_t>(*n);
      // "Class" reads "HID 0x03/0x00": the name is what precedes the codes.
      const std::string* cls = field(child, "Class");
      std::string name = cls ? *cls : std::string("Unknown");
      if (const std::size_t codes = name.find(" 0x"); codes != std::string::npos) name.resize(codes);
      summary.className = std::move(name);
      interfaces.push_back(std::move(summary));
    }
    // The list is replaced as a whole, and an empty result leaves the earlier one standing.
    if (!interfaces.empty()) device.interfaces = std::move(interfaces);
  }
  // Uses the version now in the summary, whether just written or there before: "3.20" counts,
  // "2.10" does not. A speed known already is never overridden.
  const bool usb3 = device.usbVersion && !device.usbVersion->empty() && leading_number(&*device.usbVersion).value_or(0) >= 3;
  if (!device.speed && (usb3 || facts.superspeed_companion)) device.speed = "5000";
}

}  // namespace

void describe_devices_from_descriptors(std::vector<UsbDeviceSummary>& devices,
                                       std::span<const UsbDescriptorNode> descriptors, const PayloadMap* payloads) {
  std::map<std::string, DeviceFacts, std::less<>> facts;
  for (const UsbDescriptorNode& node : descriptors) note(facts[node.deviceKey], node);
  for (auto& [key, device_facts] : facts) {
    // The binary search expects devices sorted by key as text, where "linux:1:10" comes before
    // "linux:1:2". Should it miss, the scan below looks through the whole list, so an unsorted
    // list gets no duplicate.
    auto it = std::lower_bound(devices.begin(), devices.end(), key,
                               [](const UsbDeviceSummary& d, const std::string& k) { return d.key < k; });
    if (it == devices.end() || it->key != key) {
      auto found = std::find_if(devices.begin(), devices.end(),
                                [&key = key](const UsbDeviceSummary& d) { return d.key == key; });
      if (found != devices.end()) {
        it = found;
      } else {
        UsbDeviceSummary added;
        added.key = key;
        added.platform = platform_of_key(key);
        bus_and_address_of_key(key, added);
        // Inserting at the lower bound keeps a sorted list sorted. It may move the elements, so
        // the iterator is taken anew from the insertion.
        it = devices.insert(it, std::move(added));
      }
    }
    apply(*it, device_facts, payloads);
  }
}

// With both ids and a product: "Mouse (1234:5678)"; otherwise whichever of the two is known, or
// nothing. One id without the other counts as none.
std::optional<std::string> device_display_name(const UsbDeviceSummary& device) {
  std::optional<std::string> ids;
  if (device.vid && device.pid) ids = *device.vid + ":" + *device.pid;
  if (device.product && !device.product->empty()) {
    if (ids) return *device.product + " (" + *ids + ")";
    return *device.product;
  }
  return ids;
}

std::string located_device_name(std::uint32_t bus, std::uint32_t address) {
  return "USB Device Bus " + std::to_string(bus) + " Addr " + std::to_string(address);
}

// Falls back to the raw key unless both bus and address are known.
std::string located_device_name(const UsbDeviceSummary& device) {
  if (!device.bus || !device.address) return device.key;
  return located_device_name(*device.bus, *device.address);
}

}  // namespace quillon
