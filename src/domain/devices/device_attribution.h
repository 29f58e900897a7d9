#pragma once
// Which device the traffic of an enumeration belongs to. A device answers at
// address 0 until it is given its address, by a SET_ADDRESS(n) on the wire
// or, under xHCI, by the host controller itself (the device then simply shows
// up at a new address on the same bus, or back at the address it held before
// a reset). What was said at address 0 belongs to the device addressed next
// on that bus. Pure functions over a session's lists; run on whichever thread
// builds the session.
#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/previewed_transfer.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/text/compact_id.h"

namespace quillon {

// The positions of the records sent to address 0, in order.
std::vector<std::size_t> address_zero_positions(ChunkedSpan<PreviewedTransfer> records);

// Records at address 0 that belong to the device with key `target`.
struct AddressZeroMove {
  std::vector<std::size_t> positions;
  SharedText target;
};

// Follows the enumerations at address 0 record by record, in capture order,
// so that an import and a live capture settle them alike: a run of records at
// address 0 on a bus belongs to the address its SET_ADDRESS names once that
// request completes with status 0 or traffic is seen at that address (a later
// SET_ADDRESS in the same run names another). A run without SET_ADDRESS
// belongs to the device that next answers a device descriptor read on that
// bus as the run's read at address 0 was answered, be its address new to the
// bus or one it held before a reset (the host controller gave the address
// either way); until one does, and for good when none does before the next
// enumeration begins on that bus, it belongs to the first device that shows
// up on that bus after it. A failed SET_ADDRESS ends its run where it was: its
// records keep address 0. A hub takes a run as any device does, except as
// first met through requests to its ports (it was there all along); a root
// hub never does. Each capture interface's records are followed apart: a
// file recording one bus on two interfaces holds every enumeration twice.
class AddressZeroRuns {
 public:
  // Notes the record at `position`; appends to `moves` the records whose
  // device became known with it. A later move may give records moved before
  // to another device.
  void note(const PreviewedTransfer& record, std::size_t position, std::vector<AddressZeroMove>& moves);

 private:
  // The first bytes of a device descriptor, as a device answered a read of it.
  struct DescriptorAnswer {
    std::array<std::uint8_t, 18> bytes{};
    std::uint8_t size = 0;
  };
  struct Run {
    std::vector<std::size_t> positions;
    SharedText target;         // the address a SET_ADDRESS asks for, as a device key
    CompactUrbId address_urb;  // that SET_ADDRESS, whose completion settles the run
    bool addressed = false;
    CompactUrbId descriptor_urb;  // the device descriptor read at address 0 awaiting its answer
    bool descriptor_asked = false;
    DescriptorAnswer answer;      // what that read was answered
  };
  // A run given to the device that showed up after it, which has not yet
  // answered as the run was answered.
  struct GivenRun {
    std::vector<std::size_t> positions;
    DescriptorAnswer answer;
    SharedText device;
  };
  // A device descriptor read at an address of its own, awaiting its answer.
  struct Ask {
    CompactUrbId urb;
    SharedText device;
  };
  // A bus whose run (open or given) waits for a device to answer alike: the
  // reads it watches, the latest few.
  struct Listening {
    std::optional<GivenRun> given;
    std::array<Ask, 4> asks;
    std::uint8_t next_ask = 0;
  };
  static DescriptorAnswer descriptor_answer(std::span<const std::uint8_t> bytes);
  // Whether both hold the same bytes where both hold any.
  static bool agree(const DescriptorAnswer& a, const DescriptorAnswer& b);
  // The key of a device as met on a capture interface.
  static std::string interface_key(std::string_view device, std::uint32_t interface);
  void note_answer(const UsbTransfer& t, std::span<const std::uint8_t> bytes, std::uint32_t run_key,
                   std::vector<AddressZeroMove>& moves);

  std::map<std::uint32_t, Run> runs_;     // by capture interface (high half) and bus
  std::map<std::uint32_t, Listening> listening_;  // the same keys
  std::unordered_set<std::string> seen_;  // keys met at an address of their own, with their interface
  std::string last_seen_;
  std::uint32_t last_interface_ = 0;
};

// What moving records to the devices they belong to changed.
struct AddressZeroOutcome {
  // The keys records were moved from; a record that moves twice, where it
  // was before the first move.
  std::vector<std::string> moved_from;
  std::vector<std::size_t> moved;  // the positions of the records moved, in move order, each once
};

// Gives the listed records their device: each record's key, and the keys of
// its decoded events and descriptors (whole trees). `descriptors` and
// `events` are in capture order of the records they came from (their packet
// ids number them in ascending order).
AddressZeroOutcome apply_address_zero_moves(std::span<const AddressZeroMove> moves,
                                            std::span<PreviewedTransfer> records,
                                            std::span<UsbDescriptorNode> descriptors,
                                            std::span<DecodedEvent> events);
AddressZeroOutcome apply_address_zero_moves(std::span<const AddressZeroMove> moves,
                                            ChunkedList<PreviewedTransfer>& records,
                                            std::span<UsbDescriptorNode> descriptors,
                                            ChunkedList<DecodedEvent>& events);

// Gives each record at address 0 (listed in `zero_positions`, ascending) the
// device key of the device addressed next on its bus (see AddressZeroRuns).
// Records with no such device keep their key. The descriptors and decoded
// events of those records follow. Returns the keys records were moved from.
std::vector<std::string> attribute_address_zero(std::vector<PreviewedTransfer>& records,
                                                std::span<const std::size_t> zero_positions,
                                                std::vector<UsbDescriptorNode>& descriptors,
                                                ChunkedList<DecodedEvent>& events);

// The number at the end of a packet id ("packet-42": 42); 0 when there is none.
std::uint64_t packet_number(std::string_view packet_id);
// (A template, so that a std::string still picks the overload above.)
template <std::same_as<CompactId> Id>
std::uint64_t packet_number(const Id& packet_id) {
  if (const auto number = packet_id.number_of(IdPrefix::Packet)) return *number;
  return packet_number(IdText(packet_id).view());
}

// The positions [first, last) of the entries with this packet id in a list
// ordered by packet number (a std::span, a std::vector or a ChunkedSpan).
template <class List, class Key, class Id>
std::pair<std::size_t, std::size_t> packet_entry_positions(const List& list, const Key& packet_id, Id id_of) {
  using T = std::remove_cvref_t<decltype(list[0])>;
  const std::uint64_t number = packet_number(packet_id);
  auto first = std::partition_point(list.begin(), list.end(),
                                    [&](const T& item) { return packet_number(id_of(item)) < number; });
  auto last = first;
  while (last != list.end() && packet_number(id_of(*last)) == number) ++last;
  // Ids of another form may share the number: keep only this one's.
  while (first != last && !(id_of(*first) == packet_id)) ++first;
  while (last != first && !(id_of(*(last - 1)) == packet_id)) --last;
  return {static_cast<std::size_t>(first - list.begin()), static_cast<std::size_t>(last - list.begin())};
}

// The entries of `list` (in ascending order of their packet ids' numbers)
// that belong to `packet_id`.
template <class T, class Key, class Id>
std::span<T> packet_entries(std::span<T> list, const Key& packet_id, Id id_of) {
  const auto [first, last] = packet_entry_positions(list, packet_id, id_of);
  return list.subspan(first, last - first);
}

// The record whose id is `packet_id`, by the number at the end of the id
// (records are in ascending order of it), else by a search.
std::optional<std::size_t> find_record_position(ChunkedSpan<PreviewedTransfer> records,
                                                 std::string_view packet_id);
// The record whose id is `packet_id` where a search by the number at the end
// of the id finds it, in steps that follow the logarithm of the records
// whatever form the ids take; nothing when it does not (the ids may not run
// in order of their numbers, or share one).
std::optional<std::size_t> probe_record_position(ChunkedSpan<PreviewedTransfer> records,
                                                  std::string_view packet_id);

}  // namespace quillon
