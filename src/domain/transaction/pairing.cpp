#include "domain/transaction/pairing.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "domain/transaction/summary.h"
#include "usb-core/memory/huge_pages.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

using DecodedIndex = std::unordered_map<std::string_view, const DecodedEvent*>;

bool is_completion(std::string_view event_type) { return event_type == "callback" || event_type == "submit-error"; }

bool is_negative(const std::optional<std::int32_t>& status) { return status && *status < 0; }

const DecodedEvent* lookup(const DecodedIndex& index, std::string_view packet_id) {
  const auto it = index.find(packet_id);
  return it == index.end() ? nullptr : it->second;
}

void apply_summary(TransactionRow& row, const DecodedEvent* event) {
  TransactionSummary s = summarize_transaction(row, event);
  row.summary = std::move(s.summary);
  row.badge.assign(s.badge);
}

std::string make_tx_id(std::uint64_t seq) {
  std::string id = "tx-";
  id += std::to_string(seq);
  return id;
}

// Summaries are computed once per row at the end of the call, with the decoded
// event chosen by the row's last open or merge: most submissions are completed
// within the same call and would otherwise be summarised twice.
class Pairer {
 public:
  Pairer(PairingState& state, std::span<const DecodedEvent> decoded, std::vector<TransactionRow>& rows,
         std::size_t expected_rows)
      : state_(state), rows_(rows) {
    outcome_.firstNewRow = rows.size();
    index_.reserve(decoded.size());
    for (const DecodedEvent& event : decoded) index_.try_emplace(event.packetId, &event);  // first one wins
    new_row_events_.reserve(expected_rows);
  }

  void pair(const PreviewedTransfer& event) {
    const UsbTransfer& t = event.transfer;
    const std::size_t n = rows_.size();
    const std::optional<std::int64_t> time = parse_rfc3339_micros(t.timestamp);
    double rel_ms = static_cast<double>(n) * 0.5;
    if (time && state_.origin) rel_ms = static_cast<double>(std::max<std::int64_t>(*time - *state_.origin, 0)) / 1000.0;

    if (is_completion(t.eventType)) {
      const auto it = state_.pending.find(std::string_view(t.urbId));
      if (it != state_.pending.end()) {
        const PendingSubmission pending = it->second;
        state_.pending.erase(it);
        if (pending.position < n) {
          merge(pending, event, time);
          return;
        }
      }
      open(event, rel_ms, time, true);
      return;
    }
    open(event, rel_ms, time, false);
  }

  PairingOutcome finish() {
    for (std::size_t i = 0; i < new_row_events_.size(); ++i) {
      apply_summary(rows_[outcome_.firstNewRow + i], new_row_events_[i]);
    }
    for (const auto& [position, event] : merged_row_events_) apply_summary(rows_[position], event);
    return std::move(outcome_);
  }

 private:
  void open(const PreviewedTransfer& event, double rel_ms, std::optional<std::int64_t> time, bool completion) {
    const UsbTransfer& t = event.transfer;
    const std::size_t position = rows_.size();
    TransactionRow& row = rows_.emplace_back();
    row.seq = position + 1;
    row.txId = make_tx_id(row.seq);
    row.urbId = t.urbId;
    row.primaryPacketId = t.id;
    if (completion) {
      row.completePacketId = t.id;
    } else {
      row.submitPacketId = t.id;
    }
    row.timestamp = t.timestamp;
    row.relMs = rel_ms;
    row.deviceKey = t.deviceKey;
    row.endpoint = t.endpoint;
    row.endpointLabel = t.endpointLabel;
    row.direction = t.direction;
    row.transferType = t.transferType;
    row.status = t.status;
    row.isError = completion && is_negative(t.status);
    row.requestedLength = t.requestedLength;
    row.actualLength = t.actualLength;
    row.capturedLength = t.capturedLength;
    row.setup = t.setup;
    row.payloadPreviewHex = event.payloadPreviewHex;
    row.payloadPreviewAscii = event.payloadPreviewAscii;
    row.payloadTruncated = event.payloadTruncated;
    const DecodedEvent* decoded = lookup(index_, t.id);
    new_row_events_.push_back(decoded);
    if (row.isError) outcome_.sawError = true;

    if (completion || t.urbId.empty()) return;
    const PendingSubmission entry{position, time};
    if (auto it = state_.pending.find(std::string_view(t.urbId)); it != state_.pending.end()) {
      // The earlier submission can no longer be completed; forget its event.
      forget_remembered(it->second.position);
      it->second = entry;
    } else {
      state_.pending.emplace(t.urbId, entry);
    }
    if (decoded != nullptr) state_.rememberedEvents.insert_or_assign(t.id, *decoded);
  }

  void forget_remembered(std::size_t position) {
    if (position >= rows_.size() || !rows_[position].submitPacketId) return;
    const auto it = state_.rememberedEvents.find(std::string_view(*rows_[position].submitPacketId));
    if (it != state_.rememberedEvents.end()) state_.rememberedEvents.erase(it);
  }

  void merge(const PendingSubmission& pending, const PreviewedTransfer& event, std::optional<std::int64_t> time) {
    const UsbTransfer& t = event.transfer;
    TransactionRow& row = rows_[pending.position];
    const ChangedRow before{pending.position, row.durationUs, std::max(row.actualLength, row.capturedLength),
                            row.isError};

    const DecodedEvent* remembered = nullptr;
    if (row.submitPacketId) {
      const auto it = state_.rememberedEvents.find(std::string_view(*row.submitPacketId));
      if (it != state_.rememberedEvents.end()) {
        remembered = &taken_events_.emplace_back(std::move(it->second));
        state_.rememberedEvents.erase(it);
      }
    }

    row.completePacketId = t.id;
    row.status = t.status;
    row.isError = is_negative(t.status);
    row.actualLength = std::max(t.actualLength, t.capturedLength);
    row.capturedLength = std::max(row.capturedLength, t.capturedLength);
    if (row.payloadPreviewHex.empty() && !event.payloadPreviewHex.empty()) {
      row.primaryPacketId = t.id;
      row.payloadPreviewHex = event.payloadPreviewHex;
      row.payloadPreviewAscii = event.payloadPreviewAscii;
      row.payloadTruncated = event.payloadTruncated;
    } else if (is_negative(t.status)) {
      row.primaryPacketId = t.id;
    }
    if (time && pending.submitTime) {
      const std::int64_t delta = *time - *pending.submitTime;
      row.durationUs = delta > 0 ? static_cast<std::uint64_t>(delta) : 0;
    }

    const DecodedEvent* decoded = lookup(index_, t.id);
    if (decoded == nullptr && row.submitPacketId) decoded = lookup(index_, *row.submitPacketId);
    if (decoded == nullptr) decoded = remembered;

    if (pending.position < outcome_.firstNewRow) {
      outcome_.changedRows.push_back(before);
      merged_row_events_.emplace_back(pending.position, decoded);
    } else {
      new_row_events_[pending.position - outcome_.firstNewRow] = decoded;
    }
    if (row.isError) outcome_.sawError = true;
  }

  PairingState& state_;
  std::vector<TransactionRow>& rows_;
  DecodedIndex index_;
  PairingOutcome outcome_;
  std::vector<const DecodedEvent*> new_row_events_;  // by row position from firstNewRow
  std::vector<std::pair<std::size_t, const DecodedEvent*>> merged_row_events_;  // rows from before the call
  std::deque<DecodedEvent> taken_events_;  // remembered events taken out by merges; stable addresses
};

}  // namespace

PairingOutcome pair_urb_events(PairingState& state, std::span<const PreviewedTransfer> events,
                               std::span<const DecodedEvent> decoded, std::vector<TransactionRow>& rows) {
  Pairer pairer(state, decoded, rows, events.size());
  // Only the first event of a call may set the origin; a later call tries again.
  if (!state.origin && !events.empty()) state.origin = parse_rfc3339_micros(events.front().transfer.timestamp);
  for (const PreviewedTransfer& event : events) pairer.pair(event);
  return pairer.finish();
}

std::vector<TransactionRow> build_transaction_index(std::span<const PreviewedTransfer> events,
                                                    std::span<const DecodedEvent> decoded) {
  PairingState state;
  state.pending.reserve(64);
  std::vector<TransactionRow> rows;
  rows.reserve(events.size());
  advise_huge_pages(rows.data(), rows.capacity() * sizeof(TransactionRow));
  pair_urb_events(state, events, decoded, rows);
  return rows;
}

void rebuild_pairing_state(PairingState& state, std::span<const PreviewedTransfer> events,
                           std::span<const TransactionRow> rows) {
  state.reset();
  if (!events.empty()) state.origin = parse_rfc3339_micros(events.front().transfer.timestamp);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRow& row = rows[i];
    if (row.completePacketId || row.urbId.empty()) continue;
    state.pending.insert_or_assign(row.urbId, PendingSubmission{i, parse_rfc3339_micros(row.timestamp)});
  }
}

std::span<const std::uint8_t> find_transaction_payload(const TransactionRow& row, const PayloadMap& payloads) {
  const auto bytes_of = [&](std::string_view id) -> std::span<const std::uint8_t> {
    const auto it = payloads.find(std::string(id));
    if (it == payloads.end()) return {};
    return it->second;
  };
  if (auto bytes = bytes_of(row.primaryPacketId); !bytes.empty()) return bytes;
  if (row.submitPacketId) {
    if (auto bytes = bytes_of(*row.submitPacketId); !bytes.empty()) return bytes;
  }
  if (row.completePacketId) {
    if (auto bytes = bytes_of(*row.completePacketId); !bytes.empty()) return bytes;
  }
  return {};
}

}  // namespace quillon
