#include "domain/devices/device_attribution.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>


namespace quillon {
namespace {

constexpr std::uint8_t kSetAddress = 5;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kDeviceDescriptor = 1;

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

bool is_device_descriptor_read(const UsbTransfer& t) {
  return t.transferType == UsbTransferType::Control && t.setup && t.setup->bmRequestType == 0x80 &&
         t.setup->bRequest == kGetDescriptor && (t.setup->wValue >> 8) == kDeviceDescriptor;
}

// A class request to a hub's port (recipient "other"): only a hub is sent
// one. A class request to a device alone tells nothing of what it is: a
// Bluetooth adapter takes its HCI commands so.
bool is_port_request(const UsbTransfer& t) {
  return t.transferType == UsbTransferType::Control && t.setup && (t.setup->bmRequestType & 0x7F) == 0x23;
}

// The root hub of a usbmon bus, always at address 1: the wire never
// enumerates it. Other platforms' captures show no root hub as a device.
bool is_root_hub(const PreviewedTransfer& record) {
  return record.usbmonHeader.from_usbmon() && record.transfer.address == 1;
}

}  // namespace

AddressZeroRuns::DescriptorAnswer AddressZeroRuns::descriptor_answer(std::span<const std::uint8_t> bytes) {
  DescriptorAnswer out;
  out.size = static_cast<std::uint8_t>(std::min(bytes.size(), out.bytes.size()));
  std::copy_n(bytes.begin(), out.size, out.bytes.begin());
  return out;
}

std::string AddressZeroRuns::interface_key(std::string_view device, std::uint32_t interface) {
  std::string out(device);
  out += '\0';
  out += static_cast<char>(interface);
  return out;
}

bool AddressZeroRuns::agree(const DescriptorAnswer& a, const DescriptorAnswer& b) {
  const std::size_t both = std::min(a.size, b.size);
  return both != 0 && std::equal(a.bytes.begin(), a.bytes.begin() + both, b.bytes.begin());
}

std::vector<std::size_t> address_zero_positions(ChunkedSpan<PreviewedTransfer> records) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].transfer.address == 0) out.push_back(i);
  }
  return out;
}

void AddressZeroRuns::note(const PreviewedTransfer& record, std::size_t position,
                           std::vector<AddressZeroMove>& moves) {
  const UsbTransfer& t = record.transfer;
  if (!t.address) return;
  const std::uint32_t interface = record.usbmonHeader.interface_id();
  const std::uint32_t run_key = (interface << 16) | static_cast<std::uint16_t>(t.bus.value_or(0));
  if (*t.address != 0) {
    if (!runs_.empty()) {
      // Traffic at the address a SET_ADDRESS asked for: the address took,
      // whether or not its completion was captured.
      const auto run = runs_.find(run_key);
      if (run != runs_.end() && run->second.addressed && run->second.target == t.deviceKey) {
        moves.push_back({std::move(run->second.positions), run->second.target});
        runs_.erase(run);
        listening_.erase(run_key);
        return;
      }
    }
    if (!listening_.empty() && t.transferType == UsbTransferType::Control) {
      const auto listening = listening_.find(run_key);
      if (listening != listening_.end()) {
        Listening& l = listening->second;
        if (!is_completion_record(t)) {
          if (is_device_descriptor_read(t) && !is_root_hub(record)) {
            l.asks[l.next_ask] = {t.urbId, t.deviceKey};
            l.next_ask = static_cast<std::uint8_t>((l.next_ask + 1) % l.asks.size());
          }
        } else {
          for (Ask& ask : l.asks) {
            if (ask.device.empty() || ask.device != t.deviceKey || !(ask.urb.empty() || ask.urb == t.urbId)) continue;
            ask = Ask{};
            note_answer(t, record.payloadPreview.bytes(), run_key, moves);
            break;
          }
        }
      }
    }
    // Consecutive records mostly share a device met already.
    if (t.deviceKey.view() == last_seen_ && interface == last_interface_) return;
    last_seen_.assign(t.deviceKey.view());
    last_interface_ = interface;
    if (!seen_.insert(interface_key(last_seen_, interface)).second) return;
    // A device new on this bus ends a run without SET_ADDRESS before it, and
    // is its device (the host controller gave the address) unless another
    // answers as the run was answered first. A run waiting for its
    // SET_ADDRESS goes on: the new device is another one. A hub first met
    // asking about its ports was there all along; a root hub always was.
    if (is_port_request(t) || is_root_hub(record)) return;
    auto run = runs_.find(run_key);
    if (run == runs_.end() || run->second.addressed) return;
    if (run->second.answer.size == 0) {
      moves.push_back({std::move(run->second.positions), t.deviceKey});
      listening_.erase(run_key);
    } else {
      moves.push_back({run->second.positions, t.deviceKey});
      listening_[run_key].given = GivenRun{std::move(run->second.positions), run->second.answer, t.deviceKey};
    }
    runs_.erase(run);
    return;
  }
  // An enumeration at address 0: the one before it is over, and a run given
  // on its bus stays where it went.
  if (!listening_.empty()) {
    const auto listening = listening_.find(run_key);
    if (listening != listening_.end() && listening->second.given) listening_.erase(listening);
  }
  Run& run = runs_[run_key];
  run.positions.push_back(position);
  if (is_set_address(t) && !is_completion_record(t)) {
    // The address is the device's only once the request succeeds; a later
    // SET_ADDRESS in the same run asks for another one.
    run.target = SharedText(key_with_address(t.deviceKey.view(), t.setup->wValue & 0x7F));
    run.address_urb = t.urbId;
    run.addressed = true;
    return;
  }
  if (t.transferType == UsbTransferType::Control && !run.addressed) {
    if (is_device_descriptor_read(t) && !is_completion_record(t)) {
      run.descriptor_urb = t.urbId;
      run.descriptor_asked = true;
      return;
    }
    if (run.descriptor_asked && is_completion_record(t) &&
        (run.descriptor_urb.empty() || t.urbId == run.descriptor_urb)) {
      run.descriptor_asked = false;
      const DescriptorAnswer answer = descriptor_answer(record.payloadPreview.bytes());
      // A longer read of the same answer tells more; another answer is
      // another device's, enumerating now.
      if (answer.size != 0 && !(agree(answer, run.answer) && answer.size < run.answer.size)) run.answer = answer;
      if (run.answer.size != 0) listening_.try_emplace(run_key);
      return;
    }
  }
  if (!run.addressed || !is_completion_record(t) || t.transferType != UsbTransferType::Control ||
      !(run.address_urb.empty() || t.urbId == run.address_urb) || !t.status) {
    return;
  }
  // The SET_ADDRESS completed. On success the run is the device's at its new
  // address; a failure moved nothing, and what was said stays at address 0.
  if (*t.status == 0) moves.push_back({std::move(run.positions), run.target});
  runs_.erase(run_key);
  listening_.erase(run_key);
}

void AddressZeroRuns::note_answer(const UsbTransfer& t, std::span<const std::uint8_t> bytes, std::uint32_t run_key,
                                  std::vector<AddressZeroMove>& moves) {
  const DescriptorAnswer answer = descriptor_answer(bytes);
  if (answer.size == 0) return;
  const auto run = runs_.find(run_key);
  if (run != runs_.end() && !run->second.addressed && agree(run->second.answer, answer)) {
    // Back at the address it held before a reset.
    moves.push_back({std::move(run->second.positions), t.deviceKey});
    runs_.erase(run);
    listening_.erase(run_key);
    return;
  }
  const auto listening = listening_.find(run_key);
  if (listening == listening_.end() || !listening->second.given) return;
  GivenRun& given = *listening->second.given;
  if (!agree(given.answer, answer)) return;
  if (given.device != t.deviceKey) moves.push_back({std::move(given.positions), t.deviceKey});
  listening_.erase(listening);
}

namespace {

template <class Records, class Events>
AddressZeroOutcome apply_moves(std::span<const AddressZeroMove> moves, Records& records,
                               std::span<UsbDescriptorNode> descriptors, Events& events) {
  AddressZeroOutcome out;
  std::unordered_set<std::string> moved_from;
  // A record a later move gives to another device was moved from where it
  // was before the first.
  std::unordered_set<std::size_t> moved;
  for (const AddressZeroMove& move : moves) {
    for (std::size_t p : move.positions) {
      if (p >= records.size()) continue;
      // Read before writing: a record of a shared chunk is copied only when it changes.
      if (std::as_const(records)[p].transfer.deviceKey == move.target) continue;
      UsbTransfer& t = records[p].transfer;
      if (moved.insert(p).second) {
        if (moved_from.insert(t.deviceKey.str()).second) out.moved_from.push_back(t.deviceKey.str());
        out.moved.push_back(p);
      }
      t.deviceKey = move.target;
      const auto [first_event, last_event] = packet_entry_positions(
          ChunkedSpan<DecodedEvent>(events), t.id, [](const DecodedEvent& e) -> const CompactId& { return e.packetId; });
      for (std::size_t e = first_event; e < last_event; ++e) {
        if (std::as_const(events)[e].deviceKey != move.target) events[e].deviceKey = move.target;
      }
      static const std::string kNone;
      for (UsbDescriptorNode& node : packet_entries(descriptors, t.id, [](const UsbDescriptorNode& n) -> const std::string& {
             return n.packetId ? *n.packetId : kNone;
           })) {
        // The whole tree is the device's.
        std::vector<UsbDescriptorNode*> stack{&node};
        while (!stack.empty()) {
          UsbDescriptorNode* n = stack.back();
          stack.pop_back();
          n->deviceKey = move.target.str();
          for (UsbDescriptorNode& child : n->children) stack.push_back(&child);
        }
      }
    }
  }
  return out;
}

}  // namespace

AddressZeroOutcome apply_address_zero_moves(std::span<const AddressZeroMove> moves,
                                            std::span<PreviewedTransfer> records,
                                            std::span<UsbDescriptorNode> descriptors,
                                            std::span<DecodedEvent> events) {
  return apply_moves(moves, records, descriptors, events);
}

AddressZeroOutcome apply_address_zero_moves(std::span<const AddressZeroMove> moves,
                                            ChunkedList<PreviewedTransfer>& records,
                                            std::span<UsbDescriptorNode> descriptors,
                                            ChunkedList<DecodedEvent>& events) {
  return apply_moves(moves, records, descriptors, events);
}

std::vector<std::string> attribute_address_zero(std::vector<PreviewedTransfer>& records,
                                                std::span<const std::size_t> zero_positions,
                                                std::vector<UsbDescriptorNode>& descriptors,
                                                ChunkedList<DecodedEvent>& events) {
  if (zero_positions.empty()) return {};
  AddressZeroRuns runs;
  std::vector<AddressZeroMove> moves;
  for (std::size_t i = 0; i < records.size(); ++i) runs.note(records[i], i, moves);
  return apply_moves(moves, records, std::span(descriptors), events).moved_from;
}

std::uint64_t packet_number(std::string_view packet_id) {
  const std::size_t dash = packet_id.rfind('-');
  std::uint64_t number = 0;
  if (dash == std::string_view::npos) return 0;
  std::from_chars(packet_id.data() + dash + 1, packet_id.data() + packet_id.size(), number);
  return number;
}

std::optional<std::size_t> probe_record_position(ChunkedSpan<PreviewedTransfer> records,
                                                  std::string_view packet_id) {
  // Ids number the records in ascending order, with gaps.
  const std::uint64_t number = packet_number(packet_id);
  const auto first = std::partition_point(records.begin(), records.end(), [&](const PreviewedTransfer& r) {
    return packet_number(r.transfer.id) < number;
  });
  if (first == records.end() || !(first->transfer.id == packet_id)) return std::nullopt;
  return static_cast<std::size_t>(first - records.begin());
}

std::optional<std::size_t> find_record_position(ChunkedSpan<PreviewedTransfer> records,
                                                 std::string_view packet_id) {
  if (const std::optional<std::size_t> found = probe_record_position(records, packet_id)) return found;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].transfer.id == packet_id) return i;
  }
  return std::nullopt;
}

}  // namespace quillon
