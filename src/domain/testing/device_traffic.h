#pragma once
// One device's traffic as a live capture hands it over, batch by batch, for
// the tests that feed the session model: mass-storage commands with their data
// on bulk endpoints and key reports on an interrupt one, each batch carrying
// the decoders' events of its transfers, and every third completion held
// over to the next batch. A batch may begin with the device's configuration
// read, which names the classes of those endpoints only then.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "domain/devices/device_attribution.h"
#include "domain/live_batch.h"
#include "domain/testing/live_event.h"
#include "usb-core/decoder/transfer_payload.h"
#include "usb-core/text/payload_text.h"
#include "usb-core/text/rfc3339.h"

namespace quillon::testing {

class DeviceTraffic {
 public:
  LiveCaptureBatch batch(std::size_t transactions, bool configuration) {
    LiveCaptureBatch batch;
    batch.sessionId = "live-device-traffic";
    batch.startedAt = "2027-01-01T00:00:00.000Z";
    if (configuration) {
      static constexpr std::uint8_t kConfiguration[] = {
          0x09, 0x02, 39, 0, 2, 1, 0, 0x80, 50,  //
          0x09, 0x04, 0, 0, 2, 0x08, 0x06, 0x50, 0, 0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0,
          0x07, 0x05, 0x01, 0x02, 0x00, 0x02, 0,  //
          0x09, 0x04, 1, 0, 1, 0x03, 0x00, 0x00, 0, 0x07, 0x05, 0x83, 0x03, 8, 0, 10};
      add(batch, "ffff0000c0ffee00", false, UsbTransferType::Control, 0x80, {}).transfer.setup =
          UsbSetupPacket{0x80, 0x06, 0x0200, 0, sizeof kConfiguration};
      PreviewedTransfer& answer = add(batch, "ffff0000c0ffee00", true, UsbTransferType::Control, 0x80, kConfiguration);
      DecodedPayload decoded = decode_transfer_payload(answer.transfer, kConfiguration);
      for (UsbDescriptorNode& node : decoded.descriptors) batch.descriptors.push_back(std::move(node));
      for (DecodedEvent& event : decoded.events) batch.decodedEvents.push_back(std::move(event));
    }
    for (std::size_t i = 0; i < transactions; ++i) {
      const std::string urb = "ffff0001" + std::to_string(10000000 + urbs_++);
      const bool bulk = i % 2 == 0;
      const UsbTransferType type = bulk ? UsbTransferType::Bulk : UsbTransferType::Interrupt;
      std::vector<std::uint8_t> bytes;
      if (bulk) {
        // A mass-storage command block on the bulk OUT endpoint, then its data
        // on the IN one: a data phase only once the endpoints' class is known.
        std::vector<std::uint8_t> cbw = {'U', 'S', 'B', 'C', static_cast<std::uint8_t>(i), 0, 0, 0, 64, 0, 0, 0, 0x80, 0, 10, 0x28};
        cbw.resize(31);
        const std::string command = "ffff0002" + std::to_string(10000000 + urbs_++);
        add(batch, command, false, type, 0x01, cbw);
        add(batch, command, true, type, 0x01, {});
        bytes.assign(64, static_cast<std::uint8_t>(i));
      } else {
        bytes = {0, 0, static_cast<std::uint8_t>(4 + i % 20), 0, 0, 0, 0, 0};  // a key report
      }
      const std::uint8_t endpoint = bulk ? 0x81 : 0x83;
      add(batch, urb, false, type, endpoint, {});
      // Every third completion comes in the next batch, completing a row the session holds open.
      if (i % 3 == 2) {
        waiting_.push_back({urb, type, endpoint, bytes});
      } else {
        add(batch, urb, true, type, endpoint, bytes);
      }
      if (i == 0) {
        for (const Waiting& w : std::exchange(waiting_, {})) add(batch, w.urb, true, w.type, w.endpoint, w.bytes);
      }
    }
    for (PreviewedTransfer& record : batch.transfers) {
      const auto bytes = batch.payloads.find(record.transfer.id);
      DecodedPayload decoded = decode_transfer_payload(
          record.transfer, bytes == batch.payloads.end() ? ByteView() : ByteView(bytes->second.data(), bytes->second.size()));
      if (record.transfer.transferType == UsbTransferType::Control) continue;
      for (DecodedEvent& event : decoded.events) batch.decodedEvents.push_back(std::move(event));
    }
    std::stable_sort(batch.decodedEvents.begin(), batch.decodedEvents.end(), [](const DecodedEvent& a, const DecodedEvent& b) {
      return packet_number(a.packetId) < packet_number(b.packetId);
    });
    batch.statistics.totalPackets = events_;
    return batch;
  }

 private:
  struct Waiting {
    std::string urb;
    UsbTransferType type;
    std::uint8_t endpoint;
    std::vector<std::uint8_t> bytes;
  };

  PreviewedTransfer& add(LiveCaptureBatch& batch, const std::string& urb, bool completion, UsbTransferType type,
                         std::uint8_t endpoint, std::span<const std::uint8_t> bytes) {
    ++events_;
    PreviewedTransfer& record = add_live_event(
        batch.transfers, events_,
        format_rfc3339_micros(1'800'000'000 + static_cast<std::int64_t>(events_ / 1000),
                              static_cast<std::int64_t>(events_ % 1000) * 100),
        urb, completion, type, endpoint, 31);
    UsbTransfer& t = record.transfer;
    if (!bytes.empty()) {
      t.actualLength = t.capturedLength = bytes.size();
      t.dataRef = "payload-" + std::to_string(events_);
      record.payloadPreview = PayloadPreview(bytes);
      record.payloadPreviewLength = bytes.size();
      batch.payloads.emplace(t.id, PayloadBytes(bytes.begin(), bytes.end()));
    }
    return record;
  }

  std::uint64_t events_ = 0;
  std::uint64_t urbs_ = 0;
  std::vector<Waiting> waiting_;
};

}  // namespace quillon::testing
