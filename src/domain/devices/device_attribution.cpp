#include "domain/devices/device_attribution.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "usb-core/decoder/descriptor.h"

namespace quillon {
namespace {

constexpr std::uint8_t kSetAddress = 5;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kStringDescriptor = 3;
// How far back from a descriptor's answer its request is looked for.
constexpr std::size_t kRequestLookBack = 64;

bool is_completion(const UsbTransfer& t) { return t.eventType == kEventCallback || t.eventType == kEventSubmitError; }

bool is_set_address(const UsbTransfer& t) {
  return t.transferType == UsbTransferType::Control && t.setup && t.setup->bmRequestType == 0x00 &&
         t.setup->bRequest == kSetAddress;
}

// "linux:1:0" with address `address`: the text up to the last ':' and the number.
std::string key_with_address(std::string_view key, unsigned address) {
  const std::size_t colon = key.rfind(':');
  std::string out(key.substr(0, colon == std::string_view::npos ? key.size() : colon));
  out += ':';
  out += std::to_string(address);
  return out;
}

// One enumeration at address 0 on one bus: its records, and the address a
// SET_ADDRESS among them gave.
struct ZeroRun {
  std::vector<std::size_t> positions;
  std::optional<unsigned> set_address;
  SharedText set_address_urb;  // the URB of that SET_ADDRESS, whose completion ends the run
};

}  // namespace

std::vector<std::size_t> address_zero_positions(std::span<const PreviewedTransfer> records) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].transfer.address == 0) out.push_back(i);
  }
  return out;
}

std::vector<std::string> attribute_address_zero(std::vector<PreviewedTransfer>& records,
                                                std::span<const std::size_t> zero_positions,
                                                std::vector<UsbDescriptorNode>& descriptors,
                                                std::vector<DecodedEvent>& events) {
  if (zero_positions.empty()) return {};

  // Where each device first shows up, per bus, in capture order.
  std::unordered_map<std::string_view, std::size_t> first_seen;
  std::map<std::uint16_t, std::vector<std::pair<std::size_t, std::string_view>>> arrivals;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const UsbTransfer& t = records[i].transfer;
    if (t.address == 0 || !t.address) continue;
    if (first_seen.try_emplace(t.deviceKey.view(), i).second) arrivals[t.bus.value_or(0)].emplace_back(i, t.deviceKey.view());
  }
  // The key text for a SET_ADDRESS target, shared with the records that carry it.
  std::unordered_map<std::string, SharedText> keys;
  for (const PreviewedTransfer& r : records) {
    if (r.transfer.address != 0 && keys.size() < first_seen.size()) keys.try_emplace(r.transfer.deviceKey.str(), r.transfer.deviceKey);
    if (keys.size() == first_seen.size()) break;
  }

  std::unordered_map<std::string, SharedText> moved_ids;  // packet id -> new key
  std::unordered_set<std::string> moved_from;
  auto settle = [&](ZeroRun& run, std::uint16_t bus) {
    if (run.positions.empty()) return;
    const std::string_view old_key = records[run.positions.front()].transfer.deviceKey.view();
    SharedText target;
    if (run.set_address) {
      std::string key = key_with_address(old_key, *run.set_address);
      auto it = keys.find(key);
      target = it != keys.end() ? it->second : SharedText(key);
    } else {
      // The first device to appear on this bus after the run.
      const auto& list = arrivals[bus];
      const std::size_t last = run.positions.back();
      auto it = std::upper_bound(list.begin(), list.end(), last,
                                 [](std::size_t p, const auto& arrival) { return p < arrival.first; });
      if (it != list.end()) target = SharedText(it->second);
    }
    if (!target.empty()) {
      for (std::size_t p : run.positions) {
        UsbTransfer& t = records[p].transfer;
        moved_from.insert(t.deviceKey.str());
        t.deviceKey = target;
        moved_ids.insert_or_assign(t.id, target);
      }
    }
    run = ZeroRun{};
  };

  std::map<std::uint16_t, ZeroRun> runs;
  for (std::size_t p : zero_positions) {
    if (p >= records.size()) continue;
    const UsbTransfer& t = records[p].transfer;
    const std::uint16_t bus = t.bus.value_or(0);
    ZeroRun& run = runs[bus];
    // A device that showed up since the run's last record ends the run.
    if (!run.positions.empty()) {
      const auto& list = arrivals[bus];
      auto it = std::upper_bound(list.begin(), list.end(), run.positions.back(),
                                 [](std::size_t q, const auto& arrival) { return q < arrival.first; });
      if (it != list.end() && it->first < p) settle(run, bus);
    }
    run.positions.push_back(p);
    if (is_set_address(t) && !is_completion(t)) {
      run.set_address = t.setup->wValue & 0x7F;
      run.set_address_urb = t.urbId;
    } else if (run.set_address && is_completion(t) && t.transferType == UsbTransferType::Control &&
               (run.set_address_urb.empty() || t.urbId == run.set_address_urb)) {
      settle(run, bus);  // the device has its address from here on
    }
  }
  for (auto& [bus, run] : runs) settle(run, bus);
  if (moved_ids.empty()) return {};

  for (UsbDescriptorNode& node : descriptors) {
    if (!node.packetId) continue;
    if (auto it = moved_ids.find(*node.packetId); it != moved_ids.end()) {
      // The whole tree is the device's.
      std::vector<UsbDescriptorNode*> stack{&node};
      while (!stack.empty()) {
        UsbDescriptorNode* n = stack.back();
        stack.pop_back();
        n->deviceKey = it->second.str();
        for (UsbDescriptorNode& child : n->children) stack.push_back(&child);
      }
    }
  }
  for (DecodedEvent& event : events) {
    if (auto it = moved_ids.find(event.packetId); it != moved_ids.end()) event.deviceKey = it->second;
  }
  return {moved_from.begin(), moved_from.end()};
}

std::optional<std::size_t> find_record_position(std::span<const PreviewedTransfer> records,
                                                 std::string_view packet_id) {
  const std::size_t dash = packet_id.rfind('-');
  std::uint64_t number = 0;
  if (dash != std::string_view::npos) {
    const char* first = packet_id.data() + dash + 1;
    const char* last = packet_id.data() + packet_id.size();
    if (std::from_chars(first, last, number).ptr == last) {
      // Ids number the records in ascending order, with gaps: the record is
      // at or before position `number`.
      auto number_of = [](const PreviewedTransfer& r) -> std::uint64_t {
        const std::string& id = r.transfer.id;
        const std::size_t d = id.rfind('-');
        std::uint64_t n = 0;
        if (d == std::string::npos) return 0;
        std::from_chars(id.data() + d + 1, id.data() + id.size(), n);
        return n;
      };
      auto it = std::lower_bound(records.begin(), records.end(), number,
                                 [&](const PreviewedTransfer& r, std::uint64_t n) { return number_of(r) < n; });
      if (it != records.end() && it->transfer.id == packet_id) return static_cast<std::size_t>(it - records.begin());
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].transfer.id == packet_id) return i;
  }
  return std::nullopt;
}

std::optional<UsbSetupPacket> descriptor_request_setup(std::span<const PreviewedTransfer> records,
                                                       std::string_view packet_id) {
  const std::optional<std::size_t> found = find_record_position(records, packet_id);
  if (!found) return std::nullopt;
  const UsbTransfer& answer = records[*found].transfer;
  if (answer.setup) return answer.setup;
  const std::size_t stop = *found > kRequestLookBack ? *found - kRequestLookBack : 0;
  for (std::size_t i = *found; i-- > stop;) {
    const UsbTransfer& t = records[i].transfer;
    if (t.deviceKey != answer.deviceKey || t.transferType != UsbTransferType::Control || !t.setup) continue;
    if (!answer.urbId.empty() && !t.urbId.empty() && t.urbId != answer.urbId) continue;
    return t.setup;
  }
  return std::nullopt;
}

void note_string_descriptor_requests(std::vector<UsbDescriptorNode>& descriptors,
                                     std::span<const PreviewedTransfer> records, const PayloadMap& payloads) {
  for (UsbDescriptorNode& node : descriptors) {
    if (node.kind != "string-descriptor" || !node.packetId) continue;
    const std::optional<UsbSetupPacket> setup = descriptor_request_setup(records, *node.packetId);
    if (!setup || setup->bRequest != kGetDescriptor || (setup->wValue >> 8) != kStringDescriptor) continue;
    const auto bytes = payloads.find(*node.packetId);
    ByteView data;
    if (bytes != payloads.end()) data = ByteView(bytes->second.data(), bytes->second.size());
    note_string_descriptor_request(node, static_cast<std::uint8_t>(setup->wValue & 0xFF), setup->wIndex, data);
  }
}

}  // namespace quillon
