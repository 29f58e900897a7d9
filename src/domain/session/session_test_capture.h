#pragma once
// A made-up capture for the session model tests: enumeration, bulk and
// interrupt traffic with several URBs in flight, some failures and some URBs
// that never complete, with payloads, decoded events, descriptor nodes and
// diagnostics numbered the way capture sources number them. It can be handed
// to the model whole or cut into live batches.
#include <algorithm>
#include <thread>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "domain/capture_session.h"
#include "domain/live_batch.h"
#include "domain/records/session_view.h"
#include "domain/session/session_model.h"
#include "domain/session/session_statistics.h"
#include "domain/session/trace_refresh.h"
#include "domain/transaction/pairing.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/text/endpoint_label.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon::test_capture {

inline constexpr std::int64_t kBaseSeconds = 1798761600;  // 2027-01-01T00:00:00Z
inline constexpr const char* kDeviceKey = "linux:3:9";

struct Capture {
  std::string sessionId = "live-0b7e2c4a-3f61-4c55-9d0e-5a1f2b3c4d5e";
  std::string startedAt = "2027-01-01T00:00:00.000Z";
  std::vector<UsbDeviceSummary> devices;
  std::vector<PreviewedTransfer> events;
  PayloadMap payloads;
  std::vector<UsbDescriptorNode> descriptors;
  std::vector<DecodedEvent> decodedEvents;
  std::vector<Diagnostic> diagnostics;
};

struct EventSpec {
  bool completion = false;
  std::string eventType;
  std::string urb;
  std::int64_t us = 0;
  UsbTransferType type = UsbTransferType::Unknown;
  std::uint8_t endpoint = 0;
  std::optional<std::int32_t> status;
  std::uint64_t requested = 0;
  std::vector<std::uint8_t> payload;
  std::optional<UsbSetupPacket> setup;
  bool decodedEvent = false;  // a class event for this packet
  bool descriptor = false;    // a device descriptor answer
  std::uint8_t ep0Size = 64;
};

// A submission or callback of 64 requested bytes, for hand-written sessions.
inline EventSpec spec(bool completion, std::string urb, std::int64_t us, UsbTransferType type, std::uint8_t endpoint,
                      std::optional<std::int32_t> status, std::vector<std::uint8_t> payload = {}) {
  EventSpec s;
  s.completion = completion;
  s.eventType = completion ? "callback" : "submission";
  s.urb = std::move(urb);
  s.us = us;
  s.type = type;
  s.endpoint = endpoint;
  s.status = status;
  s.requested = 64;
  s.payload = std::move(payload);
  return s;
}

inline PreviewedTransfer make_event(std::size_t number, const EventSpec& spec) {
  PreviewedTransfer e;
  UsbTransfer& t = e.transfer;
  t.id = "packet-" + std::to_string(number);
  t.timestamp = format_rfc3339_micros(kBaseSeconds + spec.us / 1'000'000, spec.us % 1'000'000);
  t.urbId = spec.urb;
  t.eventType = spec.eventType;
  t.deviceKey = kDeviceKey;
  t.bus = 3;
  t.address = 9;
  t.direction = (spec.endpoint & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
  t.endpoint = spec.endpoint;
  t.endpointLabel = format_endpoint_label(spec.endpoint, t.direction);
  t.transferType = spec.type;
  t.status = spec.status;
  t.requestedLength = spec.requested;
  t.setup = spec.setup;
  if (!spec.payload.empty()) {
    t.actualLength = spec.payload.size();
    t.capturedLength = spec.payload.size();
    t.dataRef = "payload-" + std::to_string(number);
    const std::size_t shown = std::min(spec.payload.size(), kPayloadPreviewLimit);
    const std::span<const std::uint8_t> preview(spec.payload.data(), shown);
    e.payloadPreview = PayloadPreview(preview);
    e.payloadPreviewLength = shown;
    e.payloadTruncated = spec.payload.size() > kPayloadPreviewLimit;
  } else if (spec.completion) {
    t.actualLength = spec.requested;
  }
  return e;
}

inline UsbDeviceSummary test_device() {
  UsbDeviceSummary d;
  d.key = kDeviceKey;
  d.platform = HostPlatform::Linux;
  d.bus = 3;
  d.address = 9;
  d.vid = "0483";
  d.pid = "5740";
  d.product = "Bench Gadget";
  return d;
}

// About `transactions` transactions in time order, driven by `seed`.
inline Capture make_capture(std::uint32_t seed, std::size_t transactions) {
  std::mt19937 rng(seed);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  Capture capture;
  capture.devices.push_back(test_device());

  std::vector<EventSpec> pending;  // completions still to come, unsorted
  std::vector<EventSpec> ordered;
  std::int64_t now = 1000;
  for (std::size_t i = 0; i < transactions; ++i) {
    now += 20 + static_cast<std::int64_t>(rng() % 200);
    // Emit the completions due before this submission.
    std::sort(pending.begin(), pending.end(), [](const EventSpec& a, const EventSpec& b) { return a.us > b.us; });
    while (!pending.empty() && pending.back().us <= now) {
      ordered.push_back(std::move(pending.back()));
      pending.pop_back();
    }

    char urb[24];
    std::snprintf(urb, sizeof urb, "ffff8881%08zx", i * 0x40);
    EventSpec sub;
    sub.eventType = "submission";
    sub.urb = urb;
    sub.us = now;
    sub.status = -115;
    EventSpec done;
    done.completion = true;
    done.eventType = chance(3) ? "submit-error" : "callback";
    done.urb = urb;
    done.status = 0;
    std::int64_t latency = 40 + static_cast<std::int64_t>(rng() % 400);

    switch (rng() % 4) {
      case 0: {  // GET_DESCRIPTOR(Device) with its answer
        sub.type = done.type = UsbTransferType::Control;
        sub.endpoint = done.endpoint = 0x80;
        sub.requested = done.requested = 18;
        sub.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
        const std::uint8_t ep0 = chance(20) ? 7 : 64;
        done.payload = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, ep0, 0x83, 0x04, 0x40, 0x57, 0x00, 0x02, 1, 2, 3, 1};
        done.descriptor = true;
        done.ep0Size = ep0;
        if (chance(10)) done.status = -32;
        break;
      }
      case 1: {  // bulk OUT with data on the submission
        sub.type = done.type = UsbTransferType::Bulk;
        sub.endpoint = done.endpoint = 0x02;
        const std::size_t n = 1 + rng() % 200;
        for (std::size_t k = 0; k < n; ++k) sub.payload.push_back(static_cast<std::uint8_t>('A' + (k + i) % 26));
        sub.requested = done.requested = n;
        sub.decodedEvent = chance(50);  // remembered until a later completion
        if (chance(8)) done.status = -32;
        if (chance(4)) done.status = -75;
        break;
      }
      case 2: {  // bulk IN with data on the completion
        sub.type = done.type = UsbTransferType::Bulk;
        sub.endpoint = done.endpoint = 0x81;
        sub.requested = done.requested = 512;
        const std::size_t n = rng() % 120;
        for (std::size_t k = 0; k < n; ++k) done.payload.push_back(static_cast<std::uint8_t>(rng()));
        if (chance(6)) done.status = -71;
        break;
      }
      default: {  // interrupt IN polling, sometimes slow
        sub.type = done.type = UsbTransferType::Interrupt;
        sub.endpoint = done.endpoint = 0x83;
        sub.requested = done.requested = 8;
        done.payload = {0, 0, static_cast<std::uint8_t>(rng() % 40), 0, 0, 0, 0, 0};
        done.decodedEvent = true;
        if (chance(5)) latency = 15000 + static_cast<std::int64_t>(rng() % 10000);
        break;
      }
    }
    if (chance(5)) done.status = std::nullopt;
    done.us = now + latency;
    ordered.push_back(std::move(sub));
    if (!chance(4)) pending.push_back(std::move(done));  // some URBs never complete
  }
  std::sort(pending.begin(), pending.end(), [](const EventSpec& a, const EventSpec& b) { return a.us < b.us; });
  for (auto& e : pending) ordered.push_back(std::move(e));

  for (std::size_t n = 0; n < ordered.size(); ++n) {
    const EventSpec& spec = ordered[n];
    PreviewedTransfer event = make_event(n + 1, spec);
    const std::string& packet = event.transfer.id;
    if (!spec.payload.empty()) capture.payloads[packet] = spec.payload;
    if (spec.decodedEvent) {
      DecodedEvent ev;
      ev.id = "ev-" + std::to_string(capture.decodedEvents.size() + 1);
      ev.timestamp = event.transfer.timestamp;
      ev.packetId = packet;
      ev.deviceKey = kDeviceKey;
      ev.decoder = spec.type == UsbTransferType::Interrupt ? "hid" : "cdc";
      ev.event = spec.type == UsbTransferType::Interrupt ? "Input Report" : "Serial Data";
      ev.summary = ev.event.str() + " " + std::to_string(n);
      capture.decodedEvents.push_back(std::move(ev));
    }
    if (spec.descriptor && spec.status == 0) {
      UsbDescriptorNode node;
      node.id = "desc-" + std::to_string(capture.descriptors.size() + 1);
      node.deviceKey = kDeviceKey;
      node.packetId = packet;
      node.kind = "device-descriptor";
      node.title = "Device Descriptor";
      node.fields["Max Packet Size"] = std::to_string(spec.ep0Size);
      capture.descriptors.push_back(std::move(node));
    }
    if (spec.completion && spec.status && *spec.status < 0) {
      Diagnostic d = new_diagnostic(DiagnosticSeverity::Error, "Transfer failed",
                                    "status " + std::to_string(*spec.status), "test", "test",
                                    {EvidenceRef{"packet", packet}});
      d.id = "diag-" + std::to_string(capture.diagnostics.size() + 1);
      capture.diagnostics.push_back(std::move(d));
    }
    capture.events.push_back(std::move(event));
  }
  return capture;
}

// What the capture thread counts by the time it has read `events` of the
// capture: the events, by transfer type (the session counts the rest).
inline TransferStatistics statistics_after(const Capture& capture, std::size_t events) {
  TransferStatistics s;
  s.totalPackets = events;
  for (std::size_t i = 0; i < events; ++i) {
    s.transferTypes[std::string(json_text(capture.events[i].transfer.transferType))] += 1;
  }
  return s;
}

// The capture as a loader would hand it over.
inline CaptureSession whole_session(const Capture& capture) {
  CaptureSession session;
  session.title = "Live USB Capture";
  session.snapshot = new_session_snapshot(capture.sessionId, capture.startedAt);
  session.snapshot.devices = capture.devices;
  session.snapshot.descriptors = capture.descriptors;
  session.snapshot.decodedEvents = capture.decodedEvents;
  session.snapshot.diagnostics = capture.diagnostics;
  session.records = capture.events;
  session.payloads = capture.payloads;
  session.rows = build_transaction_index(session.records, session.snapshot.decodedEvents);
  // As loading it from a session file settles it: the findings are the
  // capture's, the rows' verdicts and the statistics the session's.
  mark_settled_records(session.records, settle_row_verdicts(session.records, session.snapshot.devices, session.rows));
  session.snapshot.statistics = session_statistics(session.records, session.rows);
  return session;
}

// Cuts the capture into batches of `sizes` events (the last batch takes the
// rest), each carrying what belongs to its own events, as the capture sink does.
inline std::vector<LiveCaptureBatch> cut_into_batches(const Capture& capture, std::vector<std::size_t> sizes) {
  std::size_t planned = 0;
  for (const std::size_t size : sizes) planned += size;
  if (planned < capture.events.size()) sizes.push_back(capture.events.size() - planned);
  std::vector<LiveCaptureBatch> batches;
  std::size_t next = 0;
  for (const std::size_t size : sizes) {
    LiveCaptureBatch& batch = batches.emplace_back();
    batch.sessionId = capture.sessionId;
    batch.startedAt = capture.startedAt;
    if (batches.size() == 1) batch.devices = capture.devices;
    const std::size_t end = std::min(capture.events.size(), next + size);
    for (std::size_t i = next; i < end; ++i) {
      const PreviewedTransfer& event = capture.events[i];
      const std::string& packet = event.transfer.id;
      batch.transfers.push_back(event);
      if (const auto it = capture.payloads.find(packet); it != capture.payloads.end()) {
        batch.payloads.emplace(packet, it->second);
      }
      for (const auto& d : capture.descriptors) {
        if (d.packetId == packet) batch.descriptors.push_back(d);
      }
      for (const auto& e : capture.decodedEvents) {
        if (e.packetId == packet) batch.decodedEvents.push_back(e);
      }
      for (const auto& d : capture.diagnostics) {
        if (d.related.front().id == packet) batch.diagnostics.push_back(d);
      }
    }
    batch.statistics = statistics_after(capture, end);
    next = end;
  }
  return batches;
}

inline std::vector<std::size_t> random_sizes(std::mt19937& rng, std::size_t total) {
  std::vector<std::size_t> sizes;
  std::size_t sum = 0;
  while (sum < total) {
    // Mostly small batches, some empty ones, now and then a full flush.
    const std::size_t pick = rng() % 10;
    const std::size_t size = pick == 0 ? 0 : pick == 1 ? 128 : 1 + rng() % 24;
    sizes.push_back(size);
    sum += size;
  }
  return sizes;
}

// The model as the application core leaves it when a live capture starts.
inline void start_live_session(SessionModel& model) {
  clear_session(model);
  model.source = SessionSource::live();
  model.title = "Live USB Capture";
  model.snapshot.state.status = CaptureStatus::Running;
  rebuild_device_entries(model);
}

// A running live capture with the first `first` of `batches` ingested, its
// whole-session steps run by `runner` (or on this thread when null).
inline SessionModel live_model(const std::vector<LiveCaptureBatch>& batches, std::size_t first,
                               TraceRefreshRunner* runner) {
  SessionModel model = initial_session_state();
  model.trace_refresh.runner = runner;
  clear_session(model);
  model.source = SessionSource::live();
  model.snapshot.state.status = CaptureStatus::Running;
  for (std::size_t i = 0; i < first; ++i) ingest_live_batch(model, batches[i]);
  return model;
}

// Lets the work on the model's content away from the GUI thread end, and
// applies it as the following frames would.
inline void finish_session_work(SessionModel& model) {
  while (!session_work_settled(model)) {
    TraceRefreshState& refresh = model.trace_refresh;
    if (refresh.runner != nullptr && refresh.runner->latest() != nullptr) refresh.runner->latest()->join();
    if (refresh.redecode.job) refresh.redecode.job->join();
    if (refresh.analysis.job && !refresh.analysis.job->finished()) std::this_thread::yield();
    apply_trace_pass(model);
    apply_session_analysis(model);
    apply_live_redecode(model);
  }
}

}  // namespace quillon::test_capture
