#pragma once
// One paired transaction: a submission joined with its completion.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "domain/packed_optional.h"
#include "usb-core/records/usb_transfer.h"
#include "usb-core/text/compact_id.h"
#include "usb-core/text/payload_preview.h"
#include "usb-core/text/shared_text.h"
#include "usb-core/text/word_text.h"

namespace quillon {

// The eight-byte fields come first; the small ones share the last words,
// starting in the padding behind the latency's flag.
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
  std::uint64_t requestedLength = 0;
  std::uint64_t actualLength = 0;
  std::uint64_t capturedLength = 0;
  OptionalCompactId submitPacketId;
  OptionalCompactId completePacketId;
  PayloadPreview payloadPreview;  // shared with the event it was taken from
  [[no_unique_address]] PackedOptional<std::uint64_t> durationUs;
  std::uint8_t endpoint = 0;
  UsbDirection direction = UsbDirection::Unknown;
  UsbTransferType transferType = UsbTransferType::Unknown;
  std::optional<std::int32_t> status;
  std::optional<UsbSetupPacket> setup;
  bool isError : 1 = false;
  bool payloadTruncated : 1 = false;
  // A live row whose completion the kernel dropped (its capture buffer was
  // full): it will never complete, it is not waiting.
  bool completionLost : 1 = false;
  // Its completion must have come after a drop and never showed, but more
  // rows are so than the kernel dropped events: it may have lost it, and it
  // is not named LOST.
  bool completionMaybeLost : 1 = false;
  // Its submission and completion lie on either side of a kernel drop: the
  // completion may answer a later submission of the URB that the drop took,
  // so the time between them is no latency. Such a row claims nothing of
  // that completion as its own (see drop_spans.h): its status and wait are
  // kept only to judge the completion's record.
  bool spansKernelDrop : 1 = false;
  // Of a row that spans a drop: whether the completion it paired with is an
  // error by its own verdict, which its record and every error count follow
  // (the window's at this row); the row's isError stays clear.
  bool borrowedError : 1 = false;
  // Its completion recorded no count of the bytes moved, and nothing else
  // tells it: a Windows OUT transfer that failed (some of its bytes may have
  // gone before the error), or a Windows OUT completion without its
  // submission. Such a row has no actual length to show.
  bool actualLengthUnknown : 1 = false;
  // The capture interface of the event that opened the row (see
  // UsbmonHeaderFields): a file recording one bus on two interfaces holds
  // each transfer twice, and the rules that follow a device's transfers in
  // order follow each interface's apart.
  std::uint8_t captureInterface = 0;

  bool operator==(const TransactionRow&) const = default;
};

// An IN transaction whose submission never completed: nothing was received,
// so it has no actual length to show.
inline bool awaits_in_data(const TransactionRow& row) {
  return row.direction == UsbDirection::In && row.submitPacketId && !row.completePacketId;
}

// Whether the row has an actual length to show: not an IN transaction still
// waiting, nor a pair across a kernel drop, whose completion's length may be
// a later transfer's, nor a row whose completion recorded no count.
inline bool shows_actual_length(const TransactionRow& row) {
  return !awaits_in_data(row) && !row.spansKernelDrop && !row.actualLengthUnknown;
}

// The bytes the row moved, as it shows them: the completion's count where
// the capture records one, a write's submitted data where it never completed
// in the capture, and none where it shows no length (a read never answered,
// a pair across a kernel drop, a write whose count the capture does not
// know). The one reading of a row's bytes: its lane and time bucket, the
// totals and each endpoint's bytes all sum it.
inline std::uint64_t counted_bytes(const TransactionRow& row) {
  return shows_actual_length(row) ? row.actualLength : 0;
}

// The verdict on the completion the row paired with: the row's own, or for a
// pair across a kernel drop the one its completion keeps apart from it.
inline bool completion_is_error(const TransactionRow& row) {
  return row.spansKernelDrop ? row.borrowedError : row.isError;
}
inline void set_completion_error(TransactionRow& row, bool error) {
  if (row.spansKernelDrop) {
    row.borrowedError = error;
  } else {
    row.isError = error;
  }
}

}  // namespace quillon
