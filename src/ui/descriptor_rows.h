#pragma once
// The descriptor tree as one flat list of rows: each device, then the
// descriptors it answered, depth first. A descriptor read again with the same
// bytes shows once with every packet that carried it; read again with other
// bytes it shows again, marked as a re-read. Built from the session snapshot once per
// change of the session (DescriptorRowsCache), read by the workspace, the
// detail pane and its cards. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"

namespace quillon {

struct SessionModel;

// The field of a descriptor row that lists the packets it was read in.
inline constexpr std::string_view kReadInField = "Read in";

struct DescriptorRow {
  std::string id;
  std::vector<bool> guides;  // per indentation level: the guide line of that level continues through this row
  std::string title;
  std::string summary;
  std::vector<std::pair<std::string, std::string>> path;  // (id, label), root first, this row last
  std::string kind_label;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> parent_id;
  std::optional<std::string> packet_id;
  // A descriptor read in more than one packet: those packets, in capture
  // order (its "Read in" field lists them as stored ids).
  std::vector<std::string> read_in;
  std::string device_key;  // the device whose descriptor (or whose row) this is
  // Descriptor rows: the top-level node's place in the session's list, then
  // the child indexes down to this node.
  std::vector<std::size_t> node_path;
  // Device rows only: (catalogue key, value), translated where shown.
  std::optional<std::vector<std::pair<std::string, std::string>>> stats;
  std::string tag;
  std::size_t depth = 0;
  bool is_last = false;
  std::uint8_t kind = 0;  // colour role: 0 muted, 1 accent, 2 success, 3 warning, 4 danger
};

using DescriptorRows = std::vector<DescriptorRow>;

// The device's label: "Product (vid:pid)", else the one of them known, else its key.
std::string descriptor_device_label(const UsbDeviceSummary& device);
// "1.5 Mbps (Low-Speed)" ... from the speed in megabits per second; "—" when absent.
std::string descriptor_speed_text(const std::optional<std::string>& speed);
DescriptorRow make_device_row(const UsbDeviceSummary& device, std::size_t index, bool is_last);

// Appends the rows of `node` and its descendants, depth first.
void collect_descriptor_rows(const UsbDescriptorNode& node, const std::optional<std::string>& parent_id,
                             std::size_t depth, bool is_last, const std::vector<bool>& guides,
                             const std::vector<std::pair<std::string, std::string>>& path, const std::string& prefix,
                             DescriptorRows& rows);

// Every row of the tree for these devices and top-level nodes.
DescriptorRows build_descriptor_rows(const std::vector<UsbDeviceSummary>& devices,
                                     const std::vector<UsbDescriptorNode>& nodes);

// The rows of the model's session, rebuilt only when the session changed:
// a new load generation, or a different number of devices or top-level
// nodes (live capture appends without a new generation).
class DescriptorRowsCache {
 public:
  const DescriptorRows& rows_for(const SessionModel& model);
  std::uint64_t builds() const { return builds_; }

 private:
  struct Key {
    std::uint64_t generation = 0;
    std::size_t devices = 0;
    std::size_t nodes = 0;
    const void* nodes_data = nullptr;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> key_;
  DescriptorRows rows_;
  std::uint64_t builds_ = 0;
};

}  // namespace quillon
