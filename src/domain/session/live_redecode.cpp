#include "domain/session/live_redecode.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <system_error>

#include "domain/devices/device_attribution.h"
#include "domain/filter/trace_filter.h"
#include "domain/session/live_device_rules.h"
#include "domain/session/session_model.h"
#include "domain/session/trace_refresh.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/summary.h"
#include "domain/view/chunked_pass.h"
#include "usb-core/decoder/transfer_payload.h"

namespace quillon {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Records decoded from their payloads at once, shared out to threads in
// tasks of kDecodeTask: a window's own events are held until the class pass
// has taken them, so it also bounds the memory they take.
constexpr std::size_t kDecodeWindow = 65536;
constexpr std::size_t kDecodeTask = 4096;
constexpr std::size_t kCancelCheck = 4096;  // rows between looks at the cancel flag
// Frame time the live batches held for a re-decode may take once it is in
// place (from the frame after the one that puts it there).
constexpr std::chrono::milliseconds kCatchUpBudget{4};

const CompactId& event_packet(const DecodedEvent& e) { return e.packetId; }

void throw_if_cancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw PassCancelled();
}

// packet_entry_positions for a list walked in order: the entries holding
// `packet_id` (whose number is `number`), none of them before `from`.
template <class List, class Key, class Id>
std::pair<std::size_t, std::size_t> entries_from(const List& list, std::size_t from, const Key& packet_id,
                                                 std::uint64_t number, Id id_of) {
  std::size_t first = from;
  while (first < list.size() && packet_number(id_of(list[first])) < number) ++first;
  std::size_t last = first;
  while (last < list.size() && packet_number(id_of(list[last])) == number) ++last;
  while (first != last && !(id_of(list[first]) == packet_id)) ++first;
  while (last != first && !(id_of(list[last - 1]) == packet_id)) --last;
  return {first, last};
}

// Where the events of the records decoded again went, found by packet id:
// those records are in ascending order of their packet numbers.
class NewEvents {
 public:
  NewEvents(const ChunkedList<DecodedEvent>& events, const ChunkedList<PreviewedTransfer>& records,
            std::span<const std::uint32_t> positions, std::span<const std::uint64_t> numbers,
            std::span<const std::size_t> first_event)
      : events_(events), records_(records), positions_(positions), numbers_(numbers), first_event_(first_event) {}

  // The first event of the packet; null when it has none.
  const DecodedEvent* first_of(const CompactId& packet_id) const {
    const std::uint64_t number = packet_number(packet_id);
    for (auto it = std::lower_bound(numbers_.begin(), numbers_.end(), number); it != numbers_.end() && *it == number;
         ++it) {
      const auto k = static_cast<std::size_t>(it - numbers_.begin());
      if (records_[positions_[k]].transfer.id != packet_id) continue;
      return first_event_[k] == kNone ? nullptr : &events_[first_event_[k]];
    }
    // A packet not decoded again.
    const auto [first, last] = packet_entry_positions(events_, packet_id, event_packet);
    return first == last ? nullptr : &events_[first];
  }

 private:
  const ChunkedList<DecodedEvent>& events_;
  const ChunkedList<PreviewedTransfer>& records_;
  std::span<const std::uint32_t> positions_;
  std::span<const std::uint64_t> numbers_;
  std::span<const std::size_t> first_event_;
};

// Builds in `fresh` the session's events with those of the listed records
// decoded again; notes each listed record's packet number and first new event.
void decode_events(RedecodeInput& in, std::span<const std::uint32_t> positions, ChunkedList<DecodedEvent>& fresh,
                   std::vector<std::uint64_t>& numbers, std::vector<std::size_t>& first_event,
                   const std::atomic<bool>* cancel) {
  const ChunkedList<PreviewedTransfer>& records = in.records;
  const ChunkedList<DecodedEvent>& old = in.events;
  const PayloadMap& payloads = *in.payloads;
  numbers.assign(positions.size(), 0);
  first_event.assign(positions.size(), kNone);

  // The events before the first record's stay as they are (and shared).
  const std::size_t start =
      packet_entry_positions(old, records[positions.front()].transfer.id, event_packet).first;
  fresh = old;
  fresh.resize(start);
  const auto take = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (in.owns_lists) {
        fresh.push_back(std::move(in.events.edit(i)));
      } else {
        fresh.push_back(old[i]);
      }
    }
  };

  std::vector<std::vector<DecodedEvent>> own(std::min(kDecodeWindow, positions.size()));
  std::vector<DecodedEvent> straddling;
  std::vector<DecodedEvent> decoded;
  std::size_t cursor = start;
  // A gap where the kernel dropped events ends the phases of the devices
  // decoded again, as it did when their records came.
  std::size_t next_drop = 0;
  const auto pass_drop_points = [&](std::uint64_t next) {
    if (!pass_kernel_drops(in.drop_points, next_drop, next)) return;
    for (const std::string& device : in.devices) in.decoder.restart_device(device);
  };
  for (std::size_t window = 0; window < positions.size(); window += kDecodeWindow) {
    const std::size_t count = std::min(kDecodeWindow, positions.size() - window);
    // What the decoders make of each record's payload, as they did when it
    // came: most of the time goes to finding the payloads, so it is shared out.
    const std::size_t tasks = (count + kDecodeTask - 1) / kDecodeTask;
    run_chunks_on_threads(
        tasks, static_cast<unsigned>(std::min<std::size_t>(tasks, default_thread_count())),
        [&](std::size_t task) {
          const std::size_t end = std::min(count, (task + 1) * kDecodeTask);
          for (std::size_t i = task * kDecodeTask; i < end; ++i) {
            const std::uint32_t p = positions[window + i];
            own[i].clear();
            if (p >= in.first_batch_record) continue;
            const UsbTransfer& t = records[p].transfer;
            const PayloadBytes* bytes = payload_of(payloads, t);
            own[i] = std::move(
                decode_transfer_payload(t, bytes != nullptr ? ByteView(bytes->data(), bytes->size()) : ByteView())
                    .events);
          }
        },
        cancel);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = window + i;
      const UsbTransfer& t = records[positions[k]].transfer;
      numbers[k] = packet_number(t.id);
      pass_drop_points(positions[k]);
      const auto [first, last] = entries_from(old, cursor, t.id, numbers[k], event_packet);
      take(cursor, first);
      const std::span<const DecodedEvent> mine = positions[k] >= in.first_batch_record
                                                     ? in_one_piece(old.subspan(first, last - first), straddling)
                                                     : std::span<const DecodedEvent>(own[i]);
      decoded.clear();
      if (positions[k] >= in.first_batch_record && in.batch_as_decoded) {
        decoded.assign(mine.begin(), mine.end());
      } else {
        in.decoder.decode(t, records[positions[k]].usbmonHeader.interface_id(), positions[k], mine, payloads,
                          in.classes, in.mass_storage, decoded);
        name_class_events(decoded, IdText(t.id));
      }
      if (!decoded.empty()) first_event[k] = fresh.size();
      for (DecodedEvent& event : decoded) fresh.push_back(std::move(event));
      cursor = last;
    }
  }
  take(cursor, old.size());
  pass_drop_points(std::numeric_limits<std::uint64_t>::max());  // gaps after the devices' last records
}

// Summarises and badges again the rows the listed records opened, with what
// follows from them.
void summarize_rows(const RedecodeInput& in, std::span<const std::uint32_t> positions, RedecodeResult& out,
                    const NewEvents& events, std::span<const std::uint64_t> numbers,
                    const std::atomic<bool>* cancel) {
  const ChunkedList<PreviewedTransfer>& records = in.records;
  const ChunkedList<TransactionRow>& rows = out.rows;  // changed only through out.rows.edit
  const auto opening_number = [](const TransactionRow& row) { return packet_number(opening_packet(row)); };
  // Rows are opened in capture order, so their opening packets are in order too.
  std::size_t r = static_cast<std::size_t>(
      std::partition_point(rows.begin(), rows.end(),
                           [&](const TransactionRow& row) { return opening_number(row) < numbers.front(); }) -
      rows.begin());
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (k % kCancelCheck == 0) throw_if_cancelled(cancel);
    const CompactId& id = records[positions[k]].transfer.id;
    while (r < rows.size() && opening_number(rows[r]) < numbers[k]) ++r;
    std::size_t opened = r;
    while (opened < rows.size() && opening_number(rows[opened]) == numbers[k] && opening_packet(rows[opened]) != id) {
      ++opened;
    }
    if (opened == rows.size() || opening_packet(rows[opened]) != id) continue;  // a completion: its row is its submission's

    TransactionRow& row = out.rows.edit(opened);
    remove_preset_row(out.preset_counts, row);
    const DecodedEvent* event = row.completePacketId ? events.first_of(*row.completePacketId) : nullptr;
    if (event == nullptr && row.submitPacketId) event = events.first_of(*row.submitPacketId);
    TransactionSummary summary = summarize_transaction(row, event);
    row.summary = std::move(summary.summary);
    row.badge.assign(summary.badge);
    badge_row_by_endpoint_class(row, in.classes);
    add_preset_row(out.preset_counts, row);
    out.changed_rows.push_back(opened);

    // A submission still waiting for its completion is summarised with its
    // new event then.
    if (row.completePacketId || !row.submitPacketId || *row.submitPacketId != id) continue;
    if (!std::binary_search(in.pending_rows.begin(), in.pending_rows.end(), opened)) continue;
    const DecodedEvent* first = events.first_of(id);
    out.remembered.push_back(RememberedEvent{id, first != nullptr ? std::optional(*first) : std::nullopt});
  }
}

}  // namespace

RedecodeResult redecode_records(RedecodeInput& in, const std::atomic<bool>* cancel) {
  RedecodeResult out;
  out.rows = std::move(in.rows);
  out.preset_counts = in.preset_counts;
  for (const std::string& device : in.devices) in.decoder.restart_device(device);
  // The decoder's look-up of the classes points into the copy it was made from.
  in.decoder.classes_changed();
  // The devices' records in capture order: each device's decoding carries
  // its own state from record to record, so they may interleave.
  std::vector<std::uint32_t> positions;
  for (const std::string& key : in.devices) {
    const auto list = in.device_records->find(key);
    if (list == in.device_records->end()) continue;
    std::vector<std::uint32_t> merged(positions.size() + list->second.size());
    std::merge(positions.begin(), positions.end(), list->second.begin(), list->second.end(), merged.begin());
    positions = std::move(merged);
  }
  if (!positions.empty()) {
    std::vector<std::uint64_t> numbers;
    std::vector<std::size_t> first_event;
    decode_events(in, positions, out.events, numbers, first_event, cancel);
    const NewEvents events(out.events, in.records, positions, numbers, first_event);
    summarize_rows(in, positions, out, events, numbers, cancel);
  } else {
    out.events = std::move(in.events);
  }
  in.events = {};
  out.decoder = std::move(in.decoder);

  out.lint_tally = *in.lint;
  for (const std::size_t position : out.changed_rows) out.lint_tally.note_row(position, out.rows[position]);
  if (!out.changed_rows.empty()) out.lint_findings = out.lint_tally.findings(in.descriptors, out.rows);
  throw_if_cancelled(cancel);
  out.index = SessionIndex::build({in.records, out.rows, out.events, in.descriptors, in.diagnostics}, cancel);
  if (in.lists_query) {
    const TraceSource source{out.rows, in.records, *in.payloads, in.annotations, out.index.error_seqs(),
                             out.index.error_records()};
    TraceView lists;
    refresh_trace_view(lists, source, *in.lists_query, PassSplit{.cancel = cancel});
    out.lists = std::move(lists);
    out.annotations = std::move(in.annotations);
  }
  in.records = {};
  return out;
}

RedecodeJob::RedecodeJob(RedecodeInput input, std::function<void()> on_finished)
    : input_(std::move(input)), on_finished_(std::move(on_finished)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    run();
  }
}

RedecodeJob::~RedecodeJob() {
  cancel_.store(true, std::memory_order_relaxed);
  join();
}

void RedecodeJob::join() {
  if (thread_.joinable()) thread_.join();
}

void RedecodeJob::run() {
  try {
    result_ = redecode_records(input_, &cancel_);
  } catch (const PassCancelled&) {
    result_.reset();
  } catch (const std::bad_alloc&) {
    result_.reset();  // done again on the GUI thread
  }
  // What the job held of the session is let go here, not on the GUI thread.
  input_ = RedecodeInput{};
  finished_.store(true, std::memory_order_release);
  if (on_finished_) on_finished_();
}

std::optional<RedecodeResult> RedecodeJob::take_result() {
  join();
  return std::exchange(result_, std::nullopt);
}

// The model's side.

namespace {

// Whether the lists of `query` depend on what rows say (summary, badge),
// which a re-decode changes: through the filter, or through the order of the
// Class column, which sorts by the badge.
bool lists_test_row_content(const TraceQuery& query) {
  if (query.sortColumn == TraceSortColumn::Type) return true;
  const TraceFilter filter(query.filter, query.preset, query.errorsOnly);
  return !filter.accepts_everything() && !filter.rejects_everything();
}

RedecodeInput redecode_input(SessionModel& model, std::span<const std::string> devices, std::size_t first_record,
                             bool batch_as_decoded, bool owns_lists) {
  RedecodeInput in;
  if (owns_lists) {
    in.records = model.records;
    in.rows = std::move(model.rows);
    in.events = std::move(model.snapshot.decodedEvents);
  } else {
    in.records = model.records;  // chunk tables only
    in.rows = model.rows;
    in.events = model.snapshot.decodedEvents;
  }
  in.owns_lists = owns_lists;
  in.payloads = &model.payloads;
  in.descriptors = model.snapshot.descriptors;
  in.diagnostics = model.snapshot.diagnostics;
  in.lint = &model.lint_tally;
  const LiveDeviceRules& rules = model.device_rules;
  in.device_records = &rules.device_records;
  in.first_batch_record = first_record;
  in.batch_as_decoded = batch_as_decoded;
  in.devices.assign(devices.begin(), devices.end());
  in.classes = rules.classes;
  in.decoder = rules.decoder;
  in.mass_storage = rules.mass_storage;
  in.drop_points = model.kernel_drop_points;
  in.preset_counts = model.preset_counts;
  in.pending_rows.reserve(model.pairing.pending.size());
  for (const auto& [urb, pending] : model.pairing.pending) in.pending_rows.push_back(pending.position);
  std::sort(in.pending_rows.begin(), in.pending_rows.end());
  const std::optional<TraceQuery>& shown = model.trace.cache.query;
  if (shown && lists_test_row_content(*shown)) {
    in.lists_query = shown;
    if (reads_bookmarks(*shown)) in.annotations = model.snapshot.annotations;
  }
  return in;
}

void put_redecode_in_place(SessionModel& model, RedecodeResult result) {
  TraceRefreshState& refresh = model.trace_refresh;
  if (refresh.runner != nullptr) refresh.runner->stop_all();  // passes read the rows that go
  CaptureSession old;
  old.rows = std::exchange(model.rows, std::move(result.rows));
  old.snapshot.decodedEvents = std::exchange(model.snapshot.decodedEvents, std::move(result.events));
  discard_content(model, std::move(old));
  discard_index(model, std::exchange(model.index, std::move(result.index)));
  mark_session_changed(model);  // a save taken while it ran holds the rows as decoded before
  model.preset_counts = result.preset_counts;
  std::swap(model.lint_tally, result.lint_tally);
  if (!result.changed_rows.empty()) model.lint_findings = std::move(result.lint_findings);
  LiveDeviceRules& rules = model.device_rules;
  rules.decoder = std::move(result.decoder);
  rules.decoder.classes_changed();
  auto& remembered = model.pairing.rememberedEvents;
  for (RememberedEvent& r : result.remembered) {
    if (r.event) {
      remembered.insert_or_assign(std::move(r.packet_id), std::move(*r.event));
    } else if (auto it = remembered.find(std::string_view(r.packet_id)); it != remembered.end()) {
      remembered.erase(it);
    }
  }

  // The lists shown were built from what the rows said before.
  const std::optional<TraceQuery> shown = model.trace.cache.query;
  bool stale = shown && lists_test_row_content(*shown);
  if (stale && result.lists && result.lists->cache.query == shown &&
      (!reads_bookmarks(*shown) || result.annotations == model.snapshot.annotations)) {
    std::swap(model.trace, *result.lists);
    if (refresh.runner != nullptr) refresh.runner->recycle(std::move(*result.lists));
    check_trace_lists_fresh(model.trace, trace_source(model));
    stale = false;
  }
  if (stale) {
    rebuild_trace_lists(model);
  } else if (shown != trace_query(model)) {
    refresh_trace_view(model);  // the pass for the query asked for meanwhile read the rows that went
  }
  if (!result.changed_rows.empty() && model.focused_packet) {
    model.packet_detail = build_packet_detail(model, *model.focused_packet);
  }
  // What is left (the findings' old tally among it) is freed away from this thread.
  if (refresh.runner != nullptr) refresh.runner->discard_value(std::move(result));
}

bool leaves_gui_thread(const SessionModel& model, std::size_t records) {
  const TraceRefreshRunner* runner = model.trace_refresh.runner;
  if (runner == nullptr) return false;
  return records >= kBackgroundRedecodeRecords || model.rows.size() + model.records.size() >= runner->threshold();
}

// Asks the window for another frame.
void wake(const SessionModel& model) {
  const TraceRefreshRunner* runner = model.trace_refresh.runner;
  if (runner != nullptr && runner->wake()) runner->wake()();
}

// Nothing else reads the content and the held batches may be taken in.
bool held_batches_may_go(const SessionModel& model) {
  const TraceRefreshState& refresh = model.trace_refresh;
  return !trace_pass_pending(model) && !refresh.analysis.job && !refresh.redecode.job;
}

}  // namespace

void redecode_device_records(SessionModel& model, std::span<const std::string> devices, std::size_t first_record,
                             bool batch_as_decoded) {
  std::size_t records = 0;
  for (const std::string& key : devices) {
    const auto list = model.device_rules.device_records.find(key);
    if (list != model.device_rules.device_records.end()) records += list->second.size();
  }
  if (records == 0) return;
  PendingRedecode& pending = model.trace_refresh.redecode;
  if (leaves_gui_thread(model, records)) {
    pending.catching_up = false;
    pending.devices.assign(devices.begin(), devices.end());
    pending.first_record = first_record;
    pending.batch_as_decoded = batch_as_decoded;
    pending.job = std::make_unique<RedecodeJob>(redecode_input(model, devices, first_record, batch_as_decoded, false),
                                                model.trace_refresh.runner->wake());
    return;
  }
  RedecodeInput in = redecode_input(model, devices, first_record, batch_as_decoded, true);
  put_redecode_in_place(model, redecode_records(in));
}

bool apply_live_redecode(SessionModel& model) {
  TraceRefreshState& refresh = model.trace_refresh;
  PendingRedecode& pending = refresh.redecode;
  bool changed = false;
  if (pending.job && pending.job->finished()) {
    std::optional<RedecodeResult> result = pending.job->take_result();
    pending.job.reset();
    if (!result) {
      // Its thread ran out of memory: the session is as it was when the job
      // started (the batches since are held), so the work is done here.
      RedecodeInput in =
          redecode_input(model, pending.devices, pending.first_record, pending.batch_as_decoded, true);
      result = redecode_records(in);
    }
    pending.catching_up = true;
    put_redecode_in_place(model, std::move(*result));
    wake(model);  // the held batches from the next frame on
    return true;
  }
  if (!pending.catching_up || !held_batches_may_go(model)) return changed;
  if (!refresh.held_batches.empty()) {
    ingest_held_batches(model, trace_query(model), kCatchUpBudget);
    changed = true;
  }
  if (pending.job) return changed;  // a held batch made more known: the rest wait for it
  if (!refresh.held_batches.empty()) {
    wake(model);  // the rest next frame
    return changed;
  }
  pending.catching_up = false;
  if (std::exchange(pending.analysis_wanted, false)) refresh_analysis(model);
  return true;
}

}  // namespace quillon
