#include "domain/session/live_device_rules.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <span>
#include <utility>

#include "domain/devices/device_attribution.h"
#include "domain/payload_lookups.h"
#include "domain/session/session_model.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/summary.h"
#include "usb-core/decoder/transfer_payload.h"

namespace quillon {
namespace {

// Rows are opened in capture order, so their opening packets are in order too.
std::optional<std::size_t> row_opened_by(ChunkedSpan<TransactionRow> rows, const CompactId& packet_id) {
  const auto [first, last] = packet_entry_positions(rows, packet_id, opening_packet);
  if (first == last) return std::nullopt;
  return first;
}

// Before the record at position `next`: a gap where the kernel dropped
// events ends every phase the decoder carries.
void pass_drop_points(LiveDeviceRules& rules, const std::vector<std::uint64_t>& drops, std::uint64_t next) {
  if (pass_kernel_drops(drops, rules.drop_points_passed, next)) rules.decoder.forget_phases();
}

// Whether `now` only adds requests to those `before` knew, and the settings
// they put in use: they count only for the records after them.
bool only_adds_requests(const EndpointClasses::AcceptedRequests* before, const EndpointClasses::AcceptedRequests& now) {
  if (before == nullptr) return true;
  const auto starts = [](const auto& list, const auto& prefix) {
    return prefix.size() <= list.size() && std::equal(prefix.begin(), prefix.end(), list.begin());
  };
  return starts(now.accepted, before->accepted) && starts(now.in_use, before->in_use) &&
         starts(now.settings, before->settings);
}

// Puts `mine`'s entry for `key` in place of `had`'s. True when records
// already taken in may read otherwise: `reads_alike` tells, of the entry
// they were read with (null: none) and the new one.
template <class Map, class ReadsAlike>
bool replace_entry(Map& had, Map& mine, const std::string& key, ReadsAlike reads_alike) {
  const auto now = mine.find(key);
  const auto before = had.find(key);
  if (now == mine.end()) {
    if (before == had.end()) return false;
    had.erase(before);
    return true;
  }
  const bool alike = reads_alike(before == had.end() ? nullptr : &before->second, now->second);
  had.insert_or_assign(key, std::move(now->second));
  return !alike;
}

// What the descriptors and requests of one device say of its endpoints, put
// in place of what was known. True when that changed for records already
// taken in: a request the device accepted changes only what comes after it.
bool refresh_device_classes(LiveDeviceRules& rules, std::span<const UsbDescriptorNode> descriptors,
                            const std::string& key) {
  EndpointClasses mine;
  if (rules.hints.hub_devices.count(key)) mine.hubs.insert(key);
  const UsbDescriptorNode* configuration = nullptr;
  for (std::size_t d : rules.class_descriptors) {
    if (d >= descriptors.size() || descriptors[d].deviceKey != key) continue;
    note_endpoint_classes(mine, descriptors[d]);
    if (lists_interfaces(descriptors[d])) configuration = &descriptors[d];
  }
  note_accepted_requests(mine, rules.hints, key, configuration);
  attach_hid_reports(mine, rules.hints, key);
  EndpointClasses& classes = rules.classes;
  const auto same = [](const auto* before, const auto& now) { return before != nullptr && *before == now; };
  bool changed = replace_entry(classes.owners, mine.owners, key, same);
  changed = replace_entry(classes.hid, mine.hid, key, same) || changed;
  changed = replace_entry(classes.requests, mine.requests, key, only_adds_requests) || changed;
  const bool hub = mine.hubs.count(key) != 0;
  if (hub != (classes.hubs.count(key) != 0)) {
    if (hub) {
      classes.hubs.insert(key);
    } else {
      classes.hubs.erase(key);
    }
    changed = true;
  }
  return changed;
}

// A record moved to another device takes its place in that device's list.
void reindex_record(LiveDeviceRules& rules, std::uint32_t position, const std::string& key) {
  for (auto& [device, positions] : rules.device_records) {
    auto it = std::lower_bound(positions.begin(), positions.end(), position);
    if (it != positions.end() && *it == position) {
      if (device == key) return;
      positions.erase(it);
      break;
    }
  }
  std::vector<std::uint32_t>& list = rules.device_records[key];
  list.insert(std::lower_bound(list.begin(), list.end(), position), position);
}

}  // namespace

const CompactId& opening_packet(const TransactionRow& row) {
  if (row.submitPacketId) return *row.submitPacketId;
  if (row.completePacketId) return *row.completePacketId;
  return row.primaryPacketId;
}

void name_class_events(std::span<DecodedEvent> events, std::string_view packet_id) {
  std::size_t made = 0;
  for (DecodedEvent& event : events) {
    if (!event.id.empty()) continue;
    std::string id = "ev-";
    id += packet_id;
    if (made > 0) id += "-" + std::to_string(made);
    event.id = id;
    ++made;
  }
}

LiveRulesChanges apply_live_device_rules(SessionModel& model, std::size_t first_record, std::size_t first_descriptor,
                                         std::size_t first_event) {
  LiveDeviceRules& rules = model.device_rules;
  const ChunkedList<PreviewedTransfer>& records = model.records;  // changed only through model.records
  // Changed through edit() only where they change: shared with a save until then.
  const SharedVector<UsbDescriptorNode>& descriptors = model.snapshot.descriptors;
  // Changed only where they change, so chunks shared with a save stay shared.
  ChunkedList<DecodedEvent>& events = model.snapshot.decodedEvents;
  const ChunkedList<DecodedEvent>& read_events = events;
  std::vector<DecodedEvent> straddling;
  const auto events_of = [&](std::size_t first, std::size_t count) {
    return in_one_piece(read_events.subspan(first, count), straddling);
  };
  LiveRulesChanges changes;

  // What the batch tells as it came, before any record moves (as an import
  // notes it while reading): the devices sent port requests are hubs, and
  // the settings and protocols the devices accepted on their interfaces.
  std::set<std::string, std::less<>> touched;
  for (std::size_t p = first_record; p < records.size(); ++p) {
    const UsbTransfer& t = records[p].transfer;
    if (t.transferType == UsbTransferType::Control) {
      const PayloadBytes* bytes = payload_of(model.payloads, t);
      const ByteView payload = bytes != nullptr ? ByteView(bytes->data(), bytes->size()) : ByteView();
      if (rules.hints.note_report_descriptor(t, payload)) touched.insert(t.deviceKey.str());
    }
    if (rules.hints.note(t, records[p].usbmonHeader.interface_id(), p)) touched.insert(t.deviceKey.str());
  }
  for (std::size_t e = first_event; e < read_events.size() && !rules.mass_storage; ++e) {
    rules.mass_storage = read_events[e].decoder == "mass-storage";
  }

  // Records at address 0 whose device became known, earlier ones among them.
  std::vector<AddressZeroMove> moves;
  for (std::size_t p = first_record; p < records.size(); ++p) rules.address_zero.note(records[p], p, moves);
  std::set<std::string, std::less<>> changed;
  if (!moves.empty()) {
    const AddressZeroOutcome moved = apply_address_zero_moves(moves, model.records, model.snapshot.descriptors.edit(), events);
    changes.moved = !moved.moved.empty();
    touched.insert(moved.moved_from.begin(), moved.moved_from.end());
    for (const AddressZeroMove& move : moves) touched.insert(move.target.str());
    for (std::size_t p : moved.moved) {
      if (p >= first_record) continue;
      const UsbTransfer& t = records[p].transfer;
      changes.records.push_back(p);
      if (const auto row = row_opened_by(model.rows, t.id)) {
        model.rows[*row].deviceKey = t.deviceKey;
        changes.rows.push_back(*row);
      }
      if (t.transferType != UsbTransferType::Control) {
        reindex_record(rules, static_cast<std::uint32_t>(p), t.deviceKey.str());
        changed.insert(t.deviceKey.str());
      }
    }
  }

  // A configuration read is in the unit of its device's speed. Records moved
  // off address 0 take their descriptors with them: walked again then.
  if (changes.moved) rules.configuration_speeds = ConfigurationSpeeds{};
  settle_configuration_power(model.snapshot.descriptors, model.payloads, rules.configuration_speeds,
                             changes.moved ? 0 : first_descriptor);

  // The classes of the devices the batch told anything of.
  for (std::size_t d = first_descriptor; d < descriptors.size(); ++d) {
    if (!tells_endpoint_classes(descriptors[d])) continue;
    rules.class_descriptors.push_back(d);
    touched.insert(descriptors[d].deviceKey);
  }
  for (const std::string& key : touched) {
    if (refresh_device_classes(rules, descriptors, key)) changed.insert(key);
  }
  rules.decoder.classes_changed();
  // The endpoints CSWs came on count for the whole batch, as for a whole import.
  for (std::size_t p = first_record, e = first_event; p < records.size(); ++p) {
    const UsbTransfer& t = records[p].transfer;
    const std::size_t first = e;
    while (e < read_events.size() && read_events[e].packetId == t.id) ++e;
    if (rules.decoder.note_status_endpoint(t, events_of(first, e - first))) {
      changed.insert(t.deviceKey.str());
    }
  }

  // The batch's own records. Until anything is known of an endpoint, the
  // decoders' events stand as they are; those of a device whose classes
  // changed are decoded again with its earlier ones, once the batch is paired.
  const bool as_decoded = rules.classes.empty() && !rules.mass_storage;
  std::vector<DecodedEvent> decoded;
  if (!as_decoded) decoded.reserve(read_events.size() - first_event);
  std::size_t e = first_event;
  std::vector<std::uint32_t>* listed = nullptr;
  std::string listed_key;
  const std::vector<std::uint64_t>& drops = model.kernel_drop_points;
  for (std::size_t p = first_record; p < records.size(); ++p) {
    const UsbTransfer& t = records[p].transfer;
    pass_drop_points(rules, drops, p);
    const std::size_t first = e;
    while (e < read_events.size() && read_events[e].packetId == t.id) ++e;
    const bool control = t.transferType == UsbTransferType::Control;
    if (!as_decoded && (control || changed.count(t.deviceKey.view()) != 0)) {
      for (std::size_t i = first; i < e; ++i) decoded.push_back(std::move(events.edit(i)));
    } else if (!as_decoded) {
      const std::size_t made = decoded.size();
      rules.decoder.decode(t, records[p].usbmonHeader.interface_id(), p, events_of(first, e - first), model.payloads,
                           rules.classes, rules.mass_storage, decoded);
      name_class_events(std::span(decoded).subspan(made), IdText(t.id));
    }
    if (control) continue;
    if (listed == nullptr || t.deviceKey.view() != listed_key) {
      listed_key.assign(t.deviceKey.view());
      listed = &rules.device_records[listed_key];
    }
    listed->push_back(static_cast<std::uint32_t>(p));
  }
  pass_drop_points(rules, drops, std::numeric_limits<std::uint64_t>::max());  // gaps after the batch's last record
  std::size_t kept = first_event;
  if (!as_decoded) {
    for (std::size_t i = e; i < read_events.size(); ++i) decoded.push_back(std::move(events.edit(i)));
    events.resize(first_event);
    kept = events.size();
    for (DecodedEvent& event : decoded) events.push_back(std::move(event));
  }

  changes.first_event = kept;
  changes.as_decoded = as_decoded;
  for (const std::string& key : changed) {
    if (rules.device_records.count(key) != 0) changes.redecode.push_back(key);
  }
  return changes;
}

void badge_live_rows(SessionModel& model, const PairingOutcome& outcome) {
  const EndpointClasses& classes = model.device_rules.classes;
  if (classes.empty()) return;
  for (std::size_t i = outcome.firstNewRow; i < model.rows.size(); ++i) badge_row_by_endpoint_class(model.rows[i], classes);
  for (const ChangedRow& change : outcome.changedRows) {
    if (change.position < model.rows.size()) badge_row_by_endpoint_class(model.rows[change.position], classes);
  }
}

}  // namespace quillon
