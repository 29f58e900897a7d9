#pragma once
// Pairing of URB events into transaction rows: each completion ("callback" or
// "submit-error") is joined to the latest open submission of the same URB on
// the same pipe, recorded by the same capture interface. Pairing is
// incremental so that a live capture can pair batch by batch.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/transaction_row.h"
#include "usb-core/records/decoded_event.h"
#include "usb-core/records/urb_pipe.h"
#include "usb-core/text/compact_text.h"
#include "usb-core/text/shared_text.h"

namespace quillon {

inline PipeUrb pipe_urb(const PreviewedTransfer& record) {
  return pipe_urb(record.transfer, record.usbmonHeader.interface_id());
}

// The same, for the rules that follow a pipe's transfers in order (what a
// kernel drop cost): an IN and an OUT endpoint of one number are two pipes,
// but on control, so the endpoint keeps its direction bit.
inline PipeUrb directed_pipe_urb(const PreviewedTransfer& record) {
  PipeUrb key = pipe_urb(record);
  if (record.transfer.transferType != UsbTransferType::Control) {
    key.pipe.endpoint = static_cast<std::uint8_t>(key.pipe.endpoint | (record.transfer.endpoint & 0x80));
  }
  return key;
}

// A capture that records one bus on two interfaces holds each event twice,
// often with the same URB, event, time, status and bus. Each copy pairs on its
// own interface (see PipeUrb); a copy whose interface did not record the
// submission (an interface opened a moment later) still completes the request
// its twin's did. Failed completions alone are noted, so the map stays as
// small as the failures.
struct CompletionCopyKey {
  CompactUrbId urb;
  CompactTimestamp time;
  std::int32_t status = 0;
  std::uint32_t bus = 0;
  bool submitError = false;

  bool operator==(const CompletionCopyKey&) const = default;
};

struct CompletionCopyHash {
  std::size_t operator()(const CompletionCopyKey& key) const noexcept {
    const std::uint64_t rest = (std::uint64_t{key.bus} << 33) ^
                               (std::uint64_t{static_cast<std::uint32_t>(key.status)} << 1) ^ key.submitError;
    return key.urb.hash() ^ (key.time.hash() * 31) ^ static_cast<std::size_t>(rest * 0x9E3779B97F4A7C15ull);
  }
};

inline CompletionCopyKey completion_copy_key(const UsbTransfer& t) {
  return CompletionCopyKey{t.urbId, t.timestamp, t.status.value_or(0), t.bus ? *t.bus : 0xFFFFFFFFu,
                           t.eventType == kEventSubmitError};
}

struct PendingSubmission {
  std::size_t position = 0;                // row opened by the submission
  std::optional<std::int64_t> submitTime;  // microseconds since the epoch; absent when unparsable
  // The submission's endpoint address and whether it is a control transfer:
  // a completion in the other direction pairs only on a control pipe.
  std::uint8_t endpoint = 0;
  bool control = false;

  // Whether `completion`, found under the same id and pipe, is this URB's.
  bool takes(const UsbTransfer& completion) const { return completes_urb_on(endpoint, control, completion); }
};

struct PairingState {
  std::optional<std::int64_t> origin;  // microseconds since the epoch of the session's first event
  // By urbId and pipe; the key shares the submission's text.
  std::unordered_map<PipeUrb, PendingSubmission, PipeUrbHash> pending;
  // Decoded events of pending submissions, by packet id, so that a completion in
  // a later batch can still be summarised with its submission's event.
  std::unordered_map<CompactId, DecodedEvent> rememberedEvents;
  // Windows control rows completed with a data stage, by request id and
  // pipe, until their status stage (which may come in a later batch).
  struct CompletedControl {
    std::size_t position = 0;
    std::optional<std::int64_t> submitTime;
  };
  std::unordered_map<PipeUrb, CompletedControl, PipeUrbHash> completedControl;

  void reset() {
    origin.reset();
    pending.clear();
    rememberedEvents.clear();
    completedControl.clear();
  }
};

// A row that existed before the call and was merged into, with its values
// from before the merge.
struct ChangedRow {
  std::size_t position = 0;
  std::optional<std::uint64_t> durationUs;
  std::uint64_t bytes = 0;  // counted_bytes of the row
  bool isError = false;

  bool operator==(const ChangedRow&) const = default;
};

struct PairingOutcome {
  std::vector<ChangedRow> changedRows;  // in merge order
  std::size_t firstNewRow = 0;          // rows from here on were created by the call
  bool sawError = false;                // a created or updated row has isError set
};

// Pairs `events` in order into `rows`, extending and updating it in place.
// `decoded` are the decoded events that belong to these events.
PairingOutcome pair_urb_events(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                               ChunkedSpan<DecodedEvent> decoded, std::vector<TransactionRow>& rows);
PairingOutcome pair_urb_events(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                               ChunkedSpan<DecodedEvent> decoded, ChunkedList<TransactionRow>& rows);

// The rows of a whole capture, paired in one call with a fresh state. The
// rows' summaries are made on `threads` threads (0: one per processor, at
// most eight); the rows are the same for any count.
std::vector<TransactionRow> build_transaction_index(ChunkedSpan<PreviewedTransfer> events,
                                                    ChunkedSpan<DecodedEvent> decoded, unsigned threads = 0);

// Makes `state` consistent with a loaded session: origin from the first event,
// every row without a completion pending under its urbId and the pipe of the
// event that opened it, no remembered events.
void rebuild_pairing_state(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                           ChunkedSpan<TransactionRow> rows);

// The payload shown for a row: the first of its primary, submit and complete
// packet ids that maps to at least one byte; empty when none does. The result
// points into `payloads`. A pair across a kernel drop shows none its
// completion brought.
std::span<const std::uint8_t> find_transaction_payload(const TransactionRow& row, const PayloadMap& payloads);

}  // namespace quillon
