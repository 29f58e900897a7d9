#pragma once
// One paired transaction: a submission joined with its completion.
#include <cstdint>
#include <optional>
#include <string>

#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/compact_id.h"
#include "usb-core/text/payload_preview.h"
#include "usb-core/text/shared_text.h"
#include "usb-core/text/word_text.h"

namespace quillon {

// The small fields sit together so that they share words, and the ones the
// filters read come first.
struct TransactionRow {
  std::uint64_t seq = 0;  // 1 for the first row
  CompactId txId;         // "tx-<seq>"
  CompactUrbId urbId;  // the URB id of the events paired into the row
  CompactId primaryPacketId;
  CompactTimestamp timestamp;  // the primary event's
  double relMs = 0.0;
  SharedText deviceKey;
  SharedText endpointLabel;
  SharedText summary;
  WordText badge;  // "CTRL", "ENUM", "VEND", "HID", "CDC", "MSC", "UVC", "BULK", "INTR", "ISO" or "USB"
  std::uint8_t endpoint = 0;
  UsbDirection direction = UsbDirection::Unknown;
  UsbTransferType transferType = UsbTransferType::Unknown;
  bool isError = false;
  std::optional<std::int32_t> status;
  std::optional<UsbSetupPacket> setup;
  bool payloadTruncated = false;
  std::uint64_t requestedLength = 0;
  std::uint64_t actualLength = 0;
  std::uint64_t capturedLength = 0;
  std::optional<CompactId> submitPacketId;
  std::optional<CompactId> completePacketId;
  std::optional<std::uint64_t> durationUs;
  PayloadPreview payloadPreview;  // shared with the event it was taken from

  bool operator==(const TransactionRow&) const = default;
};

}  // namespace quillon
