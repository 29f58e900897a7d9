#include "domain/verdict/session_verdicts.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "domain/transaction/pairing.h"
#include "domain/transaction/status_explanation.h"
#include "domain/verdict/hub_ports.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/stats/failed_transfer.h"

namespace quillon {
namespace {

// The device list by key, built once: a file may name a device on every record.
class DevicesByKey {
 public:
  explicit DevicesByKey(std::span<const UsbDeviceSummary> devices) {
    by_key_.reserve(devices.size());
    for (const UsbDeviceSummary& d : devices) by_key_.try_emplace(std::string_view(d.key), &d);
  }
  const UsbDeviceSummary* find(std::string_view key) const {
    const auto found = by_key_.find(key);
    return found == by_key_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, const UsbDeviceSummary*> by_key_;
};

// A device as one capture interface recorded it.
struct DeviceOnInterface {
  std::string_view key;
  std::uint8_t interface = 0;

  bool operator==(const DeviceOnInterface&) const = default;
};
struct DeviceOnInterfaceHash {
  std::size_t operator()(const DeviceOnInterface& d) const noexcept {
    return std::hash<std::string_view>{}(d.key) ^ (static_cast<std::size_t>(d.interface) * 0x9E3779B97F4A7C15ull);
  }
};

bool contains(const std::vector<std::string>& sorted, std::string_view id) {
  return std::binary_search(sorted.begin(), sorted.end(), id, std::less<>{});
}

// The row each failed completion gave its failing status, by packet id.
template <class Rows>
std::unordered_map<std::string, std::size_t> rows_by_failing_packet(const Rows& rows) {
  std::unordered_map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRow& row = rows[i];
    if (row.status && *row.status < 0) out.emplace(failing_packet(row), i);
  }
  return out;
}

bool accused_before(const AccusedCompletion& a, const AccusedCompletion& b) { return a.packet < b.packet; }

const AccusedCompletion* find_accused(const std::vector<AccusedCompletion>& sorted, std::string_view id) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                                   [](const AccusedCompletion& a, std::string_view b) { return a.packet < b; });
  return it != sorted.end() && it->packet == id ? &*it : nullptr;
}

// Whether a row's status alone makes it an error, as pairing judged it.
bool status_alone_is_error(const TransactionRow& row) {
  return row.status && *row.status < 0 && !is_routine_failure_status(*row.status);
}

// Gives each copy of a failed completion the verdict of its twin: the twin
// found the request the copy completes, so its verdict is the one with the
// most context. Both lists are kept sorted.
template <class Rows>
void align_copies(ChunkedSpan<PreviewedTransfer> records, Rows& rows, SettledVerdicts& settled) {
  const std::vector<CompletionCopy> copies = find_completion_copies(records);
  if (copies.empty()) return;
  const Rows& view = rows;
  const std::unordered_map<std::string, std::size_t> row_of = rows_by_failing_packet(view);
  bool changed = false;
  for (const CompletionCopy& c : copies) {
    const auto copy = row_of.find(c.copy);
    const auto twin = row_of.find(c.twin);
    if (copy == row_of.end() || twin == row_of.end()) continue;
    const bool error = completion_is_error(view[twin->second]);
    if (completion_is_error(view[copy->second]) == error) continue;
    set_completion_error(rows[copy->second], error);
    std::erase(settled.excused, c.copy);
    std::erase_if(settled.accused, [&](const AccusedCompletion& a) { return a.packet == c.copy; });
    if (error != status_alone_is_error(view[copy->second])) {
      if (error) {
        const AccusedCompletion* of_twin = find_accused(settled.accused, c.twin);
        settled.accused.push_back(AccusedCompletion{c.copy, of_twin != nullptr ? of_twin->waitedUs : 0});
      } else {
        settled.excused.push_back(c.copy);
      }
    }
    changed = true;
  }
  if (!changed) return;
  std::sort(settled.excused.begin(), settled.excused.end());
  std::sort(settled.accused.begin(), settled.accused.end(), accused_before);
}

bool is_bulk_stall(const TransactionRow& row) {
  return row.transferType == UsbTransferType::Bulk && row.status && is_stall_status(*row.status);
}

template <class Rows>
std::vector<std::string> rows_unplugged(ChunkedSpan<PreviewedTransfer> records, const Rows& rows,
                                        const std::vector<std::size_t>& candidates) {
  for (std::size_t i : candidates) {
    if (completion_is_error(rows[i]) && is_no_answer_status(*rows[i].status)) return unplug_completions(records);
  }
  return {};
}

template <class Rows>
SettledVerdicts settle(ChunkedSpan<PreviewedTransfer> records, std::span<const UsbDeviceSummary> devices, Rows& rows) {
  // Read through a const view: writing through the list would copy chunks a
  // save may share.
  const Rows& view = rows;
  std::vector<std::size_t> candidates;
  std::vector<std::size_t> stalls;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const TransactionRow& row = view[i];
    if (!row_needs_context(row)) continue;
    candidates.push_back(i);
    if (is_bulk_stall(row)) stalls.push_back(i);
  }
  SettledVerdicts settled;
  // Without a failure that needs context, every verdict is the status's,
  // and a copy's status is its twin's.
  if (candidates.empty()) return settled;
  const std::vector<std::string> unplugged = rows_unplugged(records, view, candidates);
  const std::vector<CommandOutcome> outcomes =
      stalls.empty() ? std::vector<CommandOutcome>{} : judge_command_stalls(ChunkedSpan<TransactionRow>(view), 0, stalls);
  const DevicesByKey by_key(devices);
  std::size_t next_stall = 0;
  for (std::size_t i : candidates) {
    const TransactionRow& row = view[i];
    bool passed = false;
    if (next_stall < stalls.size() && stalls[next_stall] == i) passed = outcomes[next_stall++] == CommandOutcome::Passed;
    std::string packet = failing_packet(row);
    const bool gone = is_no_answer_status(*row.status) && contains(unplugged, packet);
    const bool fault = is_fault(row_verdict(row, by_key.find(row.deviceKey.view()), gone, passed));
    if (fault == completion_is_error(row)) continue;
    set_completion_error(rows[i], fault);
    if (fault) {
      settled.accused.push_back(AccusedCompletion{std::move(packet), row.durationUs.value_or(0)});
    } else {
      settled.excused.push_back(std::move(packet));
    }
  }
  std::sort(settled.excused.begin(), settled.excused.end());
  std::sort(settled.accused.begin(), settled.accused.end(), accused_before);
  align_copies(records, rows, settled);
  return settled;
}

template <class Records>
void mark(Records& records, const SettledVerdicts& settled) {
  if (settled.empty()) return;
  // Read through a const view: only the records marked are written, so a
  // list whose chunks a save shares copies no more than theirs.
  const Records& view = records;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const UsbTransfer& t = view[i].transfer;
    if (!t.status || *t.status >= 0 || !is_completion_record(t)) continue;
    CompactId::Buffer buffer;
    const std::string_view id = t.id.view(buffer);
    // A list's chunk is copied first when a save shares it.
    if (contains(settled.excused, id)) {
      records[i].failureExcused = true;
    } else if (find_accused(settled.accused, id) != nullptr) {
      records[i].failureAccused = true;
    }
  }
}

// What the hubs of a capture say of its devices leaving: where a port a
// device was enumerated on reads not connected or its connection changed,
// and the no-answer failures the device had after that, before it was
// enumerated again; and where a device enumerated again had never left.
struct PortDepartures {
  struct Departure {
    std::size_t position = 0;  // the record of the hub's answer
    DeviceOnInterface device;
  };
  std::vector<Departure> departures;   // in record order
  std::vector<std::size_t> afterward;  // positions, ascending
  // The device descriptor answers of devices that failed and were enumerated
  // again while their port read connected throughout, with no connection
  // change: reset by their driver, they never left. Positions, ascending.
  std::vector<std::size_t> stayed;
};

// Whether a completion is a device leaving as its URBs end: no answer, or
// its pipes shut.
bool ends_as_leaving(const UsbTransfer& t) {
  return t.status && (is_no_answer_status(*t.status) || is_shutdown_status(*t.status));
}

// Follows the capture forwards through the hubs' ports (HubPortWatch): a
// port's status read with no connection, or with its connection changed, is
// its device leaving, and the devices on that device's own ports leave with
// it. A port the capture placed no device on reading not connected for the
// first time is the leaving of the devices placed on no port whose URBs end
// as a device leaving right around it, where `records` are the whole capture
// (a part of it does not tell which ports had a device before). A device
// that answers after its port read so had not left: that reading is no
// departure. Only requests cost more than a few comparisons.
PortDepartures find_port_departures(ChunkedSpan<PreviewedTransfer> records, bool whole) {
  PortDepartures out;
  using PortIndex = HubPortWatch::PortIndex;
  HubPortWatch watch;
  std::unordered_map<PortIndex, DeviceOnInterface> device_on;
  std::unordered_map<DeviceOnInterface, PortIndex, DeviceOnInterfaceHash> port_of;
  // The ports of each hub a device was enumerated on (some may be empty
  // again by now).
  std::map<std::pair<std::string, std::uint8_t>, std::vector<PortIndex>> ports_of_hub;
  // Devices whose port read empty: the departure, and whether it holds.
  std::unordered_map<DeviceOnInterface, std::size_t, DeviceOnInterfaceHash> departed;
  std::vector<bool> void_departure;
  std::vector<std::pair<std::size_t, std::size_t>> afterward;  // position, departure
  // Devices failing to answer: since when (microseconds), until they answer.
  std::unordered_map<DeviceOnInterface, std::int64_t, DeviceOnInterfaceHash> failing_since;
  // For the ports no device was placed on, by bus as each capture interface
  // recorded it: the devices whose last completion ended as a device
  // leaving, with its time; the first empty readings of such ports in the
  // last second, in order; and where each device's last completion was.
  // Each is looked at once a record, so the pass stays linear however many
  // ports read empty at once.
  struct EmptyReading {
    std::size_t position = 0;
    std::int64_t time = 0;
    std::string_view hub;
  };
  std::unordered_map<DeviceOnInterface, std::unordered_map<std::string_view, std::int64_t>, DeviceOnInterfaceHash>
      leaving_on_bus;
  std::unordered_map<DeviceOnInterface, std::deque<EmptyReading>, DeviceOnInterfaceHash> empty_readings;
  std::unordered_map<DeviceOnInterface, std::size_t, DeviceOnInterfaceHash> last_completion;
  if (records.empty()) return out;

  const auto leave_device = [&](const DeviceOnInterface& first, std::size_t position) {
    std::vector<DeviceOnInterface> leaving{first};
    while (!leaving.empty()) {
      const DeviceOnInterface device = leaving.back();
      leaving.pop_back();
      if (const auto was = port_of.find(device); was != port_of.end()) {
        device_on.erase(was->second);
        port_of.erase(was);
      }
      departed[device] = out.departures.size();
      out.departures.push_back({position, device});
      void_departure.push_back(false);
      // A hub that left takes the devices on its ports with it.
      if (const auto ports = ports_of_hub.find({std::string(device.key), device.interface}); ports != ports_of_hub.end()) {
        for (PortIndex p : ports->second) {
          if (const auto on = device_on.find(p); on != device_on.end()) leaving.push_back(on->second);
        }
        ports_of_hub.erase(ports);
      }
    }
  };

  for (std::size_t i = 0; i < records.size(); ++i) {
    const PreviewedTransfer& record = records[i];
    const UsbTransfer& t = record.transfer;
    const std::uint8_t on = static_cast<std::uint8_t>(record.usbmonHeader.interface_id());
    const std::string_view key = t.deviceKey.view();
    const DeviceOnInterface device{key, on};
    if (whole && is_completion_record(t) && t.transferType != UsbTransferType::Unknown && !key_at_address_zero(key)) {
      // A device placed on no port whose first completion within a second
      // after such a reading on its bus ends as a device leaving left there.
      const DeviceOnInterface bus{key_bus(key), on};
      const bool leaving = ends_as_leaving(t);
      const std::optional<std::int64_t> time = timestamp_micros(t.timestamp);
      if (!empty_readings.empty() && time) {
        if (const auto found = empty_readings.find(bus); found != empty_readings.end()) {
          std::deque<EmptyReading>& readings = found->second;
          while (!readings.empty() && *time - readings.front().time > kUnplugWindowUs) readings.pop_front();
          if (leaving && !readings.empty() && !watch.port_of(key, on) && departed.count(device) == 0) {
            // Any reading since its last completion will do: nothing of the
            // device lies between them. The latest, or else the earliest,
            // that another hub made (a hub is not on its own port).
            const auto last = last_completion.find(device);
            const auto since = [&](const EmptyReading& r) {
              return (last == last_completion.end() || last->second < r.position) && r.hub != key;
            };
            const auto earliest = std::partition_point(readings.begin(), readings.end(), [&](const EmptyReading& r) {
              return last != last_completion.end() && r.position <= last->second;
            });
            if (since(readings.back())) {
              leave_device(device, readings.back().position);
            } else if (earliest != readings.end() && since(*earliest)) {
              leave_device(device, earliest->position);
            }
          }
        }
      }
      if (leaving && time) {
        leaving_on_bus[bus].insert_or_assign(key, *time);
      } else if (!leaving_on_bus.empty()) {
        if (const auto on_bus = leaving_on_bus.find(bus); on_bus != leaving_on_bus.end()) on_bus->second.erase(key);
      }
      last_completion.insert_or_assign(device, i);
    }
    if (!departed.empty() && is_completion_record(t)) {
      if (const auto gone = departed.find(device); gone != departed.end()) {
        if (t.status && is_no_answer_status(*t.status)) {
          afterward.emplace_back(i, gone->second);
        } else if (completion_shows_device_present(t)) {
          void_departure[gone->second] = true;
          departed.erase(gone);
        }
      }
    }
    if (is_completion_record(t) && t.transferType != UsbTransferType::Unknown) {
      if (t.status && is_no_answer_status(*t.status)) {
        if (const std::optional<std::int64_t> time = timestamp_micros(t.timestamp)) {
          failing_since.try_emplace(device, *time);
        }
      } else if (!failing_since.empty() && completion_shows_device_present(t)) {
        if (const auto failing = failing_since.find(device); failing != failing_since.end()) {
          // Enumerated again after its failures while its port read
          // connected throughout: reset where it was, it never left.
          if (is_device_descriptor_answer(t, record.payloadPreview.bytes())) {
            const std::optional<PortIndex> port = watch.port_of(key, on);
            if (port && watch.readings_since(*port, failing->second) == PortReadings::Connected) out.stayed.push_back(i);
          }
          failing_since.erase(failing);
        }
      }
    }
    if (t.transferType != UsbTransferType::Control) continue;
    const HubPortWatch::Note note = watch.note(t, on, record.payloadPreview.bytes());
    if (note.placed) {
      if (const auto was = port_of.find(device); was != port_of.end()) device_on.erase(was->second);
      const PortIndex port = *note.placed;
      if (device_on.insert_or_assign(port, device).second) {
        const HubPort& p = watch.port(port);
        ports_of_hub[{p.hub, p.interface}].push_back(port);
      }
      port_of[device] = port;
      departed.erase(device);
    }
    if (!note.read || (note.connected && !note.changed)) continue;
    const PortIndex port = *note.read;
    if (const auto on_port = device_on.find(port); on_port != device_on.end()) {
      leave_device(on_port->second, i);
    } else if (whole && !note.connected && !watch.ever_placed(port) && !note.readEmptyBefore) {
      const std::optional<std::int64_t> time = timestamp_micros(t.timestamp);
      if (!time) continue;
      const DeviceOnInterface bus{key_bus(key), on};
      empty_readings[bus].push_back(EmptyReading{i, *time, key});
      // The devices placed on no port whose last completion, within a
      // second before, ended as a device leaving left here. Each one is
      // looked at once: it leaves, was placed, or its completion is too old
      // for any later reading.
      const auto on_bus = leaving_on_bus.find(bus);
      if (on_bus == leaving_on_bus.end()) continue;
      std::vector<std::string_view> leaving;
      std::erase_if(on_bus->second, [&](const auto& entry) {
        const auto& [device_key, at] = entry;
        if (device_key == key) return false;  // the hub itself
        if (*time - at > kUnplugWindowUs || watch.port_of(device_key, on)) return true;
        leaving.push_back(device_key);
        return true;
      });
      std::sort(leaving.begin(), leaving.end());
      for (const std::string_view device_key : leaving) {
        if (departed.count(DeviceOnInterface{device_key, on}) == 0) leave_device(DeviceOnInterface{device_key, on}, i);
      }
    }
  }

  // Departures found from a completion after the reading stand at the reading.
  std::vector<std::size_t> order(out.departures.size());
  for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return out.departures[a].position < out.departures[b].position;
  });
  std::vector<PortDepartures::Departure> kept;
  kept.reserve(order.size());
  for (std::size_t n : order) {
    if (!void_departure[n]) kept.push_back(out.departures[n]);
  }
  out.departures = std::move(kept);
  for (const auto& [position, departure] : afterward) {
    if (!void_departure[departure]) out.afterward.push_back(position);
  }
  return out;
}

}  // namespace

UnplugCompletions find_unplug_completions(ChunkedSpan<PreviewedTransfer> records, bool whole) {
  UnplugCompletions out;
  // The capture's end: its latest record. A file that records one bus on two
  // interfaces holds each event twice, written a block of each interface's
  // records in turn, so time steps back at each block.
  std::optional<std::int64_t> end;
  for (const PreviewedTransfer& r : records) {
    const std::optional<std::int64_t> time = timestamp_micros(r.transfer.timestamp);
    if (time && (!end || *time > *end)) end = time;
  }
  if (!end) return out;
  // Walked backwards: per device, as each capture interface recorded it,
  // whether the stretch since its last event is still one of no answers,
  // never a second apart. A record that carries no transfer (the host's own
  // stack acting on a pipe, as Windows aborts the pipes of a device it has
  // removed) is no traffic of the device: it neither shows the device there
  // nor ends its silence. When it fails as a transfer to a missing device
  // does, the host found the device gone.
  struct Device {
    std::string_view key;
    std::uint8_t interface = 0;
    std::int64_t next = 0;  // time of the device's event after the one at hand
    bool open = false;
    bool gone = false;   // silent for a second while the records go on, enumerated again, or found gone
    bool fresh = false;  // enumerated again after the events at hand: no failure of them seen yet
    std::int64_t enumerated = 0;  // the time of the device descriptor it answered then
    bool traffic = false;         // an event of the device's own traffic seen
  };
  std::vector<Device> seen;
  std::unordered_map<DeviceOnInterface, std::size_t, DeviceOnInterfaceHash> seen_at;
  // Where a hub read the port of a device empty, the device had left: its
  // failures just before are its unplug, and so are those after.
  const PortDepartures ports = find_port_departures(records, whole);
  std::size_t next_departure = ports.departures.size();
  std::size_t next_afterward = ports.afterward.size();
  const auto left_before = [&](std::size_t position) {
    while (next_afterward > 0 && ports.afterward[next_afterward - 1] > position) --next_afterward;
    return next_afterward > 0 && ports.afterward[next_afterward - 1] == position;
  };
  std::size_t next_stayed = ports.stayed.size();
  const auto stayed = [&](std::size_t position) {
    while (next_stayed > 0 && ports.stayed[next_stayed - 1] > position) --next_stayed;
    return next_stayed > 0 && ports.stayed[next_stayed - 1] == position;
  };
  const auto judge = [&out](const Device& d, std::string id) {
    (d.gone ? out.unplugged : out.open).push_back(std::move(id));
  };
  for (std::size_t i = records.size(); i-- > 0;) {
    const UsbTransfer& t = records[i].transfer;
    const std::uint8_t on = static_cast<std::uint8_t>(records[i].usbmonHeader.interface_id());
    const std::optional<std::int64_t> time = timestamp_micros(t.timestamp);
    if (!time) continue;
    for (; next_departure > 0 && ports.departures[next_departure - 1].position == i; --next_departure) {
      // Its life up to here ends as that of a device that went away does.
      const DeviceOnInterface device = ports.departures[next_departure - 1].device;
      const auto [at, added] = seen_at.try_emplace(device, seen.size());
      if (added) seen.emplace_back();
      seen[at->second] = Device{device.key, device.interface, *time, true, true, false, 0, true};
    }
    const std::string_view key = t.deviceKey.view();
    const auto [at, added] = seen_at.try_emplace(DeviceOnInterface{key, on}, seen.size());
    if (added) seen.push_back(Device{key, on, *time, true, false, false, 0, false});
    const auto it = seen.begin() + static_cast<std::ptrdiff_t>(at->second);
    const bool no_answer = is_completion_record(t) && t.status && is_no_answer_status(*t.status);
    if (no_answer && left_before(i)) {
      out.unplugged.push_back(t.id.str());
      continue;
    }
    if (t.transferType == UsbTransferType::Unknown) {
      if (!it->open || !no_answer) continue;
      it->gone = true;
      judge(*it, t.id.str());
      continue;
    }
    if (!it->traffic) {
      it->traffic = true;
      it->gone = it->gone || *end - *time >= kUnplugWindowUs;
    } else if (it->open && !it->fresh && it->next - *time > kUnplugWindowUs) {
      it->open = false;
    }
    it->next = *time;
    if (is_device_descriptor_answer(t, records[i].payloadPreview.bytes())) {
      if (stayed(i)) {
        // Reset on a port that read connected throughout: it never left, and
        // its failures before are its own.
        *it = Device{key, on, *time, false, false, false, 0, true};
        continue;
      }
      // Enumerated again: what came before is the device's earlier life,
      // which ended as that of a device that went away does, however long
      // before the new one began.
      *it = Device{key, on, *time, true, true, true, *time, true};
      continue;
    }
    if (!it->open) continue;
    if (completion_shows_device_present(t)) {
      it->open = false;
      it->fresh = false;
    } else if (no_answer) {
      // A device enumerated again was reset first: a descriptor read sooner
      // after its failure is its driver asking, and the device answering.
      if (std::exchange(it->fresh, false) && it->enumerated - *time < kReenumerationGapUs) {
        it->open = false;
        continue;
      }
      judge(*it, t.id.str());
    }
  }
  std::sort(out.unplugged.begin(), out.unplugged.end());
  std::sort(out.open.begin(), out.open.end());
  return out;
}

std::vector<CompletionCopy> find_completion_copies(ChunkedSpan<PreviewedTransfer> records) {
  std::vector<CompletionCopy> out;
  struct First {
    std::uint32_t interface = 0;
    const CompactId* id = nullptr;
  };
  std::unordered_map<CompletionCopyKey, First, CompletionCopyHash> seen;
  for (const PreviewedTransfer& record : records) {
    const UsbTransfer& t = record.transfer;
    if (!t.status || *t.status >= 0 || !is_completion_record(t)) continue;
    const std::uint32_t on = record.usbmonHeader.interface_id();
    const auto [it, first] = seen.try_emplace(completion_copy_key(t), First{on, &t.id});
    if (!first && it->second.interface != on) out.push_back(CompletionCopy{t.id.str(), it->second.id->str()});
  }
  std::sort(out.begin(), out.end(), [](const CompletionCopy& a, const CompletionCopy& b) { return a.copy < b.copy; });
  return out;
}

std::vector<std::string> unplug_completions(ChunkedSpan<PreviewedTransfer> records) {
  return find_unplug_completions(records).unplugged;
}

std::string failing_packet(const TransactionRow& row) {
  if (row.completePacketId && *row.completePacketId == row.primaryPacketId) return row.primaryPacketId.str();
  if (row.completePacketId) return row.completePacketId->str();
  return row.primaryPacketId.str();
}

bool row_needs_context(const TransactionRow& row) {
  if (!row.status) return false;
  const std::int32_t s = *row.status;
  if (!completion_is_error(row)) return s < 0 && row_timed_out(row);
  return (is_stall_status(s) && ((row.transferType == UsbTransferType::Control && row.setup) ||
                                 row.transferType == UsbTransferType::Bulk)) ||
         is_no_answer_status(s);
}

bool contains_packet(const std::vector<std::string>& sorted, std::string_view id) { return contains(sorted, id); }

std::vector<CommandOutcome> judge_command_stalls(ChunkedSpan<TransactionRow> rows, std::size_t from,
                                                 std::span<const std::size_t> stalls) {
  std::vector<CommandOutcome> out(stalls.size(), CommandOutcome::Unknown);
  if (stalls.empty()) return out;
  // Per device, as each capture interface recorded it: the command under
  // way (the tag of its CBW), and the STALLs met in it, as positions in
  // `stalls`.
  struct Device {
    std::string_view key;
    std::uint8_t interface = 0;
    bool open = false;
    std::uint32_t tag = 0;
    std::vector<std::size_t> stalled;
  };
  std::vector<Device> devices;
  std::unordered_map<DeviceOnInterface, std::size_t, DeviceOnInterfaceHash> device_at;
  std::size_t waiting = 0;  // STALLs met whose command has not ended
  const auto device_of = [&](const TransactionRow& row) -> Device& {
    const DeviceOnInterface key{row.deviceKey.view(), row.captureInterface};
    const auto [at, added] = device_at.try_emplace(key, devices.size());
    if (added) devices.push_back(Device{key.key, key.interface});
    return devices[at->second];
  };
  const auto end_command = [&](Device& d, CommandOutcome outcome) {
    for (std::size_t s : d.stalled) out[s] = outcome;
    waiting -= d.stalled.size();
    d.stalled.clear();
    d.open = false;
  };
  std::size_t next = 0;
  for (std::size_t i = from; i < rows.size() && (next < stalls.size() || waiting > 0); ++i) {
    const TransactionRow& row = rows[i];
    if (next < stalls.size() && stalls[next] == i) {
      Device& d = device_of(row);
      if (d.open) {
        d.stalled.push_back(next);
        ++waiting;
      }
      ++next;
      continue;
    }
    if (row.transferType != UsbTransferType::Bulk) continue;
    // The wrappers as the row's payload preview shows them.
    const std::optional<BulkOnlyWrapper> wrapper = read_bulk_only_wrapper(row.payloadPreview.bytes());
    if (!wrapper || wrapper->command != (row.direction == UsbDirection::Out)) continue;
    Device& d = device_of(row);
    if (wrapper->command) {
      end_command(d, CommandOutcome::Failed);  // the one before never said how it ended
      d.open = true;
      d.tag = wrapper->tag;
    } else {
      const bool same = d.open && wrapper->tag == d.tag;
      end_command(d, same && wrapper->status == 0 ? CommandOutcome::Passed : CommandOutcome::Failed);
    }
  }
  for (Device& d : devices) end_command(d, CommandOutcome::Open);
  return out;
}

CompletionVerdict row_verdict(const TransactionRow& row, const UsbDeviceSummary* device, bool unplugged,
                              bool command_passed) {
  if (!row.status) return CompletionVerdict::NoFailure;
  UsbTransfer completion;
  completion.eventType = kEventCallback;
  completion.status = row.status;
  completion.transferType = row.transferType;
  VerdictContext context{row.setup ? &*row.setup : nullptr, device, unplugged};
  if (row.durationUs) context.waitedUs = *row.durationUs;
  context.commandPassed = command_passed;
  return completion_verdict(completion, context);
}

SettledVerdicts settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records, std::span<const UsbDeviceSummary> devices,
                                    std::vector<TransactionRow>& rows) {
  return settle(records, devices, rows);
}

SettledVerdicts settle_row_verdicts(ChunkedSpan<PreviewedTransfer> records, std::span<const UsbDeviceSummary> devices,
                                    ChunkedList<TransactionRow>& rows) {
  return settle(records, devices, rows);
}

void keep_disconnected_devices(TextMap& metadata, std::span<const std::string> keys) {
  if (keys.empty()) {
    metadata.erase(std::string(kDisconnectedDevicesKey));
    return;
  }
  std::string list;
  for (const std::string& key : keys) {
    if (!list.empty()) list += ',';
    list += key;
  }
  metadata[std::string(kDisconnectedDevicesKey)] = std::move(list);
}

std::vector<std::string> kept_disconnected_devices(const TextMap& metadata) {
  std::vector<std::string> out;
  const auto found = metadata.find(std::string(kDisconnectedDevicesKey));
  if (found == metadata.end()) return out;
  std::string_view list = found->second;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view key = list.substr(0, comma);
    if (!key.empty()) out.emplace_back(key);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

constexpr std::string_view kExcusedPart = "excused:";
constexpr std::string_view kAccusedPart = ";accused:";

void append_place(std::string& list, std::size_t place) {
  if (!list.empty() && list.back() != ':') list += ',';
  list += std::to_string(place);
}

// The places of one part of the key, ascending and each below `count`;
// nothing when the part reads otherwise.
std::optional<std::vector<std::size_t>> read_places(std::string_view list, std::size_t count) {
  std::vector<std::size_t> places;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view text = list.substr(0, comma);
    std::size_t place = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), place);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || place >= count ||
        (!places.empty() && place <= places.back())) {
      return std::nullopt;
    }
    places.push_back(place);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    if (list.empty()) return std::nullopt;  // a trailing comma
  }
  return places;
}

}  // namespace

void keep_live_verdicts(TextMap& metadata, ChunkedSpan<PreviewedTransfer> records) {
  std::string excused(kExcusedPart);
  std::string accused(kAccusedPart);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PreviewedTransfer& record = records[i];
    if (record.failureExcused) {
      append_place(excused, i);
    } else if (record.failureAccused) {
      append_place(accused, i);
    }
  }
  metadata[std::string(kLiveVerdictsKey)] = excused + accused;
}

std::optional<SettledVerdicts> settle_kept_live_verdicts(const TextMap& metadata,
                                                         ChunkedSpan<PreviewedTransfer> records,
                                                         ChunkedList<TransactionRow>& rows) {
  const auto found = metadata.find(std::string(kLiveVerdictsKey));
  if (found == metadata.end()) return std::nullopt;
  std::string_view text = found->second;
  const std::size_t separator = text.find(kAccusedPart);
  if (!text.starts_with(kExcusedPart) || separator == std::string_view::npos) return std::nullopt;
  const std::optional<std::vector<std::size_t>> excused =
      read_places(text.substr(kExcusedPart.size(), separator - kExcusedPart.size()), records.size());
  const std::optional<std::vector<std::size_t>> accused =
      read_places(text.substr(separator + kAccusedPart.size()), records.size());
  if (!excused || !accused) return std::nullopt;
  return settle_live_verdicts_at(*excused, *accused, records, rows);
}

SettledVerdicts settle_live_verdicts_at(std::span<const std::size_t> excused, std::span<const std::size_t> accused,
                                        ChunkedSpan<PreviewedTransfer> records, ChunkedList<TransactionRow>& rows) {
  SettledVerdicts settled;
  for (std::size_t place : excused) settled.excused.push_back(records[place].transfer.id.str());
  for (std::size_t place : accused) settled.accused.push_back(AccusedCompletion{records[place].transfer.id.str()});
  std::sort(settled.excused.begin(), settled.excused.end());
  std::sort(settled.accused.begin(), settled.accused.end(), accused_before);
  if (settled.empty()) return settled;
  // Read through a const view: only the rows given another verdict are written.
  const ChunkedList<TransactionRow>& view = rows;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const TransactionRow& row = view[i];
    if (!row.status || *row.status >= 0) continue;
    const std::string packet = failing_packet(row);
    if (contains(settled.excused, packet)) {
      if (completion_is_error(row)) set_completion_error(rows.edit(i), false);
    } else if (const auto a = std::lower_bound(settled.accused.begin(), settled.accused.end(),
                                               AccusedCompletion{packet}, accused_before);
               a != settled.accused.end() && a->packet == packet) {
      a->waitedUs = row.durationUs.value_or(0);
      if (!completion_is_error(row)) set_completion_error(rows.edit(i), true);
    }
  }
  return settled;
}

bool reads_live_verdicts(const SessionView& view) {
  return is_live_session_id(view.sessionId) || view.metadata.count(std::string(kCapturedLiveKey)) != 0;
}

namespace {

constexpr std::string_view kExcusedComment = "Quillon verdict: no error. ";
constexpr std::string_view kAccusedComment = "Quillon verdict: an error. ";
constexpr std::string_view kReportedGone = "The system reported the device disconnected: this failure is its unplug.";

}  // namespace

std::string live_verdict_comment(const PreviewedTransfer& record, bool reported_gone) {
  const UsbTransfer& t = record.transfer;
  const std::int32_t status = t.status.value_or(0);
  if (record.failureAccused) {
    return std::string(kAccusedComment) +
           "The host cancelled this control request only after waiting a second or more for it: it timed out.";
  }
  std::string_view why = "What the capture saw around it excuses this failure.";
  if (is_no_answer_status(status)) {
    why = reported_gone ? kReportedGone : "The device left the bus: this failure is its unplug.";
  } else if (is_stall_status(status)) {
    why = t.transferType == UsbTransferType::Bulk
              ? "This STALL ended the short data phase of a mass-storage command that passed."
              : "The request allows this STALL.";
  }
  return std::string(kExcusedComment) + std::string(why);
}

std::optional<CommentedVerdict> read_live_verdict_comment(std::string_view text) {
  if (text.starts_with(kExcusedComment)) {
    return CommentedVerdict{true, text.substr(kExcusedComment.size()) == kReportedGone};
  }
  if (text.starts_with(kAccusedComment)) return CommentedVerdict{false, false};
  return std::nullopt;
}

void mark_settled_records(std::vector<PreviewedTransfer>& records, const SettledVerdicts& settled) {
  mark(records, settled);
}

void mark_settled_records(ChunkedList<PreviewedTransfer>& records, const SettledVerdicts& settled) {
  mark(records, settled);
}

void settle_failure_counts(SessionView& snapshot, const SettledVerdicts& settled,
                           ChunkedSpan<PreviewedTransfer> records) {
  if (settled.empty()) return;
  TransferStatistics& statistics = snapshot.statistics;
  statistics.errorCount -= std::min(statistics.errorCount, static_cast<std::uint64_t>(settled.excused.size()));
  statistics.errorCount += settled.accused.size();

  // The accused completions' findings, in capture order.
  std::vector<std::pair<std::size_t, Diagnostic>> added;
  if (!settled.accused.empty()) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      const UsbTransfer& t = records[i].transfer;
      if (!t.status || *t.status >= 0 || !is_completion_record(t)) continue;
      CompactId::Buffer buffer;
      if (const AccusedCompletion* a = find_accused(settled.accused, t.id.view(buffer))) {
        added.emplace_back(i, diagnose_timed_out_request(t, a->waitedUs));
      }
    }
  }
  // A finding's place among the others: that of the record it points at.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> position_of;
  if (!added.empty()) {
    for (const Diagnostic& d : snapshot.diagnostics) {
      if (d.related.size() == 1 && d.related.front().kind == "packet") position_of.emplace(d.related.front().id, 0);
    }
    for (std::size_t i = 0; i < records.size() && !position_of.empty(); ++i) {
      CompactId::Buffer buffer;
      if (const auto it = position_of.find(records[i].transfer.id.view(buffer)); it != position_of.end()) {
        it->second = i;
      }
    }
  }

  std::vector<Diagnostic>& diagnostics = snapshot.diagnostics.edit();
  std::vector<Diagnostic> kept;
  kept.reserve(diagnostics.size() + added.size());
  std::size_t next_added = 0;
  const auto renumbered = [&](Diagnostic d, std::optional<std::size_t> was) {
    // Numbered by position, as the capture sources number them.
    if (!was || d.id == numbered_id("diag-", *was)) d.id = numbered_id("diag-", kept.size());
    kept.push_back(std::move(d));
  };
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    Diagnostic& d = diagnostics[i];
    const bool about_packet = d.related.size() == 1 && d.related.front().kind == "packet";
    if (d.ruleId == "usb.transfer.failed-completion" && about_packet && contains(settled.excused, d.related.front().id)) {
      continue;
    }
    if (next_added < added.size() && about_packet) {
      const auto at = position_of.find(d.related.front().id);
      while (at != position_of.end() && next_added < added.size() && added[next_added].first < at->second) {
        renumbered(std::move(added[next_added++].second), std::nullopt);
      }
    }
    renumbered(std::move(d), i);
  }
  while (next_added < added.size()) renumbered(std::move(added[next_added++].second), std::nullopt);
  diagnostics = std::move(kept);
}

void settle_session_verdicts(CaptureSession& session) {
  const SettledVerdicts settled = settle_row_verdicts(session.records, session.snapshot.devices, session.rows);
  mark_settled_records(session.records, settled);
  settle_failure_counts(session.snapshot, settled, session.records);
}

}  // namespace quillon
