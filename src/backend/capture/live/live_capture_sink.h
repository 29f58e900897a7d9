#pragma once
// The state of one live capture run on the capture thread: numbering,
// decoding, diagnostics, the stop trigger, running statistics and the batches
// handed to the GUI thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/capture/live/live_clock.h"
#include "backend/capture/live/live_event_sink.h"
#include "domain/live_batch.h"
#include "domain/transaction/control_requests.h"
#include "domain/verdict/hub_ports.h"
#include "usb-core/records/capture.h"
#include "usb-core/trigger/capture_trigger.h"

namespace quillon {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct LiveCaptureSink {
  std::optional<CompiledTrigger> trigger;
  std::string sessionId;
  std::string startedAt;
  CaptureState state;
  // The live device list: what sysfs held at the start, then every device
  // that shows up in the traffic, kept when it goes away.
  std::vector<UsbDeviceSummary> devices;
  // Keys of listed devices once seen in sysfs and since gone from it, sorted.
  std::vector<std::string> disconnectedDevices;
  std::set<std::string, std::less<>> seenInSystem;
  bool devicesChanged = false;
  std::string lastListedKey;  // the device of the last event, listed
  // The events read, by transfer type, their failures and what the kernel
  // dropped; the session counts the bytes from its rows.
  TransferStatistics statistics;
  std::vector<PreviewedTransfer> pendingTransfers;
  std::vector<UsbDescriptorNode> pendingDescriptors;
  std::vector<DecodedEvent> pendingEvents;
  std::vector<Diagnostic> pendingDiagnostics;
  PayloadMap pendingPayloads;
  UsbmonIsoMap pendingUsbmonIso;
  std::optional<std::string> deviceFilter;
  StopFlag stopFlag;
  // The requests of control submissions still open: an answer is a
  // descriptor only when its request asked for one, a STALL's verdict reads
  // the request it answered, a cancel's how long it waited.
  OpenControlRequests controlRequests;
  // Completions with which a device did not answer (-71, -84, -62): the
  // unplug when the device goes away within a second after them or is
  // enumerated again (unless its port read connected throughout), a fault
  // otherwise. And bulk STALLs inside a
  // mass-storage command: no error when the command's status passes, a
  // fault otherwise. Held until that is known, with the trigger's match.
  struct HeldFailure {
    UsbTransfer transfer;
    std::optional<std::string> triggerReason;
    std::chrono::steady_clock::time_point deadline;  // of an unplug's wait; a command waits for its status
    bool inCommand = false;
  };
  std::vector<HeldFailure> heldFailures;
  // What the hubs show of their ports: a device enumerated again where its
  // port read connected throughout never left, and its held failures stay.
  HubPortWatch ports;
  // The tag of each device's mass-storage command under way (its CBW sent,
  // its CSW not yet read), by device key.
  std::map<std::string, std::uint32_t, std::less<>> openCommands;
  std::uint64_t packetCounter = 0;
  std::uint64_t descriptorCounter = 0;
  std::uint64_t eventCounter = 0;
  std::uint64_t diagnosticCounter = 0;
  bool devicesSent = false;
  // Where the kernel dropped events (its capture buffer was full) since the
  // last batch, and the running count of events dropped through each; the
  // whole count is the statistics' droppedEvents.
  std::vector<std::uint64_t> pendingDropPoints;
  std::vector<std::uint64_t> pendingDropTotals;
  const LiveClock* clock = nullptr;

  bool has_pending() const {
    return !pendingTransfers.empty() || !pendingDescriptors.empty() || !pendingEvents.empty() ||
           !pendingDiagnostics.empty() || !pendingDropPoints.empty();
  }
};

LiveCaptureSink new_live_capture_sink(const CaptureRequest& request, std::vector<UsbDeviceSummary> devices,
                                      StopFlag stop_flag, const LiveClock& clock = system_live_clock());
void set_capture_status(LiveCaptureSink& sink, CaptureStatus status, std::optional<std::string> error,
                        LiveEventSink& events);
// `header` and `usbmon_iso` are what the usbmon header held beyond the event
// (DecodedUsbmonEvent); the session keeps them for the pcapng export.
void ingest_live_transfer(LiveCaptureSink& sink, UsbTransfer transfer, PayloadBytes payload,
                          UsbmonHeaderFields header = {}, std::vector<std::uint8_t> usbmon_iso = {});
void push_live_diagnostic(LiveCaptureSink& sink, Diagnostic diagnostic);
void flush_live_batch(LiveCaptureSink& sink, LiveEventSink& events);

// Adds events the kernel reports dropped between the transfers ingested so far
// and the next one; the next flush sends the new total and where the gap is,
// even when nothing else is pending.
void note_kernel_dropped_events(LiveCaptureSink& sink, std::uint64_t dropped);

// Compares the live device list with the devices the system lists now: a
// listed device that was present and is gone is marked disconnected (its
// entry and rows stay), one that is back is no longer marked. A device new
// to sysfs is completed from it first (complete_listed_devices).
void note_present_devices(LiveCaptureSink& sink, const std::vector<UsbDeviceSummary>& present);

// Gives the listed devices that sysfs had not shown before (those met first
// in the traffic, plugged in during the capture) what it says of them now,
// as a device present at the start has it: speed, strings, class,
// interfaces. What the traffic already told is kept. When a device changed,
// the next flush sends the list.
void complete_listed_devices(LiveCaptureSink& sink, const std::vector<UsbDeviceSummary>& present);

// Settles the held failures: those of a device now marked disconnected are its
// unplug and count nowhere; those whose second has passed are faults, counted,
// diagnosed and firing the trigger they matched. At the end of the capture
// (`last`) every one is settled, and none fires the trigger.
void settle_held_failures(LiveCaptureSink& sink, bool last = false);
// Whether a held failure's second has passed: the device list is then looked
// at before settling.
bool held_failure_due(const LiveCaptureSink& sink);

// The device filter of a request: the key only when it has three ":"-separated
// parts and the second is all ASCII digits.
std::optional<std::string> live_device_filter(const CaptureRequest& request);

}  // namespace quillon
