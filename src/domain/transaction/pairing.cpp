#include "domain/transaction/pairing.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "domain/transaction/summary.h"
#include "usb-core/memory/thread_room.h"
#include "domain/view/chunked_pass.h"
#include "usb-core/memory/huge_pages.h"
#include "usb-core/stats/transfer_statistics.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {
namespace {

bool is_negative(const std::optional<std::int32_t>& status) { return status && *status < 0; }

// A row summarised by its decoded event shares the event's text; control
// requests repeat their summaries ("GET_DESCRIPTOR (Device · 18 B)"), and the
// rows of one thread share those made last.
void apply_summary(TransactionRow& row, const DecodedEvent* event) {
  TransactionSummary s = summarize_transaction(row, event);
  if (event != nullptr && event->summary.view() == s.summary) {
    row.summary = event->summary;
  } else {
    thread_local RecentTexts<8> recent;
    row.summary = recent.get(s.summary);
  }
  row.badge.assign(s.badge);
}

// Packet ids compared by length first, then byte by byte: numbered ids such
// as "packet-9" and "packet-10" are then in their numeric order.
bool id_less(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool id_less(const CompactId& a, const CompactId& b) {
  // Two packet numbers: their texts differ in length exactly when the
  // numbers differ in digits, so the numbers give the same order.
  const std::optional<std::uint64_t> x = a.number_of(IdPrefix::Packet);
  const std::optional<std::uint64_t> y = b.number_of(IdPrefix::Packet);
  if (x && y) return *x < *y;
  CompactId::Buffer p, q;
  return id_less(a.view(p), b.view(q));
}

// The decoded event of a packet id: the first one in list order. Capture
// sources hand over the decoded events in the order of their packets, so
// their ids are usually already sorted; then a search that starts where the
// previous one ended finds an event in a step or two, without building an
// index. Any other order falls back to a hash index. Both give the first
// event of a packet id, so the choice never changes a result.
class DecodedLookup {
 public:
  explicit DecodedLookup(ChunkedSpan<DecodedEvent> decoded) : decoded_(decoded) {
    for (std::size_t i = 1; i < decoded.size(); ++i) {
      if (id_less(decoded[i].packetId, decoded[i - 1].packetId)) {
        sorted_ = false;
        break;
      }
    }
    if (sorted_) return;
    index_.reserve(decoded.size());
    for (const DecodedEvent& event : decoded) index_.try_emplace(event.packetId, &event);  // first one wins
  }

  // For ids asked in rising order, as the events of a call are.
  const DecodedEvent* find_next(const CompactId& packet_id) {
    if (!sorted_) return find_in_index(packet_id);
    cursor_ = lower_bound_from(cursor_, packet_id);
    return event_at(cursor_, packet_id);
  }

  // For an id asked out of turn; leaves the position of find_next alone.
  const DecodedEvent* find(const CompactId& packet_id) const {
    if (!sorted_) return find_in_index(packet_id);
    return event_at(lower_bound_from(cursor_, packet_id), packet_id);
  }

 private:
  using Index = std::unordered_map<CompactId, const DecodedEvent*>;

  const DecodedEvent* find_in_index(const CompactId& packet_id) const {
    if (index_.empty()) return nullptr;
    const auto it = index_.find(packet_id);
    return it == index_.end() ? nullptr : it->second;
  }

  const DecodedEvent* event_at(std::size_t position, const CompactId& packet_id) const {
    if (position < decoded_.size() && decoded_[position].packetId == packet_id) return &decoded_[position];
    return nullptr;
  }

  bool less_than(std::size_t position, const CompactId& packet_id) const {
    return id_less(decoded_[position].packetId, packet_id);
  }

  // The first position whose id is not below `packet_id`, found by galloping
  // from `hint` towards it and then bisecting.
  std::size_t lower_bound_from(std::size_t hint, const CompactId& packet_id) const {
    const std::size_t n = decoded_.size();
    std::size_t lo = 0;
    std::size_t hi = n;
    std::size_t step = 1;
    if (hint < n && less_than(hint, packet_id)) {
      lo = hint + 1;  // everything before lo is below
      for (;;) {
        const std::size_t probe = lo + step - 1;
        if (probe >= n) break;
        if (!less_than(probe, packet_id)) {
          hi = probe;
          break;
        }
        lo = probe + 1;
        step *= 2;
      }
    } else {
      hi = std::min(hint, n);  // hi is n or not below
      while (hi > 0) {
        const std::size_t probe = hi >= step ? hi - step : 0;
        if (less_than(probe, packet_id)) {
          lo = probe + 1;
          break;
        }
        hi = probe;
        step *= 2;
      }
    }
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (less_than(mid, packet_id)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  ChunkedSpan<DecodedEvent> decoded_;
  bool sorted_ = true;
  std::size_t cursor_ = 0;
  Index index_;
};

// Below a few thousand rows a thread costs more than it saves.
constexpr std::size_t kMinimumShare = 8192;

// A summary to be made once pairing is done.
struct DeferredSummary {
  const DecodedEvent* event = nullptr;
  bool wanted = false;
};

// Makes the deferred summaries, the rows shared out among `threads` threads
// (0: one per processor): each summary depends on its row and event alone.
void make_summaries(std::vector<TransactionRow>& rows, std::span<const DeferredSummary> deferred,
                    unsigned threads) {
  auto make = [&rows, deferred](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (deferred[i].wanted) apply_summary(rows[i], deferred[i].event);
    }
  };
  if (threads == 0) threads = default_thread_count();
  const std::size_t shares = std::max<std::size_t>(1, deferred.size() / kMinimumShare);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, shares));
  if (threads <= 1) {
    make(0, deferred.size());
    return;
  }
  // One share per thread; a thread done early takes the next share not yet begun.
  const std::size_t share = (deferred.size() + threads - 1) / threads;
  const std::size_t count = (deferred.size() + share - 1) / share;
  run_chunks_on_threads(count, threads, [&make, &deferred, share](std::size_t s) {
    make(s * share, std::min(deferred.size(), (s + 1) * share));
  });
}

// The row a failed completion was merged into, and the interface it came on.
struct CompletedRequest {
  std::size_t position = 0;
  std::uint32_t interface = 0;
};

// A row is summarised once it can no longer change within the call: when it
// is opened by an event that cannot be completed, when a completion merges
// into it, or when a later submission of its URB takes its place. Rows still
// waiting for their completion are summarised at the end of the call.
// `Rows` is a std::vector or a ChunkedList of rows.
template <class Rows>
class Pairer {
 public:
  // With `deferred`, the summaries are not made but noted there, by row
  // position, for the caller to make once pairing is done: a row's last
  // summary is made from its final values, so the result is the same.
  Pairer(PairingState& state, ChunkedSpan<DecodedEvent> decoded, Rows& rows,
         std::vector<DeferredSummary>* deferred = nullptr)
      : state_(state), rows_(rows), decoded_(decoded), deferred_(deferred) {
    outcome_.firstNewRow = rows.size();
  }

  void pair(const PreviewedTransfer& event) {
    const UsbTransfer& t = event.transfer;
    const std::size_t n = rows_.size();
    std::optional<std::int64_t> time = t.timestamp.number();
    if (!time) time = times_.parse(TextOf(t.timestamp));
    double rel_ms = static_cast<double>(n) * 0.5;
    if (time && state_.origin) rel_ms = static_cast<double>(std::max<std::int64_t>(*time - *state_.origin, 0)) / 1000.0;

    if (is_completion_record(t)) {
      const auto it = state_.pending.find(pipe_urb(event));
      if (it != state_.pending.end() && it->second.takes(t)) {
        const PendingSubmission pending = it->second;
        spare_ = state_.pending.extract(it);
        if (pending.position < n) {
          merge(pending, event, time);
          return;
        }
      }
      if (join_status_stage(event, time)) return;
      open(event, rel_ms, time, true);
      return;
    }
    open(event, rel_ms, time, false);
  }

  PairingOutcome finish() {
    // The waiting rows are in the pending map; it may hold more entries from
    // earlier calls than this call has rows, so walk whichever is shorter.
    const std::size_t new_rows = rows_.size() - outcome_.firstNewRow;
    if (state_.pending.size() <= new_rows) {
      for (const auto& [urb, pending] : state_.pending) summarize_if_waiting(pending.position);
    } else {
      for (std::size_t i = outcome_.firstNewRow; i < rows_.size(); ++i) summarize_if_waiting(i);
    }
    return std::move(outcome_);
  }

 private:
  void open(const PreviewedTransfer& event, double rel_ms, std::optional<std::int64_t> time, bool completion) {
    const UsbTransfer& t = event.transfer;
    const std::size_t position = rows_.size();
    TransactionRow& row = rows_.emplace_back();
    row.seq = position + 1;
    row.txId = CompactId::numbered(IdPrefix::Transaction, row.seq);
    row.urbId = t.urbId;  // shares the event's text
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
    row.isError = completion && is_failed_completion(t);
    row.requestedLength = t.requestedLength;
    row.actualLength = t.actualLength;
    row.capturedLength = t.capturedLength;
    // Without its submission, nothing tells what such a completion's
    // transfer sent.
    row.actualLengthUnknown = completion && completion_bytes(t, t.direction) != CompletionBytes::Own;
    row.setup = t.setup;
    if (completion && !t.setup && is_negative(t.status)) take_request_of_twin(row, event);
    row.payloadPreview = event.payloadPreview;
    row.payloadTruncated = event.payloadTruncated;
    row.captureInterface = static_cast<std::uint8_t>(event.usbmonHeader.interface_id());
    const DecodedEvent* decoded = decoded_.find_next(t.id);
    if (row.isError) outcome_.sawError = true;

    if (completion || t.urbId.empty()) {
      summarize(position, decoded);
      if (completion && !t.urbId.empty()) note_data_stage(event, position, std::nullopt);
      return;
    }
    const PipeUrb key = pipe_urb(event);
    if (!state_.completedControl.empty()) {  // a new request under that id
      const auto done = state_.completedControl.find(key);
      if (done != state_.completedControl.end()) state_.completedControl.erase(done);
    }
    const PendingSubmission entry{position, time, t.endpoint, t.transferType == UsbTransferType::Control};
    PendingMap::iterator it;
    bool inserted = false;
    if (spare_) {
      // Reuse the entry of a completed URB: no node allocation.
      spare_.key() = key;
      spare_.mapped() = entry;
      auto result = state_.pending.insert(std::move(spare_));
      it = result.position;
      inserted = result.inserted;
      if (!inserted) spare_ = std::move(result.node);
    } else {
      std::tie(it, inserted) = state_.pending.try_emplace(key, entry);
    }
    if (!inserted) {
      // The earlier submission can no longer be completed: its row is final
      // and its event is forgotten.
      summarize_if_waiting(it->second.position);
      forget_remembered(it->second.position);
      it->second = entry;
    }
    if (decoded != nullptr) state_.rememberedEvents.insert_or_assign(t.id, *decoded);
  }

  // Summarises a row opened by a submission of this call that no completion
  // has reached, with the decoded event of its submission.
  void summarize_if_waiting(std::size_t position) {
    if (position < outcome_.firstNewRow || position >= rows_.size()) return;
    TransactionRow& row = rows_[position];
    if (!row.submitPacketId || row.completePacketId) return;
    summarize(position, decoded_.find(*row.submitPacketId));
  }

  void summarize(std::size_t position, const DecodedEvent* event) {
    if (deferred_ == nullptr) {
      apply_summary(rows_[position], event);
      return;
    }
    if (deferred_->size() < rows_.size()) deferred_->resize(rows_.size());
    (*deferred_)[position] = DeferredSummary{event, true};
  }

  void forget_remembered(std::size_t position) {
    if (position >= rows_.size() || !rows_[position].submitPacketId) return;
    const auto it = state_.rememberedEvents.find(*rows_[position].submitPacketId);
    if (it != state_.rememberedEvents.end()) state_.rememberedEvents.erase(it);
  }

  // A Windows control completion that brought data is a data stage: its
  // status stage may follow (see join_status_stage), whether the row was
  // opened by the transfer's submission or, the submission not being in the
  // capture, by this completion itself.
  void note_data_stage(const PreviewedTransfer& event, std::size_t position, std::optional<std::int64_t> submit_time) {
    const UsbTransfer& t = event.transfer;
    if (t.transferType != UsbTransferType::Control || t.capturedLength == 0 || !windows_record(t)) return;
    state_.completedControl.insert_or_assign(pipe_urb(event), PairingState::CompletedControl{position, submit_time});
  }

  // Windows captures record a control transfer's status stage as a second
  // completion of the same request, after the one that brought the data
  // stage. It belongs to that transfer: it ends it, and a failure in it is
  // the transfer's status. Only an empty control completion of the request a
  // control row was last completed by, on the same pipe, is taken so; a
  // request resubmitted in between has opened a row of its own.
  bool join_status_stage(const PreviewedTransfer& event, std::optional<std::int64_t> time) {
    const UsbTransfer& t = event.transfer;
    if (state_.completedControl.empty() || t.transferType != UsbTransferType::Control || t.setup ||
        t.capturedLength != 0 || t.urbId.empty()) {
      return false;
    }
    const auto it = state_.completedControl.find(pipe_urb(event));
    if (it == state_.completedControl.end()) return false;
    const PairingState::CompletedControl done = it->second;
    state_.completedControl.erase(it);
    if (done.position >= rows_.size()) return false;
    TransactionRow& row = rows_[done.position];
    if (row.transferType != UsbTransferType::Control) return false;
    const ChangedRow before{done.position, row.durationUs, counted_bytes(row), row.isError};
    const bool status_changed = t.status && *t.status != 0 && row.status != t.status;
    if (status_changed) {
      row.status = t.status;
      row.isError = is_failed_completion(t);
      row.primaryPacketId = t.id;
    }
    if (time && done.submitTime) {
      const std::int64_t delta = *time - *done.submitTime;
      row.durationUs = delta > 0 ? static_cast<std::uint64_t>(delta) : 0;
    }
    if (status_changed) {
      const DecodedEvent* decoded = row.completePacketId ? decoded_.find(*row.completePacketId) : nullptr;
      if (decoded == nullptr && row.submitPacketId) decoded = decoded_.find(*row.submitPacketId);
      summarize(done.position, decoded);
    }
    if (done.position < outcome_.firstNewRow) outcome_.changedRows.push_back(before);
    if (row.isError) outcome_.sawError = true;
    return true;
  }

  void merge(const PendingSubmission& pending, const PreviewedTransfer& event, std::optional<std::int64_t> time) {
    const UsbTransfer& t = event.transfer;
    TransactionRow& row = rows_[pending.position];
    const ChangedRow before{pending.position, row.durationUs, counted_bytes(row), row.isError};
    if (row.transferType == UsbTransferType::Control) note_data_stage(event, pending.position, pending.submitTime);

    row.completePacketId = t.id;
    row.status = t.status;
    row.isError = is_failed_completion(t);
    const CompletionBytes moved = completion_bytes(t, row.direction);
    const bool counts_nothing = moved != CompletionBytes::Own;
    if (counts_nothing) {
      // The row keeps what its submission sent: all of it, once the transfer
      // succeeded; after a failure, no one knows how much, unless there was
      // nothing to send.
      row.actualLengthUnknown = moved == CompletionBytes::Unknown && row.actualLength > 0;
    } else {
      row.actualLength = std::max(t.actualLength, t.capturedLength);
    }
    row.capturedLength = std::max(row.capturedLength, t.capturedLength);
    if (row.payloadPreview.hex_size() == 0 && event.payloadPreview.hex_size() != 0) {
      row.primaryPacketId = t.id;
      row.payloadPreview = event.payloadPreview;
      row.payloadTruncated = event.payloadTruncated;
    } else if (is_negative(t.status)) {
      row.primaryPacketId = t.id;
    }
    if (time && pending.submitTime) {
      const std::int64_t delta = *time - *pending.submitTime;
      row.durationUs = delta > 0 ? static_cast<std::uint64_t>(delta) : 0;
    }

    // The submission's remembered event leaves the state whether or not it
    // is the one that names the row.
    auto remembered = state_.rememberedEvents.end();
    if (row.submitPacketId && !state_.rememberedEvents.empty()) {
      remembered = state_.rememberedEvents.find(*row.submitPacketId);
    }
    const DecodedEvent* decoded = decoded_.find_next(t.id);
    if (counts_nothing) {
      // What was read of such a completion is no part of the data sent: the
      // submission's own event names the row where it has one. The mass
      // storage decoder names a Windows write on its completion, by its outcome.
      const DecodedEvent* sent = row.submitPacketId ? decoded_.find(*row.submitPacketId) : nullptr;
      if (sent != nullptr || remembered != state_.rememberedEvents.end()) decoded = sent;
    }
    if (decoded == nullptr && row.submitPacketId) decoded = decoded_.find(*row.submitPacketId);
    if (decoded == nullptr && remembered != state_.rememberedEvents.end()) {
      // The remembered event is erased below: summarise with it now.
      apply_summary(row, &remembered->second);
      if (deferred_ != nullptr && pending.position < deferred_->size()) (*deferred_)[pending.position] = {};
    } else {
      summarize(pending.position, decoded);
    }
    if (remembered != state_.rememberedEvents.end()) state_.rememberedEvents.erase(remembered);

    if (is_negative(t.status) && row.setup) {
      failedRequests_.try_emplace(completion_copy_key(t),
                                  CompletedRequest{pending.position, event.usbmonHeader.interface_id()});
    }

    if (pending.position < outcome_.firstNewRow) outcome_.changedRows.push_back(before);
    if (row.isError) outcome_.sawError = true;
  }

  // A failed completion that found no submission on its own interface may be
  // the copy of one that did on another: it completes the same request, so
  // its row names that request and is judged by it.
  void take_request_of_twin(TransactionRow& row, const PreviewedTransfer& event) {
    if (failedRequests_.empty()) return;
    const auto it = failedRequests_.find(completion_copy_key(event.transfer));
    if (it == failedRequests_.end() || it->second.interface == event.usbmonHeader.interface_id()) return;
    const TransactionRow& twin = rows_[it->second.position];
    if (twin.transferType == row.transferType) row.setup = twin.setup;
  }

  using PendingMap = decltype(PairingState::pending);

  PairingState& state_;
  Rows& rows_;
  DecodedLookup decoded_;
  Rfc3339Reader times_;
  PendingMap::node_type spare_;  // taken out by the last completion
  std::vector<DeferredSummary>* deferred_;
  PairingOutcome outcome_;
  std::unordered_map<CompletionCopyKey, CompletedRequest, CompletionCopyHash> failedRequests_;
};

// Pairs `events` in order after the rows already there; with `deferred`, the
// summaries are noted there rather than made (see Pairer).
template <class Rows>
PairingOutcome pair_in_order(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                             ChunkedSpan<DecodedEvent> decoded, Rows& rows,
                             std::vector<DeferredSummary>* deferred) {
  Pairer<Rows> pairer(state, decoded, rows, deferred);
  // Only the first event of a call may set the origin; a later call tries again.
  if (!state.origin && !events.empty()) state.origin = timestamp_micros(events.front().transfer.timestamp);
  for (const PreviewedTransfer& event : events) pairer.pair(event);
  return pairer.finish();
}

}  // namespace

PairingOutcome pair_urb_events(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                               ChunkedSpan<DecodedEvent> decoded, std::vector<TransactionRow>& rows) {
  return pair_in_order(state, events, decoded, rows, nullptr);
}

PairingOutcome pair_urb_events(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                               ChunkedSpan<DecodedEvent> decoded, ChunkedList<TransactionRow>& rows) {
  return pair_in_order(state, events, decoded, rows, nullptr);
}

std::vector<TransactionRow> build_transaction_index(ChunkedSpan<PreviewedTransfer> events,
                                                    ChunkedSpan<DecodedEvent> decoded, unsigned threads) {
  PairingState state;
  state.pending.reserve(64);
  std::vector<TransactionRow> rows;
  rows.reserve(events.size());
  advise_huge_pages(rows.data(), rows.capacity() * sizeof(TransactionRow));
  if (threads == 0) threads = default_thread_count();
  // Every event that is not a completion opens a row, so at least that many
  // rows will be there: a helper faults their pages in ahead of the pass,
  // which then writes to memory that is ready.
  std::jthread ahead;
  if (threads > 1 && events.size() >= kMinimumShare) {
    try {
      require_room_for_threads();
      ahead = std::jthread([events, rows = rows.data()] {
        std::size_t opening = 0;
        for (const PreviewedTransfer& event : events) opening += !is_completion_record(event.transfer);
        populate_pages(rows, opening * sizeof(TransactionRow));
      });
    } catch (...) {  // no thread to be had: the pass faults the pages in itself
    }
  }
  // Pairing is one pass in capture order; the summaries, a third of its work,
  // are made afterwards on several threads.
  // Indexed by row position: never more entries than the rows reserved above.
  std::vector<DeferredSummary> deferred;
  deferred.reserve(events.size());
  pair_in_order(state, events, decoded, rows, &deferred);
  if (ahead.joinable()) ahead.join();
  deferred.resize(rows.size());
  make_summaries(rows, deferred, threads);
  return rows;
}

void rebuild_pairing_state(PairingState& state, ChunkedSpan<PreviewedTransfer> events,
                           ChunkedSpan<TransactionRow> rows) {
  state.reset();
  if (!events.empty()) state.origin = timestamp_micros(events.front().transfer.timestamp);
  // The pipe and capture interface are those of the event that opened the
  // row, whose wire address the row no longer holds once its traffic was
  // given to a device. Rows are
  // opened in the order of their events, so one walk finds them all; an event
  // missing from the list (a session altered by hand) is looked up by id.
  std::size_t cursor = 0;
  std::unordered_map<CompactId, std::size_t> by_id;
  const auto opening_event = [&](const CompactId& id) -> const PreviewedTransfer* {
    if (by_id.empty()) {
      for (std::size_t e = cursor; e < events.size(); ++e) {
        if (events[e].transfer.id == id) {
          cursor = e + 1;
          return &events[e];
        }
      }
      for (std::size_t e = 0; e < events.size(); ++e) by_id.try_emplace(events[e].transfer.id, e);
    }
    const auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &events[it->second];
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRow& row = rows[i];
    if (row.completePacketId || row.urbId.empty()) continue;
    const PreviewedTransfer* opened = row.submitPacketId ? opening_event(*row.submitPacketId) : nullptr;
    PipeUrb key;
    key.urb = row.urbId;
    if (opened != nullptr) {
      key = pipe_urb(*opened);
    } else {
      UsbTransfer from_row;
      from_row.deviceKey = row.deviceKey;
      from_row.endpoint = row.endpoint;
      key.pipe = urb_pipe(from_row);
    }
    state.pending.insert_or_assign(std::move(key),
                                   PendingSubmission{i, timestamp_micros(row.timestamp), row.endpoint,
                                                     row.transferType == UsbTransferType::Control});
  }
}

std::span<const std::uint8_t> find_transaction_payload(const TransactionRow& row, const PayloadMap& payloads) {
  const auto bytes_of = [&](const CompactId& id) -> std::span<const std::uint8_t> {
    const PayloadBytes* bytes = payloads.get(id);
    if (bytes == nullptr) return {};
    return *bytes;
  };
  if (auto bytes = bytes_of(row.primaryPacketId); !bytes.empty()) return bytes;
  if (row.submitPacketId) {
    if (auto bytes = bytes_of(*row.submitPacketId); !bytes.empty()) return bytes;
  }
  // A pair across a kernel drop shows no data its completion brought: it
  // may be a later transfer's.
  if (row.completePacketId && !row.spansKernelDrop) {
    if (auto bytes = bytes_of(*row.completePacketId); !bytes.empty()) return bytes;
  }
  return {};
}

}  // namespace quillon
