#include "ui/descriptor_rows.h"

#include <fmt/format.h>

#include <string_view>

#include "domain/session/session_model.h"

namespace quillon {
namespace {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kNoValue = "\u2014";

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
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

NodeStyle node_style(std::string_view kind) {
  if (kind == "device-descriptor") return {"DEV", 1};
  if (kind == "bos-descriptor") return {"BOS", 1};
  if (kind == "configuration-descriptor") return {"CFG", 2};
  if (kind == "interface-descriptor") return {"IF", 3};
  if (kind == "endpoint-descriptor") return {"EP", 0};
  return {"DESC", 0};
}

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
  if (device.product) return *device.product;
  if (device.vid && device.pid) return fmt::format("{}:{}", *device.vid, *device.pid);
  return device.key;
}

std::string descriptor_speed_text(const std::optional<std::string>& speed) {
  const std::string_view value = speed ? trim(*speed) : std::string_view{};
  if (value.empty()) return "USB";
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
  const std::string summary_speed = raw_speed.empty() ? std::string("USB") : fmt::format("{}M", raw_speed);

  DescriptorRow row;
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

  const std::string id = row.id;
  const TextPairs child_path = row.path;
  std::vector<bool> inherited = row.guides;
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

DescriptorRows build_descriptor_rows(const std::vector<UsbDeviceSummary>& devices,
                                     const std::vector<UsbDescriptorNode>& nodes) {
  DescriptorRows rows;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    rows.push_back(make_device_row(devices[i], i, i + 1 == devices.size() && nodes.empty()));
  }
  std::optional<std::string> anchor_id;
  TextPairs anchor_path;
  if (!rows.empty()) {
    anchor_id = rows.front().id;
    anchor_path = rows.front().path;
  }
  const bool under_device = !devices.empty();
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    std::vector<bool> guides;
    if (under_device) guides.push_back(j + 1 < nodes.size());
    collect_descriptor_rows(nodes[j], anchor_id, under_device ? 1 : 0, j + 1 == nodes.size(), guides, anchor_path,
                            fmt::format("d{}", j), rows);
  }
  return rows;
}

const DescriptorRows& DescriptorRowsCache::rows_for(const SessionModel& model) {
  const Key key{model.load_generation, model.snapshot.devices.size(), model.snapshot.descriptors.size(),
                model.snapshot.descriptors.data()};
  if (key_ != key) {
    rows_ = build_descriptor_rows(model.snapshot.devices, model.snapshot.descriptors);
    key_ = key;
    ++builds_;
  }
  return rows_;
}

}  // namespace quillon
