#pragma once
// One URB event as a live batch from device linux:1:7 (bus 1, address 7)
// carries it, for the tests and benchmarks that feed the session model batch
// by batch: a submission still in flight (-115) or a completion (0).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/previewed_transfer.h"
#include "usb-core/text/endpoint_label.h"

namespace quillon::testing {

inline PreviewedTransfer& add_live_event(std::vector<PreviewedTransfer>& transfers, std::uint64_t number,
                                         SharedText timestamp, std::string urb, bool completion,
                                         UsbTransferType type, std::uint8_t endpoint,
                                         std::uint64_t bulk_requested_length) {
  PreviewedTransfer& record = transfers.emplace_back();
  UsbTransfer& t = record.transfer;
  t.id = "packet-" + std::to_string(number);
  t.timestamp = std::move(timestamp);
  t.urbId = std::move(urb);
  t.eventType = completion ? "callback" : "submission";
  t.deviceKey = "linux:1:7";
  t.bus = 1;
  t.address = 7;
  t.direction = (endpoint & 0x80) != 0 ? UsbDirection::In : UsbDirection::Out;
  t.endpoint = endpoint;
  t.endpointLabel = format_endpoint_label(endpoint, t.direction);
  t.transferType = type;
  t.status = completion ? std::optional<std::int32_t>(0) : std::optional<std::int32_t>(-115);
  t.requestedLength = type == UsbTransferType::Bulk ? bulk_requested_length : 8;
  return record;
}

}  // namespace quillon::testing
