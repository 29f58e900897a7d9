#include "backend/capture/live/live_capture_sink.h"

#include <algorithm>
#include <limits>
#include <span>

#include "backend/capture/import/device_inventory.h"
#include "backend/capture/import/session_id.h"
#include "backend/capture/previewed_transfer_rule.h"
#include "domain/transaction/control_requests.h"
#include "usb-core/convert/transfer_fields.h"
#include "usb-core/decoder/class_decoders.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/stats/completion_verdict.h"
#include "usb-core/stats/failed_transfer.h"
#include "usb-core/stats/transfer_statistics.h"

namespace quillon {

namespace {

// usbmon events read from /dev/usbmonN are what a pcap file of link type 220 holds.
constexpr std::uint32_t kLinkTypeUsbmon = 220;

UsbDeviceSummary* find_listed(std::vector<UsbDeviceSummary>& devices, std::string_view key) {
  const auto it = std::find_if(devices.begin(), devices.end(), [&](const UsbDeviceSummary& d) { return d.key == key; });
  return it == devices.end() ? nullptr : &*it;
}

// A device key met in the traffic joins the list at once, named as an import
// names it, and takes identification from the descriptors it answers with.
// Address 0 is the default address a device answers on before SET_ADDRESS:
// not a device of its own.
void note_live_device(LiveCaptureSink& sink, const UsbTransfer& transfer,
                      const std::vector<UsbDescriptorNode>& descriptors) {
  if (transfer.address && *transfer.address == 0) return;
  // Consecutive events mostly share a device that is listed already.
  if (descriptors.empty() && transfer.deviceKey == sink.lastListedKey) return;
  UsbDeviceSummary* device = find_listed(sink.devices, transfer.deviceKey);
  if (device == nullptr) {
    DeviceInventory inventory;
    sink.devices.push_back(inventory.note_transfer(transfer, kLinkTypeUsbmon));
    device = &sink.devices.back();
    sink.devicesChanged = true;
  }
  for (const UsbDescriptorNode& node : descriptors) {
    const UsbDeviceSummary before = *device;
    DeviceInventory::apply_descriptor(*device, node);
    if (!(*device == before)) sink.devicesChanged = true;
  }
  sink.lastListedKey.assign(transfer.deviceKey.view());
}

// How long a completion the device did not answer waits for the device to
// go away before it counts as a fault.
constexpr auto kUnplugWait = std::chrono::seconds(1);

// A bulk-only mass-storage wrapper as the live capture sees it: a command
// the host sends, or the status it reads.
std::optional<BulkOnlyWrapper> storage_wrapper(const UsbTransfer& transfer, std::span<const std::uint8_t> payload) {
  if (transfer.transferType != UsbTransferType::Bulk) return std::nullopt;
  const std::optional<BulkOnlyWrapper> wrapper = read_bulk_only_wrapper(payload);
  if (!wrapper) return std::nullopt;
  const bool sent = transfer.direction == UsbDirection::Out && transfer.eventType == kEventSubmission;
  const bool read = transfer.direction == UsbDirection::In && transfer.eventType == kEventCallback;
  return (wrapper->command ? sent : read) ? wrapper : std::nullopt;
}

struct LiveVerdict {
  CompletionVerdict verdict = CompletionVerdict::NoFailure;
  std::uint64_t waitedUs = 0;  // of a control request that timed out
};

// The verdict with what the live capture knows: the request a control
// completion answered (`request`) and how long it waited, and the device as
// listed.
LiveVerdict live_verdict(LiveCaptureSink& sink, const UsbTransfer& transfer,
                         const std::optional<OpenControlRequest>& request) {
  if (transfer.eventType == kEventSubmission || !transfer.status || *transfer.status >= 0) return {};
  VerdictContext context;
  const OpenControlRequest* answered = request && is_completion_record(transfer) ? &*request : nullptr;
  context.setup = answered ? &answered->setup : nullptr;
  context.device = find_listed(sink.devices, transfer.deviceKey);
  if (answered && answered->submittedUs) {
    if (const std::optional<std::int64_t> now = timestamp_micros(transfer.timestamp)) {
      context.waitedUs = *now > *answered->submittedUs ? static_cast<std::uint64_t>(*now - *answered->submittedUs) : 0;
    }
  }
  return LiveVerdict{completion_verdict(transfer, context), context.waitedUs.value_or(0)};
}

// A fault: a control request that timed out has a finding of its own.
void count_fault(LiveCaptureSink& sink, const UsbTransfer& transfer, const LiveVerdict& verdict = {}) {
  sink.statistics.errorCount += 1;
  if (verdict.verdict == CompletionVerdict::TimedOut) {
    push_live_diagnostic(sink, diagnose_timed_out_request(transfer, verdict.waitedUs));
    return;
  }
  for (Diagnostic& diagnostic : diagnose_failed_transfer(transfer)) push_live_diagnostic(sink, std::move(diagnostic));
}

void fire_trigger(LiveCaptureSink& sink, const std::string& reason, const CompactId& packet) {
  Diagnostic d = new_diagnostic(DiagnosticSeverity::Info, "Capture trigger matched", reason,
                                "The configured capture trigger matched a live USB transfer.",
                                "Inspect the matched transfer and preceding context window.",
                                {EvidenceRef{"packet", packet}});
  push_live_diagnostic(sink, set_confidence(std::move(d), "capture.trigger.matched", 1.0f));
  if (sink.stopFlag) sink.stopFlag->store(true);
}

void settle_as_fault(LiveCaptureSink& sink, LiveCaptureSink::HeldFailure& held) {
  count_fault(sink, held.transfer);
  if (held.triggerReason) fire_trigger(sink, *held.triggerReason, held.transfer.id);
}

// Another failure of the device: the device has not answered since the
// earlier ones either, and they all wait a second from this one.
void extend_held_failures(LiveCaptureSink& sink, std::string_view device) {
  const auto deadline = sink.clock->now() + kUnplugWait;
  for (LiveCaptureSink::HeldFailure& held : sink.heldFailures) {
    if (!held.inCommand && held.transfer.deviceKey == device) held.deadline = deadline;
  }
}

// A completion from a device that answered: its held failures were faults.
void answer_held_failures(LiveCaptureSink& sink, const UsbTransfer& transfer) {
  if (sink.heldFailures.empty() || !completion_shows_device_present(transfer)) return;
  std::erase_if(sink.heldFailures, [&](LiveCaptureSink::HeldFailure& held) {
    if (held.inCommand || held.transfer.deviceKey != transfer.deviceKey) return false;
    settle_as_fault(sink, held);
    return true;
  });
}

// The device answered with its device descriptor: enumerated again when it
// was reset first (20 ms at the least after its last failure), and the
// failures held for it were its unplug, unless the hub read its port
// connected throughout (its driver reset it where it was). Sooner, it is an
// answer like any.
void forget_unplug_failures(LiveCaptureSink& sink, const UsbTransfer& transfer, std::uint8_t interface) {
  const std::optional<std::int64_t> now = timestamp_micros(transfer.timestamp);
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  for (const LiveCaptureSink::HeldFailure& held : sink.heldFailures) {
    if (held.inCommand || held.transfer.deviceKey != transfer.deviceKey) continue;
    const std::optional<std::int64_t> at = timestamp_micros(held.transfer.timestamp);
    if (!at) continue;
    first = std::min(first.value_or(*at), *at);
    last = std::max(last.value_or(*at), *at);
  }
  if (!now || !last || *now - *last < kReenumerationGapUs) return;
  if (const std::optional<HubPortWatch::PortIndex> port = sink.ports.port_of(transfer.deviceKey.view(), interface);
      port && sink.ports.readings_since(*port, *first) == PortReadings::Connected) {
    return;
  }
  std::erase_if(sink.heldFailures, [&](const LiveCaptureSink::HeldFailure& held) {
    return !held.inCommand && held.transfer.deviceKey == transfer.deviceKey;
  });
}

// Ends the STALLs held in the device's command: no error when the command
// passed, faults otherwise.
void end_command(LiveCaptureSink& sink, std::string_view device, bool passed) {
  std::erase_if(sink.heldFailures, [&](LiveCaptureSink::HeldFailure& held) {
    if (!held.inCommand || held.transfer.deviceKey != device) return false;
    if (!passed) settle_as_fault(sink, held);
    return true;
  });
}

// A command wrapper begins a command (the one before, without its status,
// failed); a status wrapper ends the one whose tag it carries.
void note_storage_wrapper(LiveCaptureSink& sink, std::string_view device, const BulkOnlyWrapper& wrapper) {
  const auto open = sink.openCommands.find(device);
  if (wrapper.command) {
    end_command(sink, device, false);
    if (open == sink.openCommands.end()) {
      sink.openCommands.emplace(std::string(device), wrapper.tag);
    } else {
      open->second = wrapper.tag;
    }
    return;
  }
  const bool passed = open != sink.openCommands.end() && open->second == wrapper.tag && wrapper.status == 0;
  end_command(sink, device, passed);
  if (open != sink.openCommands.end()) sink.openCommands.erase(open);
}

// Fills the fields `listed` lacks from the device's sysfs record.
void complete_device_from_system(UsbDeviceSummary& listed, const UsbDeviceSummary& system) {
  const auto fill = [](std::optional<std::string>& field, const std::optional<std::string>& from) {
    if (!field && from) field = from;
  };
  fill(listed.vid, system.vid);
  fill(listed.pid, system.pid);
  fill(listed.manufacturer, system.manufacturer);
  fill(listed.product, system.product);
  fill(listed.serial, system.serial);
  fill(listed.usbVersion, system.usbVersion);
  fill(listed.deviceClass, system.deviceClass);
  fill(listed.speed, system.speed);
  if (!listed.bus) listed.bus = system.bus;
  if (!listed.address) listed.address = system.address;
  if (listed.interfaces.empty()) listed.interfaces = system.interfaces;
}

}  // namespace

bool held_failure_due(const LiveCaptureSink& sink) {
  if (sink.heldFailures.empty()) return false;
  const auto now = sink.clock->now();
  return std::any_of(sink.heldFailures.begin(), sink.heldFailures.end(),
                     [&](const LiveCaptureSink::HeldFailure& held) { return held.deadline <= now; });
}

void settle_held_failures(LiveCaptureSink& sink, bool last) {
  if (sink.heldFailures.empty()) return;
  const auto now = sink.clock->now();
  std::erase_if(sink.heldFailures, [&](LiveCaptureSink::HeldFailure& held) {
    const std::string_view key = held.transfer.deviceKey.view();
    if (!held.inCommand &&
        std::binary_search(sink.disconnectedDevices.begin(), sink.disconnectedDevices.end(), key, std::less<>{})) {
      return true;  // the unplug
    }
    if (!last && (held.inCommand || now < held.deadline)) return false;
    if (last) held.triggerReason.reset();
    settle_as_fault(sink, held);
    return true;
  });
}

std::optional<std::string> live_device_filter(const CaptureRequest& request) {
  if (request.scope != CaptureScope::Device || !request.deviceKey) return std::nullopt;
  const std::string& key = *request.deviceKey;
  const size_t first = key.find(':');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = key.find(':', first + 1);
  if (second == std::string::npos || key.find(':', second + 1) != std::string::npos) return std::nullopt;
  for (size_t i = first + 1; i < second; ++i) {
    if (key[i] < '0' || key[i] > '9') return std::nullopt;
  }
  return key;
}

LiveCaptureSink new_live_capture_sink(const CaptureRequest& request, std::vector<UsbDeviceSummary> devices,
                                      StopFlag stop_flag, const LiveClock& clock) {
  LiveCaptureSink sink;
  sink.clock = &clock;
  sink.startedAt = clock.now_rfc3339();
  sink.deviceFilter = live_device_filter(request);
  sink.sessionId = new_live_session_id();
  sink.state.status = CaptureStatus::Starting;
  sink.state.startedAt = sink.startedAt;
  sink.devices = std::move(devices);
  for (const UsbDeviceSummary& device : sink.devices) sink.seenInSystem.insert(device.key);
  sink.stopFlag = std::move(stop_flag);
  sink.trigger = compile_capture_trigger(request.trigger);
  return sink;
}

void set_capture_status(LiveCaptureSink& sink, CaptureStatus status, std::optional<std::string> error,
                        LiveEventSink& events) {
  sink.state.status = status;
  sink.state.error = std::move(error);
  if (status == CaptureStatus::Stopped || status == CaptureStatus::Finished || status == CaptureStatus::Failed)
    sink.state.endedAt = sink.clock->now_rfc3339();
  events.send_live_state_event(sink.state);
}

void push_live_diagnostic(LiveCaptureSink& sink, Diagnostic diagnostic) {
  if (diagnostic.id.empty()) diagnostic.id = numbered_id("diag-", sink.diagnosticCounter);
  ++sink.diagnosticCounter;
  sink.pendingDiagnostics.push_back(std::move(diagnostic));
}

void ingest_live_transfer(LiveCaptureSink& sink, UsbTransfer transfer, PayloadBytes payload,
                          UsbmonHeaderFields header, std::vector<std::uint8_t> usbmon_iso) {
  if (sink.deviceFilter && transfer.deviceKey != *sink.deviceFilter) return;

  const std::uint64_t n = ++sink.packetCounter;
  transfer.id = CompactId::numbered(IdPrefix::Packet, n);
  if (!payload.empty()) {
    transfer.dataRef = CompactId::numbered(IdPrefix::Payload, n);
    transfer.capturedLength = payload.size();
  }

  DecodedPayload decoded = decode_transfer_payload(transfer, payload);
  // As the import: an answer is a descriptor only when its request asked for one.
  const std::optional<OpenControlRequest> request = sink.controlRequests.follow(
      transfer, header.interface_id(),
      transfer.setup && transfer.eventType == kEventSubmission ? timestamp_micros(transfer.timestamp) : std::nullopt);
  settle_answered_descriptors(decoded.descriptors, transfer, request, payload);
  note_live_device(sink, transfer, decoded.descriptors);
  for (UsbDescriptorNode& node : decoded.descriptors) {
    if (node.id.empty()) node.id = numbered_id("desc-", sink.descriptorCounter);
    ++sink.descriptorCounter;
    sink.pendingDescriptors.push_back(std::move(node));
  }
  for (DecodedEvent& event : decoded.events) {
    if (event.id.empty()) event.id = numbered_id("ev-", sink.eventCounter);
    ++sink.eventCounter;
    sink.pendingEvents.push_back(std::move(event));
  }
  if (transfer.transferType == UsbTransferType::Control) {
    sink.ports.note(transfer, static_cast<std::uint8_t>(header.interface_id()), payload);
  }
  if (!sink.heldFailures.empty() && is_device_descriptor_answer(transfer, payload)) {
    forget_unplug_failures(sink, transfer, static_cast<std::uint8_t>(header.interface_id()));
  }
  if (const std::optional<BulkOnlyWrapper> wrapper = storage_wrapper(transfer, payload)) {
    note_storage_wrapper(sink, transfer.deviceKey.view(), *wrapper);
  }
  const LiveVerdict verdict = live_verdict(sink, transfer, request);
  const bool fault = is_fault(verdict.verdict);
  // A device that did not answer may be going away; a STALL inside a
  // mass-storage command waits for the command's status.
  const bool unplug_held = fault && transfer.status && is_no_answer_status(*transfer.status);
  const bool command_held = fault && !unplug_held && transfer.transferType == UsbTransferType::Bulk &&
                            transfer.status && is_stall_status(*transfer.status) &&
                            sink.openCommands.find(transfer.deviceKey.view()) != sink.openCommands.end();
  const bool held = unplug_held || command_held;
  // Read only for a failure held: the clock is not free, and most events are none.
  const auto deadline = [&] {
    return command_held ? std::chrono::steady_clock::time_point::max() : sink.clock->now() + kUnplugWait;
  };
  if (fault && !held) count_fault(sink, transfer, verdict);
  if (is_completion_record(transfer) && !held) answer_held_failures(sink, transfer);

  if (auto reason = match_capture_trigger(sink.trigger, transfer, payload, verdict.verdict)) {
    // A trigger on errors waits to see whether the failure is one.
    if (held && sink.trigger->criteria.statusError && !reason->starts_with("packet limit")) {
      sink.heldFailures.push_back({transfer, std::move(reason), deadline(), command_held});
    } else {
      fire_trigger(sink, *reason, transfer.id);
    }
  }
  if (held && (sink.heldFailures.empty() || !(sink.heldFailures.back().transfer.id == transfer.id))) {
    sink.heldFailures.push_back({transfer, std::nullopt, deadline(), command_held});
  }
  if (unplug_held) extend_held_failures(sink, transfer.deviceKey.view());

  // The events read; what they moved is their session's rows' to say.
  TransferStatistics& s = sink.statistics;
  s.totalPackets += 1;
  s.transferTypes[std::string(json_text(transfer.transferType))] += 1;

  sink.pendingTransfers.push_back(make_previewed_transfer(transfer, payload));
  sink.pendingTransfers.back().usbmonHeader = header;
  if (!usbmon_iso.empty()) sink.pendingUsbmonIso.insert_or_assign(transfer.id, std::move(usbmon_iso));
  if (!payload.empty()) sink.pendingPayloads[transfer.id] = std::move(payload);
}

void note_kernel_dropped_events(LiveCaptureSink& sink, std::uint64_t dropped) {
  if (dropped == 0) return;
  std::uint64_t& total = sink.statistics.droppedEvents;
  total += std::min(dropped, std::numeric_limits<std::uint64_t>::max() - total);
  // One gap between the same two transfers is one point.
  const std::uint64_t before = sink.pendingTransfers.size();
  if (sink.pendingDropPoints.empty() || sink.pendingDropPoints.back() != before) {
    sink.pendingDropPoints.push_back(before);
    sink.pendingDropTotals.push_back(total);
  } else {
    sink.pendingDropTotals.back() = total;
  }
}

void complete_listed_devices(LiveCaptureSink& sink, const std::vector<UsbDeviceSummary>& present) {
  for (UsbDeviceSummary& listed : sink.devices) {
    if (sink.seenInSystem.contains(listed.key)) continue;
    const auto found = std::find_if(present.begin(), present.end(),
                                    [&](const UsbDeviceSummary& d) { return d.key == listed.key; });
    if (found == present.end()) continue;
    const UsbDeviceSummary before = listed;
    complete_device_from_system(listed, *found);
    if (!(listed == before)) sink.devicesChanged = true;
  }
}

void note_present_devices(LiveCaptureSink& sink, const std::vector<UsbDeviceSummary>& present) {
  // A machine with usbmon lists at least its root hubs: an empty answer is a
  // failed look, not every device gone.
  if (present.empty()) return;
  complete_listed_devices(sink, present);
  std::set<std::string_view> now;
  for (const UsbDeviceSummary& device : present) {
    now.insert(device.key);
    sink.seenInSystem.insert(device.key);
  }
  std::vector<std::string> gone;
  for (const UsbDeviceSummary& device : sink.devices) {
    if (!now.contains(device.key) && sink.seenInSystem.contains(device.key)) gone.push_back(device.key);
  }
  std::sort(gone.begin(), gone.end());
  if (gone == sink.disconnectedDevices) return;
  sink.disconnectedDevices = std::move(gone);
  sink.devicesChanged = true;
}

void flush_live_batch(LiveCaptureSink& sink, LiveEventSink& events) {
  if (!sink.has_pending() && sink.devicesSent && !sink.devicesChanged) return;

  LiveCaptureBatch batch;
  if (!sink.devicesSent || sink.devicesChanged) {
    batch.devices = sink.devices;
    batch.disconnectedDevices = sink.disconnectedDevices;
    sink.devicesSent = true;
    sink.devicesChanged = false;
  }
  batch.sessionId = sink.sessionId;
  batch.startedAt = sink.startedAt;
  batch.statistics = sink.statistics;
  batch.transfers = std::exchange(sink.pendingTransfers, {});
  batch.descriptors = std::exchange(sink.pendingDescriptors, {});
  batch.decodedEvents = std::exchange(sink.pendingEvents, {});
  batch.diagnostics = std::exchange(sink.pendingDiagnostics, {});
  batch.payloads = std::exchange(sink.pendingPayloads, {});
  batch.usbmonIso = std::exchange(sink.pendingUsbmonIso, {});
  batch.droppedBatches = 0;
  batch.kernelDropPoints = std::exchange(sink.pendingDropPoints, {});
  batch.kernelDropTotals = std::exchange(sink.pendingDropTotals, {});
  events.send_live_batch_event(std::move(batch));
}

}  // namespace quillon
