#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "usb-core/memory/huge_pages.h"
#include "domain/devices/device_attribution.h"
#include "domain/devices/device_descriptions.h"
#include "domain/linter/protocol_linter.h"
#include "domain/filter/quick_filter.h"
#include "domain/session/live_device_rules.h"
#include "domain/session/session_model.h"
#include "domain/session/session_statistics.h"
#include "domain/session/trace_refresh.h"
#include "domain/transaction/drop_spans.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/verdict/session_verdicts.h"

namespace quillon {
namespace {

// Grows `list` geometrically so that `extra` more entries fit, asking for huge
// pages for the new buffer before anything is moved into it: a live capture
// fills hundreds of megabytes of fresh memory, and on small pages every 4 KiB
// of it costs a page fault.
template <typename T>
void make_room(std::vector<T>& list, std::size_t extra) {
  const std::size_t needed = list.size() + extra;
  if (needed <= list.capacity()) return;
  std::vector<T> bigger;
  bigger.reserve(std::max(needed, list.capacity() * 2));
  advise_huge_pages(bigger.data(), bigger.capacity() * sizeof(T));
  bigger.insert(bigger.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  list.swap(bigger);
}

template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
  if (from.empty()) return;
  make_room(to, from.size());
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Elements shared with a save are copied only when the batch brings more.
template <typename T>
void append_moved(SharedVector<T>& to, std::vector<T>& from) {
  if (!from.empty()) append_moved(to.edit(), from);
}

// Chunks never move: growing costs no copy of what is there.
template <typename T>
void append_moved(ChunkedList<T>& to, std::vector<T>& from) {
  to.append_moved(from);
}

// The place among the records of the record a finding points at, as
// RecordOrder keys it; nothing for a finding of no record.
std::optional<std::uint64_t> finding_place(const RecordOrder& order, const Diagnostic& d) {
  const auto packet = std::find_if(d.related.begin(), d.related.end(),
                                   [](const EvidenceRef& r) { return r.kind == "packet"; });
  if (packet == d.related.end()) return std::nullopt;
  return order.key_of(CompactId(packet->id));
}

// Appends the batch's findings in capture order, as an import lists them:
// the capture thread raises a held failure's finding only once it settles
// it, after the findings of later records, so such a finding steps back
// over those to the place of its record. A finding of no record keeps its
// place and is never stepped over. Late findings are few and near the end.
void append_in_capture_order(SessionModel& model, std::vector<Diagnostic>& added) {
  if (added.empty()) return;
  std::vector<Diagnostic>& list = model.snapshot.diagnostics.edit();
  make_room(list, added.size());
  for (Diagnostic& d : added) {
    std::size_t at = list.size();
    if (const std::optional<std::uint64_t> place = finding_place(model.record_order, d)) {
      while (at > 0) {
        const std::optional<std::uint64_t> before = finding_place(model.record_order, list[at - 1]);
        if (!before || *before <= *place) break;
        --at;
      }
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(d));
  }
}

// The earlier rows pairing `records` may complete or end: those waiting under
// one of the records' URB ids on its pipe, as a submission or as a control transfer
// awaiting its status stage. Each position once; a superset is harmless.
std::vector<std::size_t> rows_awaiting(const PairingState& pairing, ChunkedSpan<PreviewedTransfer> records,
                                       std::size_t row_count) {
  std::vector<std::size_t> positions;
  if (pairing.pending.empty() && pairing.completedControl.empty()) return positions;
  for (const PreviewedTransfer& record : records) {
    if (record.transfer.urbId.empty()) continue;
    const PipeUrb urb = pipe_urb(record);
    if (const auto it = pairing.pending.find(urb); it != pairing.pending.end()) {
      positions.push_back(it->second.position);
    }
    if (const auto it = pairing.completedControl.find(urb); it != pairing.completedControl.end()) {
      positions.push_back(it->second.position);
    }
  }
  std::erase_if(positions, [&](std::size_t p) { return p >= row_count; });
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Names and describes the listed devices from every descriptor the session
// holds, as an import does. Only devices the capture sink listed stay: it
// lists each device at once and leaves out address 0, the default address a
// device answers on before it has its own.
void describe_live_devices(SessionModel& model) {
  std::vector<UsbDeviceSummary>& devices = model.snapshot.devices;
  std::vector<std::string> listed;
  listed.reserve(devices.size());
  for (const UsbDeviceSummary& device : devices) listed.push_back(device.key);
  std::sort(listed.begin(), listed.end());
  describe_devices_from_descriptors(devices, model.snapshot.descriptors, &model.payloads);
  if (devices.size() == listed.size()) return;
  std::erase_if(devices, [&](const UsbDeviceSummary& d) { return !std::binary_search(listed.begin(), listed.end(), d.key); });
}

// How far back a bulk STALL's mass-storage command wrapper is looked for, and
// how long its status wrapper is waited for, in rows: the command's own
// transfers follow one another closely.
constexpr std::size_t kCommandRows = 4096;

// What settling the live rows changed: the positions of the records it
// marked (which the raw lists test again), and whether any row's verdict
// changed (which the findings follow).
struct LiveSettled {
  std::vector<std::size_t> marked;
  bool changed = false;
};

// Judges the rows whose verdict needs more than their status, as an import
// does: a STALL the specification allows, a STALL that ended the data phase
// of a mass-storage command that passed, a completion that did not answer
// from a device that went away without answering since (marked
// disconnected, or silent for a second since, or enumerated again), a
// control request that timed out. Those changed leave the preset counts and
// come back, and rows from before the batch join the changed rows; those
// still open wait for the next batch. The failing completion's record is
// marked excused or accused too.
LiveSettled settle_live_verdicts(SessionModel& model, PairingOutcome& outcome, const std::vector<std::size_t>& awaiting) {
  LiveSettled settled;
  const ChunkedList<TransactionRow>& rows = model.rows;
  std::vector<std::size_t> candidates = std::exchange(model.undecided_failures, {});
  for (std::size_t i = outcome.firstNewRow; i < rows.size(); ++i) {
    if (row_needs_context(rows[i])) candidates.push_back(i);
  }
  for (const ChangedRow& changed : outcome.changedRows) {
    if (changed.position < rows.size() && row_needs_context(rows[changed.position])) {
      candidates.push_back(changed.position);
    }
  }
  if (candidates.empty()) return settled;
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::optional<std::size_t> from;
  std::vector<std::size_t> stalls;
  for (std::size_t position : candidates) {
    const TransactionRow& row = rows[position];
    if (!row_needs_context(row)) continue;
    if (row.transferType == UsbTransferType::Bulk && is_stall_status(*row.status)) stalls.push_back(position);
    if (!completion_is_error(row) || !is_no_answer_status(*row.status)) continue;
    const std::optional<std::size_t> at = find_record_position(model.records, failing_packet(row));
    if (at) from = std::min(from.value_or(*at), *at);
  }
  const UnplugCompletions unplug =
      from ? find_unplug_completions(ChunkedSpan<PreviewedTransfer>(model.records).subspan(*from), *from == 0)
           : UnplugCompletions{};
  const std::size_t commands_from = stalls.empty() || stalls.front() < kCommandRows ? 0 : stalls.front() - kCommandRows;
  const std::vector<CommandOutcome> outcomes = judge_command_stalls(rows, commands_from, stalls);
  std::size_t next_stall = 0;
  for (std::size_t position : candidates) {
    const TransactionRow& row = rows[position];
    if (!row_needs_context(row)) continue;
    bool passed = false;
    if (next_stall < stalls.size() && stalls[next_stall] == position) {
      const CommandOutcome outcome = outcomes[next_stall++];
      if (outcome == CommandOutcome::Open && rows.size() - position <= kCommandRows) {
        model.undecided_failures.push_back(position);
        continue;
      }
      passed = outcome == CommandOutcome::Passed;
    }
    const std::string packet = failing_packet(row);
    bool gone = false;
    if (is_no_answer_status(*row.status)) {
      // The system's word that the device left excuses only the failures
      // its leaving ended: those the device has not answered since.
      const bool open = contains_packet(unplug.open, packet);
      gone = contains_packet(unplug.unplugged, packet) ||
             (open && std::find(model.disconnected_devices.begin(), model.disconnected_devices.end(),
                                row.deviceKey.view()) != model.disconnected_devices.end());
      if (!gone && open) {
        model.undecided_failures.push_back(position);
        continue;
      }
    }
    const auto device = std::find_if(model.snapshot.devices.begin(), model.snapshot.devices.end(),
                                     [&](const UsbDeviceSummary& d) { return d.key == row.deviceKey.view(); });
    const UsbDeviceSummary* known = device == model.snapshot.devices.end() ? nullptr : &*device;
    const bool fault = is_fault(row_verdict(row, known, gone, passed));
    if (fault == completion_is_error(row)) continue;
    settled.changed = true;
    const bool counted = position < outcome.firstNewRow &&
                         std::find(awaiting.begin(), awaiting.end(), position) == awaiting.end();
    if (position < outcome.firstNewRow &&
        std::none_of(outcome.changedRows.begin(), outcome.changedRows.end(),
                     [&](const ChangedRow& c) { return c.position == position; })) {
      outcome.changedRows.push_back(
          ChangedRow{position, row.durationUs, counted_bytes(row),
                     completion_is_error(row)});
    }
    if (counted) remove_preset_row(model.preset_counts, row);
    set_completion_error(model.rows.edit(position), fault);
    if (counted) add_preset_row(model.preset_counts, rows[position]);
    const ChunkedList<PreviewedTransfer>& records = model.records;  // read without copying chunks
    if (const std::optional<std::size_t> at = find_record_position(records, packet)) {
      PreviewedTransfer& record = model.records.edit(*at);
      const bool was_error = is_error_completion(record);
      record.failureExcused = !fault;
      record.failureAccused = fault;
      model.live_statistics.note_verdict(was_error, is_error_completion(record));
      settled.marked.push_back(*at);
    }
  }
  return settled;
}

// Rows whose completion the kernel dropped read so as soon as the capture
// shows it: their completion must have come (a later transfer on their pipe
// completes, or their URB is submitted again) and the kernel told of a drop
// after their submission; they are named only while they are no more than
// the events dropped. Costs a look per new record, whatever the capture
// holds.
void note_lost_completions(SessionModel& model, ChunkedSpan<PreviewedTransfer> new_records,
                           const PairingOutcome& outcome) {
  // A completion that came after all (a pipe that completes out of order)
  // takes the mark back.
  for (const ChangedRow& changed : outcome.changedRows) model.lost_rows.completed(model.rows, changed.position);
  std::vector<std::uint64_t> lost;
  const std::vector<std::uint64_t>& drops = model.kernel_drop_points;
  const std::size_t first = model.records.size() - new_records.size();
  model.lost_completions.follow(new_records, first, drops.empty() ? std::nullopt : std::optional(drops.back()), lost);
  model.lost_rows.add(model.rows, model.records, model.record_order, std::move(lost),
                      model.snapshot.statistics.droppedEvents);
}

// Rows paired across a drop read so from the batch that completes them: every
// gap before a record is told with or before it, so the rows the batch
// completed are all there is to look at, before anything counts their
// latency.
void note_drop_spans(SessionModel& model, const PairingOutcome& outcome) {
  if (model.kernel_drop_points.empty()) return;
  const RecordOrder& order = model.record_order;
  const std::vector<std::uint64_t> drops = drop_keys(model.kernel_drop_points, model.records, order);
  for (const ChangedRow& changed : outcome.changedRows) mark_drop_span(model.rows, changed.position, drops, order);
  for (std::size_t i = outcome.firstNewRow; i < model.rows.size(); ++i) mark_drop_span(model.rows, i, drops, order);
}

// The statistics kept batch by batch are those a count of the whole session
// gives (checked in debug builds only: it costs a pass over the session).
void check_statistics_equal_fresh_count([[maybe_unused]] const SessionModel& model) {
#ifndef NDEBUG
  const TransferStatistics fresh = session_statistics(model.records, model.rows);
  const TransferStatistics& kept = model.snapshot.statistics;
  assert(fresh.totalBytes == kept.totalBytes && fresh.errorCount == kept.errorCount);
  assert(fresh.topEndpoints == kept.topEndpoints && fresh.throughputBps == kept.throughputBps);
#endif
}

}  // namespace

void ingest_live_batch(SessionModel& model, LiveCaptureBatch batch) {
  const TraceRefreshState& refresh = model.trace_refresh;
  if (trace_pass_pending(model) || refresh.analysis.job || refresh.redecode.job ||
      refresh.redecode.catching_up) {
    model.trace_refresh.held_batches.push_back(std::move(batch));
    return;
  }
  append_live_batch(model, std::move(batch), trace_query(model));
}

void append_live_batch(SessionModel& model, LiveCaptureBatch batch, const TraceQuery& lists_query) {
  SessionView& snapshot = model.snapshot;
  snapshot.sessionId = std::move(batch.sessionId);
  snapshot.state.startedAt = std::move(batch.startedAt);
  if (batch.devices) {
    snapshot.devices = std::move(*batch.devices);
    model.disconnected_devices = std::move(batch.disconnectedDevices);
    // Kept with the session, so that its file judges their failures as the capture does.
    keep_disconnected_devices(snapshot.metadata, model.disconnected_devices);
  }
  const bool brought_devices = batch.devices.has_value();
  // The capture thread's counts of what it read (its events by type, what
  // the kernel dropped); the bytes, endpoints, errors and throughput are
  // what the records and rows read, filled in below.
  snapshot.statistics = std::move(batch.statistics);
  model.dropped_batch_total = saturating_add(model.dropped_batch_total, batch.droppedBatches);

  const std::size_t first_new_record = model.records.size();
  // A session opened from a file and then given live batches is counted
  // whole once, before its first batch.
  if (model.live_statistics.records() != first_new_record) model.live_statistics.recount(model.records, model.rows);
  append_moved(model.records, batch.transfers);
  model.record_order.extend(model.records);
  model.live_statistics.add_records(model.records.subspan(first_new_record));
  // Kept with the session as places between its records, so that its rows
  // read the same once saved and reopened.
  for (std::size_t i = 0; i < batch.kernelDropPoints.size(); ++i) {
    const std::uint64_t through =
        i < batch.kernelDropTotals.size() ? batch.kernelDropTotals[i] : snapshot.statistics.droppedEvents;
    const std::uint64_t added = model.records.size() - first_new_record;
    const std::uint64_t before = first_new_record + std::min<std::uint64_t>(batch.kernelDropPoints[i], added);
    const std::optional<std::uint64_t> after = before == 0 ? std::nullopt : std::optional<std::uint64_t>(before - 1);
    add_kernel_drop_point(snapshot.metadata, KernelDropPoint{after, through});
    if (after && (model.kernel_drop_points.empty() || model.kernel_drop_points.back() != *after)) {
      model.kernel_drop_points.push_back(*after);
    }
  }
  model.payloads.assign_all(batch.payloads);  // a packet id already present gets the new bytes
  model.usbmon_iso.assign_all(batch.usbmonIso);

  const bool brought_descriptors = !batch.descriptors.empty();
  const std::size_t first_new_descriptor = snapshot.descriptors.size();
  append_moved(snapshot.descriptors, batch.descriptors);
  const std::size_t first_new_event = snapshot.decodedEvents.size();
  append_moved(snapshot.decodedEvents, batch.decodedEvents);
  append_in_capture_order(model, batch.diagnostics);
  mark_session_changed(model);
  // Whose traffic is whose and which class an endpoint serves, as an import
  // settles them; earlier rows may change with what the batch made known.
  const LiveRulesChanges changes =
      apply_live_device_rules(model, first_new_record, first_new_descriptor, first_new_event);
  // The sink's list replaces ours whole, so it is described again as well.
  if (brought_descriptors || brought_devices || changes.moved) describe_live_devices(model);

  const ChunkedSpan<PreviewedTransfer> new_records = model.records.subspan(first_new_record);
  // Rows are read through this and changed through model.rows, so that only
  // the chunks a change touches are copied while a save holds them.
  const ChunkedList<TransactionRow>& rows = model.rows;
  const ChunkedSpan<DecodedEvent> new_events = snapshot.decodedEvents.subspan(changes.first_event);
  // The preset counts follow the rows the batch adds or changes, rather than
  // a pass over the whole session: the rows pairing may complete leave them
  // first and come back as they end up.
  const std::vector<std::size_t> awaiting = rows_awaiting(model.pairing, new_records, model.rows.size());
  for (std::size_t position : awaiting) remove_preset_row(model.preset_counts, rows[position]);
  PairingOutcome outcome = pair_urb_events(model.pairing, new_records, new_events, model.rows);
  note_lost_completions(model, new_records, outcome);
  note_drop_spans(model, outcome);
  const LiveSettled settled = settle_live_verdicts(model, outcome, awaiting);
  badge_live_rows(model, outcome);
  for (std::size_t position : awaiting) add_preset_row(model.preset_counts, rows[position]);
  for (std::size_t i = outcome.firstNewRow; i < rows.size(); ++i) add_preset_row(model.preset_counts, rows[i]);

  model.live_statistics.note_rows(rows, outcome);
  model.live_statistics.fill(snapshot.statistics, model.records);
  check_statistics_equal_fresh_count(model);

  const std::vector<std::size_t> remarked_records = model.index.extend(index_lists(model), outcome);
  rebuild_device_entries(model);
  model.scope_buckets = extend_scope_buckets(model.scope_accumulator, model.rows, outcome);
  // The findings follow the rows the batch adds or changes; they can only
  // change when a descriptor or an error arrives, or earlier rows changed
  // device or class.
  const std::size_t first_unnoted_row = std::min(model.lint_tally.rows_seen(), outcome.firstNewRow);
  if (brought_descriptors || changes.moved) model.lint_tally.note_descriptors(snapshot.descriptors, rows);
  for (std::size_t position : awaiting) model.lint_tally.note_row(position, rows[position]);
  for (const ChangedRow& changed : outcome.changedRows) {
    if (changed.position < rows.size()) model.lint_tally.note_row(changed.position, rows[changed.position]);
  }
  for (std::size_t position : changes.rows) model.lint_tally.note_row(position, rows[position]);
  for (std::size_t i = first_unnoted_row; i < rows.size(); ++i) model.lint_tally.note_row(i, rows[i]);
  if (brought_descriptors || outcome.sawError || settled.changed || !changes.rows.empty()) {
    model.lint_findings = model.lint_tally.findings(snapshot.descriptors, rows);
  }

  // Earlier rows given another device are placed again.
  PairingOutcome listed = outcome;
  for (std::size_t position : changes.rows) {
    if (position >= outcome.firstNewRow) continue;
    const TransactionRow& row = rows[position];
    listed.changedRows.push_back(
        ChangedRow{position, row.durationUs, counted_bytes(row), completion_is_error(row)});
  }
  // Earlier records excused or accused with their rows leave or join an errors list.
  std::vector<std::size_t> changed_records = changes.records;
  for (std::size_t p : settled.marked) {
    if (p < first_new_record) changed_records.push_back(p);
  }
  // So do earlier records whose row became an error or stopped being one.
  changed_records.insert(changed_records.end(), remarked_records.begin(), remarked_records.end());
  extend_trace_view(model.trace, trace_source(model), lists_query, listed, first_new_record, changed_records);

  if (!changes.rows.empty() && model.focused_packet) {
    model.packet_detail = build_packet_detail(model, *model.focused_packet);
  }
  // The selection stays the user's: a capture selects no row by itself, so
  // that the table keeps following the newest rows. The brief waits for the
  // capture to end.
  // What the batch made known of a device's endpoints changes how its earlier
  // traffic reads: it is decoded again, away from this thread when long.
  if (!changes.redecode.empty()) redecode_device_records(model, changes.redecode, first_new_record, changes.as_decoded);
}

}  // namespace quillon
