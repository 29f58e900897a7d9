#pragma once
// What the live capture thread delivers at each flush.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/descriptor_node.h"
#include "usb-core/records/device.h"
#include "usb-core/records/diagnostic.h"
#include "usb-core/records/statistics.h"

namespace quillon {

struct LiveCaptureBatch {
  std::string sessionId;  // "live-<uuid>", the same for every batch of a run
  std::string startedAt;  // RFC 3339, the same for every batch of a run
  // The whole live device list: on the first batch and whenever it changed.
  std::optional<std::vector<UsbDeviceSummary>> devices;
  std::vector<std::string> disconnectedDevices;  // keys; meaningful only with `devices`
  // The capture thread's running counts of the whole run (its events, by
  // type, and what the kernel dropped); the bytes are its session's to count.
  TransferStatistics statistics;
  std::vector<PreviewedTransfer> transfers;              // new since the previous flush
  std::vector<UsbDescriptorNode> descriptors;
  std::vector<DecodedEvent> decodedEvents;
  std::vector<Diagnostic> diagnostics;
  PayloadMap payloads;  // keyed by packet id, not by dataRef
  UsbmonIsoMap usbmonIso;  // keyed by packet id, as CaptureSession::usbmonIso
  std::uint64_t droppedBatches = 0;
  // Where the kernel dropped events since the previous flush (the running
  // total is the statistics' droppedEvents): each the number of the batch's
  // transfers read before the gap (0: before its first), ascending.
  std::vector<std::uint64_t> kernelDropPoints;
  // The events dropped through each of those points, a running total of the
  // run; where it has no entry, the statistics' total.
  std::vector<std::uint64_t> kernelDropTotals;

  bool operator==(const LiveCaptureBatch&) const = default;
};

}  // namespace quillon
