/*
 * Builds a CaptureSession in memory from fixed values, without clock or random input, so the same
 * count gives the same session again. make_sample_session fills the snapshot and then has
 * add_transfer_pairs append the URB events. Each event goes through add_event, which puts the
 * payload into session.payloads under the packet id and the record into session.records. Packet
 * ids come from the number of records already there, so the order of the calls decides which
 * packet the snapshot's references name.
 */
#pragma once
// Capture sessions made up for the session file's tests and benchmark: every
// kind of snapshot record, and URB events in submission/callback pairs with
// payloads of several sizes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "domain/capture_session.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon::sample {

inline PayloadBytes make_payload(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // The sum wraps at 256: seed 250 gives 250, 1, 8, 15. As 7 is odd, the pattern repeats only
  // after 256 bytes, so a shifted or cut payload shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Sets the previews the way the capture sources do: from the first 96 bytes.
inline void set_previews(PreviewedTransfer& record, const PayloadBytes& bytes) {
  // With a limit of 96, a payload of 96 bytes is shown whole and not marked truncated; one of 97
  // shows 96 bytes and is. The length kept is that of the preview, not of the payload.
  const std::size_t shown = std::min(bytes.size(), kPayloadPreviewLimit);
  std::span<const std::uint8_t> head(bytes.data(), shown);
  record.payloadPreview = PayloadPreview(head);
  record.payloadPreviewLength = shown;
  record.payloadTruncated = bytes.size() > kPayloadPreviewLimit;
}

// One URB event; `payload_size` < 0 means no payload.
inline void add_event(CaptureSession& session, std::size_t index, std::uint64_t urb, bool completion,
                      UsbTransferType type, std::uint8_t endpoint, long payload_size) {
  PreviewedTransfer record;
  UsbTransfer& t = record.transfer;
  t.id = "packet-" + std::to_string(index);
  // Events lie one microsecond apart, so time order is index order. Index 1000003 carries into the
  // seconds: one second after the base, plus 3 microseconds.
  t.timestamp = format_rfc3339_micros(1795860900 + static_cast<std::int64_t>(index / 1000000),
                                      static_cast<std::int64_t>(index % 1000000));
  // Sixteen hex digits and the terminator take 17 of the 20 bytes. Both events of a pair pass the
  // same `urb`, and the equal text is what ties them together.
  char urb_text[20];
  std::snprintf(urb_text, sizeof urb_text, "%llx", static_cast<unsigned long long>(0xffff8800'00000000ULL + urb));
  t.urbId = urb_text;
  t.eventType = completion ? "callback" : "submission";
  t.deviceKey = "linux:1:7";
  t.bus = 1;
  t.address = 7;
  t.endpoint = endpoint;
  // Bit 7 of a USB endpoint address gives the direction: 0x81 is IN, 0x02 is OUT.
  t.direction = (endpoint & 0x80) ? UsbDirection::In : UsbDirection::Out;
  t.endpointLabel = std::string((endpoint & 0x80) ? "0x81 IN" : "0x02 OUT");
  t.transferType = type;
  // A submission has no status at all, which differs from a status of 0. Completions at index 5,
  // 27, 49 and so on fail with -32; index 16 also leaves remainder 5, but is a submission when
  // pairs start at an even index.
  if (completion) t.status = (index % 11 == 5) ? -32 : 0;
  t.requestedLength = payload_size < 0 ? 64 : static_cast<std::uint64_t>(payload_size);
  t.actualLength = payload_size < 0 ? 0 : static_cast<std::uint64_t>(payload_size);
  t.capturedLength = t.actualLength;
  // Only the submission of a control transfer carries a setup packet; this one is the standard
  // request for the 18-byte device descriptor.
  if (type == UsbTransferType::Control && !completion) {
    t.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0x0000, 18};
  }
  // Size 0 still gets a dataRef and an empty entry in the map, so an empty payload stays distinct
  // from none.
  if (payload_size >= 0) {
    t.dataRef = "payload-" + std::to_string(index);
    PayloadBytes bytes = make_payload(static_cast<std::size_t>(payload_size), static_cast<std::uint8_t>(index));
    // The previews must be taken before the bytes are moved into the map.
    set_previews(record, bytes);
    session.payloads.emplace(t.id, std::move(bytes));
  }
  session.records.push_back(std::move(record));
}

// `pairs` submission/callback pairs on a bulk IN endpoint, payloads cycling
// through sizes that matter for the previews (none, empty, 96, 97, 512).
inline void add_transfer_pairs(CaptureSession& session, std::size_t pairs) {
  // Every fifth pair is a control transfer and the sizes repeat every seven, so it takes 35 pairs
  // to see each size with both types. Pair 0 is control without payload, pair 5 control with 512
  // bytes, pair 10 control with 96.
  static constexpr long kSizes[] = {-1, 0, 8, 96, 97, 512, 31};
  for (std::size_t p = 0; p < pairs; ++p) {
    // Read once, before either event is added: the completion is always the record right after its
    // submission. The URB number `p` restarts at 0 on each call, while the index goes on.
    std::size_t index = session.records.size();
    bool control = p % 5 == 0;
    UsbTransferType type = control ? UsbTransferType::Control : UsbTransferType::Bulk;
    std::uint8_t ep = control ? 0x80 : 0x81;
    // The submission never has a payload; the size under test goes to the completion.
    add_event(session, index, p, false, type, ep, -1);
    add_event(session, index + 1, p, true, type, ep, kSizes[p % 7]);
  }
}

// A session with every kind of snapshot record and `pairs` URB pairs.
inline CaptureSession make_sample_session(std::size_t pairs = 8) {
  CaptureSession s;
  SessionView& v = s.snapshot;
  v.sessionId = "import-2f1c6c1e-7d0a-4a8e-9a55-1b6f0c2d9e11";
  v.state = CaptureState{CaptureStatus::Finished, "2026-11-28T10:15:00.000Z", "2026-11-28T10:15:02.500Z", std::nullopt};
  CaptureTrigger trigger;
  trigger.enabled = true;
  trigger.direction = UsbDirection::In;
  trigger.hex = "a55a";
  trigger.packetLimit = 1000;
  v.request = CaptureRequest{"linux-usbmon1", CaptureScope::Device, "linux:1:7", 65535, 65535, trigger};
  v.adapter = CaptureAdapter{"linux-usbmon1", HostPlatform::Linux, "usbmon bus 1", AdapterStatus::Available, ""};

  UsbDeviceSummary dev;
  dev.key = "linux:1:7";
  dev.platform = HostPlatform::Linux;
  dev.bus = 1;
  dev.address = 7;
  dev.vid = "0483";
  dev.pid = "5740";
  dev.product = "STM32 Virtual ComPort \xE2\x80\x94 \xE6\xB5\x8B\xE8\xAF\x95";
  dev.usbVersion = "2.00";
  dev.interfaces.push_back(UsbInterfaceSummary{0, "CDC Control", 2, 2, 1, "cdc_acm"});
  dev.interfaces.push_back(UsbInterfaceSummary{1, "CDC Data", 10, 0, 0, std::nullopt});
  v.devices.push_back(dev);
  // Only key and platform are set, so the other fields are stored with their defaults.
  UsbDeviceSummary hub;
  hub.key = "linux:1:1";
  hub.platform = HostPlatform::Linux;
  v.devices.push_back(hub);

  UsbDescriptorNode config{"desc-0", "linux:1:7", "packet-1", "configuration-descriptor", "Configuration Descriptor",
                           {{"Length", "9"}, {"wTotalLength", "67"}}, {}};
  config.children.push_back(UsbDescriptorNode{"", "linux:1:7", "packet-1", "interface-descriptor",
                                              "Interface Descriptor", {{"bInterfaceNumber", "0"}}, {}});
  // The tree is three levels deep and is finished before push_back copies it; a child added to
  // `config` later would not reach the snapshot.
  config.children[0].children.push_back(
      UsbDescriptorNode{"", "linux:1:7", std::nullopt, "endpoint-descriptor", "Endpoint 0x81", {}, {}});
  v.descriptors.push_back(config);
  v.descriptors.push_back(UsbDescriptorNode{"desc-1", "linux:1:7", std::nullopt, "string-descriptor", "String", {}, {}});

  // The quotes and the newline in the last text have to be escaped in JSON.
  v.decodedEvents.push_back(DecodedEvent{"ev-0", "2026-11-28T10:15:00.000003Z", "packet-3", "linux:1:7", "cdc",
                                         "AT Command", "AT+GMR", "line \"1\"\n", DiagnosticSeverity::Info});
  v.decodedEvents.push_back(DecodedEvent{"ev-1", "2026-11-28T10:15:00.000005Z", "packet-5", "linux:1:7", "cdc",
                                         "Line Coding", "115200 8N1", "", DiagnosticSeverity::Warning});

  // 0.5 is exact in binary, so it compares equal after a trip through text. The evidence names
  // packet-11 before packet-10, which would show up if the list were sorted.
  Diagnostic diag{"diag-0", DiagnosticSeverity::Error, "usb.transfer.failed-completion", 0.5f, "Transfer stalled",
                  "EPIPE", "Firmware rejected the frame.", "Check the length field.",
                  {EvidenceRef{"packet", "packet-11"}, EvidenceRef{"packet", "packet-10"}}};
  v.diagnostics.push_back(diag);

  v.timeline.push_back(TimelineEvent{"tl-1", "2026-11-28T10:15:00.036250Z", DiagnosticSeverity::Error,
                                     "Bulk EP 0x02 OUT stalled (-EPIPE)", "Firmware rejected malformed 0xA55A frame.",
                                     {EvidenceRef{"packet", "packet-11"}}});
  // Covers a timestamp without a fraction, a missing detail and an empty evidence list.
  v.timeline.push_back(TimelineEvent{"tl-2", "2026-11-28T10:15:01Z", DiagnosticSeverity::Info, "Idle", std::nullopt, {}});

  // Fixed numbers that do not follow `pairs`. The packet counts fit the default of 8: 16 events,
  // of which pairs 0 and 5 make 4 control and the rest 12 bulk. The byte total is the sum of the
  // two endpoints below, 1200 + 34.
  v.statistics.totalPackets = 16;
  v.statistics.totalBytes = 1234;
  v.statistics.errorCount = 1;
  v.statistics.throughputBps = 3948.8;
  v.statistics.transferTypes = {{"bulk", 12}, {"control", 4}};
  v.statistics.topEndpoints = {EndpointStat{"0x81 IN", 12, 1200}, EndpointStat{"0x80 IN", 4, 34}};

  v.filters.direction = UsbDirection::In;
  v.filters.text = "stall";
  v.annotations.push_back(SessionAnnotation{"note-1", "packet", "packet-11", "look here", "2026-11-28T11:00:00.000Z"});
  v.metadata = {{"origin", "built-in-lab"}, {"sourcePath", "/tmp/x.pcapng"}, {"title", "STM32H7 \xE2\x80\x94 Enumeration"}};
  s.title = v.metadata["title"];

  // The session has no records yet, so ids start at packet-0. The references to packet-11 above
  // have a record only from 6 pairs up.
  add_transfer_pairs(s, pairs);
  return s;
}

}  // namespace quillon::sample
