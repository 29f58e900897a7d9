/*
 * Turns devices and their descriptor trees into one flat, depth-first list of display rows.
 * build_descriptor_rows groups the nodes by device key, emits a device row, merges repeated reads
 * through shown_descriptors, then lets collect_descriptor_rows append the subtree. set_node_paths
 * runs afterwards, because it finds parents by looking back over rows already appended. Row ids
 * tie these steps together: they carry the parent links, and descriptor ids include the node's
 * position, so they stay distinct even when nodes have empty ids. DescriptorRowsCache keeps the
 * last result with the key it was built for.
 */
#include "ui/descriptor_rows.h"

#include <fmt/format.h>

#include <map>
#include <string_view>

#include "domain/devices/device_descriptions.h"
#include "domain/session/session_model.h"

namespace quillon {
namespace {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kNoValue = "\u2014";

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  // Blank text leaves here, so the search from the end below is sure to find a character. The
  // returned view points into the caller's string, which must outlive it.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

std::string vid_pid_text(const UsbDeviceSummary& device) {
  if (device.vid && device.pid) return fmt::format("{}:{}", *device.vid, *device.pid);
  return std::string(kNoValue);
}

struct NodeStyle {
  std::string_view tag;
  std::uint8_t kind;
};

// Kinds are matched exactly; one that is not listed, such as "hid-report-descriptor", falls
// through to DESC in the muted colour, which endpoints share.
NodeStyle node_style(std::string_view kind) {
  if (kind == "device-descriptor") return {"DEV", 1};
  if (kind == "bos-descriptor") return {"BOS", 1};
  if (kind == "configuration-descriptor") return {"CFG", 2};
  if (kind == "interface-descriptor") return {"IF", 3};
  if (kind == "endpoint-descriptor") return {"EP", 0};
  return {"DESC", 0};
}

// Takes the first two fields in the map's key order, so c: 3, a: 1, b: 2 gives "a: 1 · b: 2". No
// fields give an empty summary.
std::string node_summary(const TextMap& fields) {
  std::string summary;
  std::size_t taken = 0;
  for (const auto& [key, value] : fields) {
    if (taken == 2) break;
    if (taken > 0) summary += " \u00b7 ";
    summary += fmt::format("{}: {}", key, value);
    ++taken;
  }
  return summary;
}

}  // namespace

std::string descriptor_device_label(const UsbDeviceSummary& device) {
  if (std::optional<std::string> name = device_display_name(device)) return std::move(*name);
  return device.key;
}

std::string descriptor_speed_text(const std::optional<std::string>& speed) {
  // Compared after trimming, so " 480 " still matches. A speed outside the list comes back trimmed
  // but otherwise as given: "20000" stays "20000".
  const std::string_view value = speed ? trim(*speed) : std::string_view{};
  if (value.empty()) return std::string(kNoValue);
  if (value == "1.5") return "1.5 Mbps (Low-Speed)";
  if (value == "12") return "12 Mbps (Full-Speed)";
  if (value == "480") return "480 Mbps (High-Speed)";
  if (value == "5000") return "5 Gbps (SuperSpeed)";
  if (value == "10000") return "10 Gbps (SuperSpeed+)";
  return std::string(value);
}

DescriptorRow make_device_row(const UsbDeviceSummary& device, std::size_t index, bool is_last) {
  const std::string label = descriptor_device_label(device);
  const std::string vid_pid = vid_pid_text(device);
  const unsigned bus = device.bus.value_or(0);
  const unsigned address = device.address.value_or(0);
  const std::string speed = descriptor_speed_text(device.speed);
  // The summary shows the speed as held ("480M"), not its long text.
  const std::string_view raw_speed = device.speed ? trim(*device.speed) : std::string_view{};
  const std::string summary_speed = raw_speed.empty() ? std::string(kNoValue) : fmt::format("{}M", raw_speed);

  DescriptorRow row;
  // The index keeps ids apart even if two devices share a key.
  row.id = fmt::format("dev-{}-{}", index, device.key);
  row.title = label;
  row.summary = fmt::format("{} \u00b7 Bus {} Addr {} \u00b7 {}", vid_pid, bus, address, summary_speed);
  row.path = {{row.id, label}};
  row.kind_label = "USB Device";
  row.fields = {
      {"Device Name", label},
      {"VID:PID", vid_pid},
      {"Bus / Address", fmt::format("Bus {} \u00b7 Address {}", bus, address)},
      {"Speed", speed},
      {"Device Class", device.deviceClass.value_or("Unspecified")},
  };
  if (device.manufacturer) row.fields.emplace_back("Manufacturer", *device.manufacturer);
  if (device.serial) row.fields.emplace_back("Serial Number", *device.serial);
  for (const UsbInterfaceSummary& interface : device.interfaces) {
    row.fields.emplace_back(fmt::format("Interface #{}", static_cast<unsigned>(interface.number.value_or(0))),
                            fmt::format("{} ({})", interface.className, interface.driver.value_or("unbound")));
  }
  row.stats = TextPairs{
      {"desc.stat_vid_pid", vid_pid},
      {"desc.stat_bus_addr", fmt::format("Bus {} \u00b7 Addr {}", bus, address)},
      {"desc.stat_speed", speed},
      {"desc.stat_interfaces", fmt::format("{}", device.interfaces.size())},
  };
  row.tag = "USB";
  row.depth = 0;
  row.is_last = is_last;
  row.kind = 1;
  return row;
}

// The row goes in before its children, so a parent precedes its descendants. The prefix spells out
// the position: under "d0" the second child gets "d0_1" and that child's first child "d0_1_0".
// Callers pass one guide per depth level.
void collect_descriptor_rows(const UsbDescriptorNode& node, const std::optional<std::string>& parent_id,
                             std::size_t depth, bool is_last, const std::vector<bool>& guides,
                             const TextPairs& path, const std::string& prefix, DescriptorRows& rows) {
  const NodeStyle style = node_style(node.kind);
  DescriptorRow row;
  row.id = fmt::format("{}-{}", prefix, node.id);
  row.guides = guides;
  row.title = node.title;
  row.summary = node_summary(node.fields);
  row.path = path;
  row.path.emplace_back(row.id, node.title);
  row.kind_label = node.kind;
  for (char& c : row.kind_label) {
    if (c == '-') c = ' ';
  }
  row.fields.assign(node.fields.begin(), node.fields.end());
  row.parent_id = parent_id;
  row.packet_id = node.packetId;
  row.tag = std::string(style.tag);
  row.depth = depth;
  row.is_last = is_last;
  row.kind = style.kind;

  // Copied before the row is moved away, as the children need both. References into rows would not
  // do, since the recursive calls append to it and may reallocate.
  const std::string id = row.id;
  const TextPairs child_path = row.path;
  std::vector<bool> inherited = row.guides;
  // The last guide is this row's own level: it runs on below the row just when a sibling follows.
  // With guides {false, true} and is_last false, an only child gets {false, true, false}. The
  // check is needed because back() on an empty vector is undefined.
  if (!inherited.empty()) inherited.back() = !is_last;
  rows.push_back(std::move(row));

  const std::size_t count = node.children.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<bool> child_guides = inherited;
    child_guides.push_back(i + 1 < count);
    collect_descriptor_rows(node.children[i], id, depth + 1, i + 1 == count, child_guides, child_path,
                            fmt::format("{}_{}", prefix, i), rows);
  }
}

namespace {

// Nodes with the same kind, fields and children (ids and packets aside).
bool same_content(const UsbDescriptorNode& a, const UsbDescriptorNode& b) {
  if (a.kind != b.kind || a.title != b.title || a.fields != b.fields || a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!same_content(a.children[i], b.children[i])) return false;
  }
  return true;
}

// Which descriptor of its device a node is: its type, and for strings the
// index and language, for configurations the value.
std::string descriptor_identity(const UsbDescriptorNode& node) {
  // The separator is added even for a missing field, so values keep their place: Index 2 alone
  // gives "string-descriptor|2||" and can't be taken for a Configuration Value of 2.
  std::string id = node.kind;
  for (const char* key : {"Index", "Language ID", "Configuration Value"}) {
    auto it = node.fields.find(key);
    id += '|';
    if (it != node.fields.end()) id += it->second;
  }
  return id;
}

// One descriptor as the tree shows it: the first node read, every packet that
// carried the same bytes, and whether an earlier read gave other bytes.
struct ShownDescriptor {
  std::size_t index = 0;
  std::vector<std::string> packets;
  bool reread = false;
};

// Reads are folded in the given order. Contents A, B, A for one identity yield two entries: A with
// the packets of both its reads, and B marked reread. identities runs parallel to shown, so the
// two must grow together.
std::vector<ShownDescriptor> shown_descriptors(const std::vector<UsbDescriptorNode>& nodes,
                                               const std::vector<std::size_t>& of_device) {
  std::vector<ShownDescriptor> shown;
  std::vector<std::string> identities;
  for (std::size_t index : of_device) {
    const UsbDescriptorNode& node = nodes[index];
    const std::string identity = descriptor_identity(node);
    bool read_before = false;
    ShownDescriptor* same = nullptr;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      if (identities[k] != identity) continue;
      read_before = true;
      // At most one entry can match, because equal nodes were merged earlier, so the loop needs no
      // break.
      if (same_content(nodes[shown[k].index], node)) same = &shown[k];
    }
    if (same) {
      if (node.packetId) same->packets.push_back(*node.packetId);
      continue;
    }
    ShownDescriptor entry{index, {}, read_before};
    if (node.packetId) entry.packets.push_back(*node.packetId);
    shown.push_back(std::move(entry));
    identities.push_back(identity);
  }
  return shown;
}

void set_node_paths(DescriptorRows& rows, std::size_t from, std::size_t top_index) {
  // Rows were appended depth first; a row's path is its parent's plus its place.
  for (std::size_t r = from; r < rows.size(); ++r) {
    DescriptorRow& row = rows[r];
    if (r == from) {
      row.node_path = {top_index};
      continue;
    }
    // Looks back for the parent, then counts the siblings between it and this row. For d0_1 the
    // rows between are d0_0 and d0_0_0; just the first shares its parent, so the place is 1 and
    // the path {0, 1}.
    for (std::size_t p = r; p-- > from;) {
      if (row.parent_id && rows[p].id == *row.parent_id) {
        std::size_t place = 0;
        for (std::size_t q = p + 1; q < r; ++q) place += rows[q].parent_id == row.parent_id;
        row.node_path = rows[p].node_path;
        row.node_path.push_back(place);
        break;
      }
    }
  }
}

}  // namespace

DescriptorRows build_descriptor_rows(const std::vector<UsbDeviceSummary>& devices,
                                     const std::vector<UsbDescriptorNode>& nodes) {
  // Every node hangs under its own device; a device known only from its
  // descriptors gets an entry of its own.
  std::vector<UsbDeviceSummary> shown_devices = devices;
  describe_devices_from_descriptors(shown_devices, nodes);
  std::map<std::string, std::vector<std::size_t>, std::less<>> nodes_of;
  // Indexes go in ascending, so a device's reads keep the session order that shown_descriptors
  // relies on to tell first reads from later ones.
  for (std::size_t j = 0; j < nodes.size(); ++j) nodes_of[nodes[j].deviceKey].push_back(j);

  DescriptorRows rows;
  for (std::size_t i = 0; i < shown_devices.size(); ++i) {
    const UsbDeviceSummary& device = shown_devices[i];
    const bool last_device = i + 1 == shown_devices.size();
    rows.push_back(make_device_row(device, i, last_device));
    rows.back().device_key = device.key;
    // Copies, because a reference to rows.back() would dangle once the appends below reallocate
    // rows.
    const std::string anchor_id = rows.back().id;
    const TextPairs anchor_path = rows.back().path;
    const auto found = nodes_of.find(device.key);
    if (found == nodes_of.end()) continue;
    const std::vector<ShownDescriptor> shown = shown_descriptors(nodes, found->second);
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const ShownDescriptor& entry = shown[k];
      const std::size_t first_row = rows.size();
      // The prefix uses the node's place in the whole session list, not k, so ids stay distinct
      // across devices.
      collect_descriptor_rows(nodes[entry.index], anchor_id, 1, k + 1 == shown.size(), {k + 1 < shown.size()},
                              anchor_path, fmt::format("d{}", entry.index), rows);
      for (std::size_t r = first_row; r < rows.size(); ++r) rows[r].device_key = device.key;
      set_node_paths(rows, first_row, entry.index);
      DescriptorRow& top = rows[first_row];
      if (entry.reread) {
        top.title += " (re-read)";
        top.path.back().second = top.title;
      }
      if (entry.packets.size() > 1) {
        std::string packets;
        for (const std::string& packet : entry.packets) packets += (packets.empty() ? "" : ", ") + packet;
        top.fields.emplace_back(std::string(kReadInField), std::move(packets));
        top.read_in = entry.packets;
      }
    }
  }
  return rows;
}

const DescriptorRows& DescriptorRowsCache::rows_for(const SessionModel& model) {
  const Key key{model.load_generation, model.snapshot.devices.size(), model.snapshot.descriptors.size(),
                model.snapshot.descriptors.data()};
  // An empty key_ differs from any key, so the first call builds. The data pointer also tells
  // apart a list of equal length held in other storage. A change in place that alters none of the
  // four values gets the held rows, so it needs a new generation.
  if (key_ != key) {
    rows_ = build_descriptor_rows(model.snapshot.devices, model.snapshot.descriptors);
    // Set after the build, so a build that throws leaves the old key and the next call tries
    // again.
    key_ = key;
    ++builds_;
  }
  return rows_;
}

}  // namespace quillon
