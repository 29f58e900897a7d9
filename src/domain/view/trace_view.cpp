#include "domain/view/trace_view.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "domain/filter/trace_filter.h"
#include "domain/payload_lookups.h"
#include "domain/view/row_records.h"

namespace quillon {
namespace {

// What a pass reads beside the rows and records, made once for it: the
// bookmarks, and the records whose row HID Reports shows (a raw record has
// no badge of its own).
struct PassInputs {
  BookmarkSet bookmarks;
  PacketMarks hidPackets;
};

constexpr std::size_t kPrefetchDistance = 8;
constexpr std::size_t kLookupBlock = PayloadLookups::kBlock;

// Where the key is the position itself (or every key is equal) it is derived
// rather than computed from the row or record, and a fresh list needs no sort.
enum class KeyMode : std::uint8_t {
  Stored,      // computed from the row or record by its sort key
  Ascending,   // the position
  Descending,  // the position complemented: last first
};

KeyMode row_key_mode(TraceSortColumn column, bool descending) {
  // seq is the position plus one, so it orders like the position.
  if (column == TraceSortColumn::Sequence) return descending ? KeyMode::Descending : KeyMode::Ascending;
  return KeyMode::Stored;
}

KeyMode record_key_mode(TraceSortColumn column, bool descending) {
  if (column == TraceSortColumn::Sequence || column == TraceSortColumn::Time) {
    return descending ? KeyMode::Descending : KeyMode::Ascending;
  }
  if (column == TraceSortColumn::Latency) return KeyMode::Ascending;  // no key at all
  return KeyMode::Stored;
}

std::uint64_t derived_key(KeyMode mode, std::size_t position) {
  return mode == KeyMode::Descending ? ~static_cast<std::uint64_t>(position) : position;
}

// Rows and records are hundreds of bytes each and a pass reads them only in
// part, so the hardware does not fetch them early enough by itself: ask for
// every line of the one `3 * kPrefetchDistance` ahead, and (through the
// filter) for the texts outside the one `kPrefetchDistance` ahead.
template <typename T>
void prefetch_lines(const T& object) {
  const char* base = reinterpret_cast<const char*>(&object);
  for (std::size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(base + line);
}

// Rows are tested a block at a time so that the hex search's payload lookups
// can be made together; a row whose primary packet holds no bytes falls back
// to the full payload rule. Tests the rows at `position_of(i)` for i in
// [begin, end) and appends each passing i.
template <typename Out, typename PositionOf>
void collect_rows(Out& passing, const TraceSource& source, const TraceFilter& filter,
                  const PassInputs& inputs, std::size_t begin, std::size_t end, PositionOf position_of) {
  std::array<bool, kLookupBlock> checked;
  std::array<OptionalPayload, kLookupBlock> payloads;
  PayloadLookups lookups(source.payloads);
  const bool need_payloads = filter.needs_row_payload();
  const ChunkedSpan<TransactionRow> rows = source.rows;  // held in registers across the loop
  for (std::size_t start = begin; start < end; start += kLookupBlock) {
    const std::size_t n = std::min(kLookupBlock, end - start);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = start + k;
      if (i + 3 * kPrefetchDistance < end) prefetch_lines(rows[position_of(i + 3 * kPrefetchDistance)]);
      if (i + kPrefetchDistance < end) filter.prefetch_row(rows[position_of(i + kPrefetchDistance)]);
      const TransactionRow& row = rows[position_of(i)];
      checked[k] = filter.check_row(row, inputs.bookmarks);
      payloads[k].reset();
      if (checked[k] && need_payloads) lookups.add(k, row.primaryPacketId);
    }
    if (need_payloads) lookups.run([&](std::size_t k, const PayloadBytes& bytes) { payloads[k] = bytes; });
    for (std::size_t k = 0; k < n; ++k) {
      if (!checked[k]) continue;
      if (need_payloads) {
        const TransactionRow& row = rows[position_of(start + k)];
        std::span<const std::uint8_t> payload;
        if (payloads[k] && !payloads[k]->empty()) {
          payload = *payloads[k];
        } else {
          payload = find_transaction_payload(row, source.payloads);
        }
        if (!filter.finish_row(row, payload)) continue;
      }
      passing.push_back(start + k);
    }
  }
}

bool needs_payload(TraceFilter::RecordStep step) {
  return step == TraceFilter::RecordStep::NeedsPayload || step == TraceFilter::RecordStep::NeedsPayloadText;
}

// Records are tested a block at a time too; blocks are wide because most
// records are settled without a lookup. Same contract as collect_rows.
template <typename Out, typename PositionOf>
void collect_records(Out& passing, const TraceSource& source, const TraceFilter& filter,
                     const PassInputs& inputs, std::size_t begin, std::size_t end, PositionOf position_of) {
  std::array<TraceFilter::RecordStep, kLookupBlock> steps;
  std::array<OptionalPayload, kLookupBlock> payloads;
  PayloadLookups lookups(source.payloads);
  const ChunkedSpan<PreviewedTransfer> records = source.records;  // held in registers across the loop
  for (std::size_t start = begin; start < end; start += kLookupBlock) {
    const std::size_t n = std::min(kLookupBlock, end - start);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = start + k;
      if (i + 3 * kPrefetchDistance < end) prefetch_lines(records[position_of(i + 3 * kPrefetchDistance)]);
      if (i + kPrefetchDistance < end) filter.prefetch_record(records[position_of(i + kPrefetchDistance)]);
      const PreviewedTransfer& record = records[position_of(i)];
      const bool in_hid_row = filter.needs_hid_rows() && inputs.hidPackets.holds(position_of(i), record.transfer.id);
      steps[k] = filter.settle_by_preview(record, filter.check_record(record, inputs.bookmarks, in_hid_row));
      payloads[k].reset();
      // Only a record with a dataRef captured bytes; the others need no lookup.
      if (needs_payload(steps[k]) && record.transfer.dataRef) lookups.add(k, record.transfer.id);
    }
    lookups.run([&](std::size_t k, const PayloadBytes& bytes) { payloads[k] = bytes; });
    for (std::size_t k = 0; k < n; ++k) {
      if (filter.finish_record(steps[k], payloads[k])) passing.push_back(start + k);
    }
  }
}

std::size_t same_position(std::size_t i) { return i; }

// Which list a pass tests.
enum class TraceList : std::uint8_t { Rows, Records };

// Appends the passing indices of [0, count), where index i stands for the
// row or record at `position_of(i)`, shared out across threads. Each chunk
// tests with its own copy of the filter, which keeps search buffers.
template <typename PositionOf>
void collect_passing(std::vector<std::size_t>& passing, TraceList list, std::size_t count,
                     const TraceSource& source, const TraceFilter& filter, const PassInputs& inputs,
                     const PassSplit& split, PositionOf position_of) {
  collect_in_chunks(passing, count, split, [&](std::vector<std::size_t>& out, std::size_t begin, std::size_t end) {
    const TraceFilter own = filter;
    if (list == TraceList::Rows) {
      collect_rows(out, source, own, inputs, begin, end, position_of);
    } else {
      collect_records(out, source, own, inputs, begin, end, position_of);
    }
  });
}

// Receives the passing positions of one chunk of a pass, in ascending order,
// as entries of the list's chunks under keys derived from the positions.
class ChunkSink {
 public:
  ChunkSink(std::span<std::vector<KeyedPosition>> slots, KeyMode mode) : slots_(slots), mode_(mode) {}

  void push_back(std::size_t position) {
    if (slot_ == nullptr || slot_->size() == OrderedPositions::kChunkEntries) {
      slot_ = &slots_[next_++];
      slot_->clear();
      slot_->reserve(OrderedPositions::kChunkEntries);
    }
    slot_->push_back(KeyedPosition{derived_key(mode_, position), position});
  }

 private:
  std::span<std::vector<KeyedPosition>> slots_;
  KeyMode mode_;
  std::vector<KeyedPosition>* slot_ = nullptr;
  std::size_t next_ = 0;
};

// Fills `list` with the passing positions of [0, count) under keys derived
// from them (mode Ascending or Descending). Each chunk of the pass writes its
// entries straight into chunks of the list, rather than into a list of
// passing positions that is joined and copied twice more: on a long session
// the fresh memory a pass writes costs more than its tests. The list's own
// chunks are reused as far as they go.
void collect_into_list(OrderedPositions& list, TraceList which, std::size_t count, KeyMode mode,
                       const TraceSource& source, const TraceFilter& filter, const PassInputs& inputs,
                       const PassSplit& split) {
  assert(mode != KeyMode::Stored);
  const std::size_t chunk = std::max<std::size_t>(split.chunk, 1);
  const std::size_t chunks = count / chunk + (count % chunk != 0 ? 1 : 0);
  // The list chunks one chunk of the pass can fill.
  const std::size_t per_chunk = (chunk + OrderedPositions::kChunkEntries - 1) / OrderedPositions::kChunkEntries;
  std::vector<std::vector<KeyedPosition>> slots = list.take_chunks();
  for (std::vector<KeyedPosition>& slot : slots) slot.clear();
  slots.resize(chunks * per_chunk);
  const bool last_first = mode == KeyMode::Descending;
  const std::size_t threads = std::min<std::size_t>(split.threads != 0 ? split.threads : default_thread_count(),
                                                    std::max<std::size_t>(chunks, 1));
  run_chunks_on_threads(
      chunks, static_cast<unsigned>(threads),
      [&](std::size_t c) {
        const std::span<std::vector<KeyedPosition>> own(slots.data() + c * per_chunk, per_chunk);
        ChunkSink sink(own, mode);
        const TraceFilter tester = filter;  // keeps search buffers of its own
        const std::size_t begin = c * chunk;
        const std::size_t end = std::min(count, begin + chunk);
        if (which == TraceList::Rows) {
          collect_rows(sink, source, tester, inputs, begin, end, same_position);
        } else {
          collect_records(sink, source, tester, inputs, begin, end, same_position);
        }
        if (last_first) {
          // Last first: the chunk's entries backwards, its filled slots in
          // reverse (the whole row of slots is turned round below).
          for (std::vector<KeyedPosition>& slot : own) std::reverse(slot.begin(), slot.end());
        }
      },
      split.cancel);
  if (last_first) std::reverse(slots.begin(), slots.end());
  list.adopt_chunks(std::move(slots));
}

void throw_if_cancelled(const PassSplit& split) {
  if (split.cancel != nullptr && split.cancel->load(std::memory_order_relaxed)) throw PassCancelled();
}

// Lists every passing position of `count` in (key, position) order. `keys`,
// when given, receives the key of each listed position. Where the keys derive
// from the positions, `fill` lists them (collect_into_list) and `collect`
// is not called.
template <typename Collect, typename Fill, typename KeyOf>
void rebuild_list(OrderedPositions& list, std::size_t count, KeyMode mode, const TraceFilter& filter,
                  Collect collect, Fill fill, KeyOf key_of, std::deque<std::uint64_t>* keys, TraceViewCache& cache,
                  const PassSplit& split) {
  std::vector<KeyedPosition>& entries = cache.sortEntries;
  entries.clear();
  if (filter.rejects_everything()) {
    list.clear();
    return;
  }
  if (mode != KeyMode::Stored) {
    assert(keys == nullptr);
    if (!filter.accepts_everything()) {
      fill(list);
      return;
    }
    throw_if_cancelled(split);
    list.assign_each(count, [&](std::size_t i) {
      const std::size_t p = mode == KeyMode::Descending ? count - 1 - i : i;
      return KeyedPosition{derived_key(mode, p), p};
    });
    return;
  }
  std::size_t added = 0;
  const auto add = [&](std::size_t p) {
    // Keys are read from the rows or records one by one: a pass asked to
    // stop does not wait for all of them.
    if ((++added & 0x3fff) == 0) throw_if_cancelled(split);
    const std::uint64_t k = key_of(p);
    if (keys != nullptr) (*keys)[p] = k;
    entries.push_back(KeyedPosition{k, p});
  };
  if (keys != nullptr) keys->resize(count);
  if (filter.accepts_everything()) {
    entries.reserve(count);
    for (std::size_t p = 0; p < count; ++p) add(p);
  } else {
    std::vector<std::size_t>& passing = cache.passing;
    passing.clear();
    collect(passing);
    entries.reserve(passing.size());
    for (const std::size_t p : passing) add(p);
  }
  throw_if_cancelled(split);
  // Entries come in ascending position, so equal keys are already tie-broken.
  if (!std::is_sorted(entries.begin(), entries.end(),
                      [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; })) {
    sort_by_key(entries, cache.sortScratch);
  }
  list.assign(entries);
}

PassInputs inputs_for(const TraceFilter& filter, const TraceSource& source, const PassSplit& split) {
  PassInputs inputs;
  if (filter.rejects_everything()) return inputs;
  if (filter.needs_bookmarks()) inputs.bookmarks = build_bookmark_set(source.annotations);
  if (filter.needs_hid_rows() && !source.records.empty()) {
    inputs.hidPackets = mark_hid_report_packets(source.rows, source.records, split, source.recordsOf);
  }
  return inputs;
}

void rebuild_rows(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                  const PassInputs& inputs, const PassSplit& split) {
  const KeyMode mode = row_key_mode(query.sortColumn, query.descending);
  rebuild_list(
      view.visibleRows, source.rows.size(), mode, filter,
      [&](std::vector<std::size_t>& passing) {
        collect_passing(passing, TraceList::Rows, source.rows.size(), source, filter, inputs, split,
                        same_position);
      },
      [&](OrderedPositions& list) {
        collect_into_list(list, TraceList::Rows, source.rows.size(), mode, source, filter, inputs, split);
      },
      [&](std::size_t p) { return row_sort_key(source.rows[p], query.sortColumn, query.descending); },
      mode == KeyMode::Stored ? &view.cache.rowKeys : nullptr, view.cache, split);
}

void rebuild_records(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                     const PassInputs& inputs, const PassSplit& split) {
  const KeyMode mode = record_key_mode(query.sortColumn, query.descending);
  rebuild_list(
      view.visibleRecords, source.records.size(), mode, filter,
      [&](std::vector<std::size_t>& passing) {
        collect_passing(passing, TraceList::Records, source.records.size(), source, filter, inputs, split,
                        same_position);
      },
      [&](OrderedPositions& list) {
        collect_into_list(list, TraceList::Records, source.records.size(), mode, source, filter, inputs, split);
      },
      [&](std::size_t p) { return record_sort_key(source.records[p], p, query.sortColumn, query.descending); },
      nullptr, view.cache, split);
}

// Lists the entries of `from` whose row or record passes `filter` in `to`
// (which may be `from`), in their order and under the keys they were placed
// with (the sort is unchanged, so the rows' stored keys stay valid for what
// is kept).
void narrow_list(const OrderedPositions& from, OrderedPositions& to, TraceList which, const TraceSource& source,
                 const TraceFilter& filter, const PassInputs& inputs, const PassSplit& split,
                 TraceViewCache& cache) {
  if (filter.rejects_everything()) {
    to.clear();
    return;
  }
  std::vector<KeyedPosition>& candidates = cache.sortScratch;
  from.copy_entries(candidates);
  std::vector<std::size_t>& passing = cache.passing;
  passing.clear();
  collect_passing(passing, which, candidates.size(), source, filter, inputs, split,
                  [&](std::size_t i) { return candidates[i].position; });
  std::vector<KeyedPosition>& kept = cache.sortEntries;
  kept.clear();
  kept.reserve(passing.size());
  for (const std::size_t i : passing) kept.push_back(candidates[i]);
  to.assign(kept);
}

void forget_parked(TraceViewCache& cache) {
  cache.parkedQuery.reset();
  cache.parkedRows.clear();
  cache.parkedRecords.clear();
}

TraceFilter filter_of(const TraceQuery& query) { return TraceFilter(query.filter, query.preset, query.errorsOnly); }

bool is_error_row(const TraceSource& source, std::size_t position) {
  return std::binary_search(source.errorRowSeqs.begin(), source.errorRowSeqs.end(), std::uint64_t{position} + 1);
}

bool is_error_record(const TraceSource& source, std::size_t position) {
  return std::binary_search(source.errorRecords.begin(), source.errorRecords.end(), position);
}

// The entry a row (or record) position is listed under when shown, by the
// sort key the lists are built with under `query` (a row's as it was placed).
KeyedPosition row_entry(const TraceView& view, const TraceSource& source, const TraceQuery& query,
                        std::size_t position) {
  const KeyMode mode = row_key_mode(query.sortColumn, query.descending);
  if (mode != KeyMode::Stored) return KeyedPosition{derived_key(mode, position), position};
  const std::uint64_t key = position < view.cache.rowKeys.size()
                                ? view.cache.rowKeys[position]
                                : row_sort_key(source.rows[position], query.sortColumn, query.descending);
  return KeyedPosition{key, position};
}

KeyedPosition record_entry(const TraceSource& source, const TraceQuery& query, std::size_t position) {
  const KeyMode mode = record_key_mode(query.sortColumn, query.descending);
  if (mode != KeyMode::Stored) return KeyedPosition{derived_key(mode, position), position};
  return KeyedPosition{record_sort_key(source.records[position], position, query.sortColumn, query.descending),
                       position};
}

// Lists in `out` the entries of `shown` whose position is one of `errors`
// (read by `position_of`), in their order. When every entry is shown, each
// error's entry is taken as it is (`entry_of`) and they are put in order;
// otherwise one pass over the shown entries against a bit per row or record
// costs the same however many errors there are.
template <typename T, typename PositionOf, typename EntryOf>
void list_errors(const OrderedPositions& shown, std::size_t count, bool every_entry_shown, std::span<const T> errors,
                 PositionOf position_of, EntryOf entry_of, OrderedPositions& out, TraceViewCache& cache) {
  if (errors.empty() || shown.empty()) {
    out.clear();
    return;
  }
  std::vector<KeyedPosition>& found = cache.sortEntries;
  found.clear();
  if (every_entry_shown) {
    for (const T error : errors) {
      const std::size_t p = position_of(error);
      if (p < count) found.push_back(entry_of(p));
    }
    // Taken in ascending position, so entries of equal key stay in order.
    if (!std::is_sorted(found.begin(), found.end(),
                        [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; })) {
      sort_by_key(found, cache.sortScratch);
    }
  } else {
    std::vector<std::uint64_t> marks((count + 63) / 64, 0);
    for (const T error : errors) {
      const std::size_t p = position_of(error);
      if (p < count) marks[p >> 6] |= std::uint64_t{1} << (p & 63);
    }
    shown.for_each_entry([&](const KeyedPosition& entry) {
      if (((marks[entry.position >> 6] >> (entry.position & 63)) & 1) != 0) found.push_back(entry);
    });
  }
  out.assign(found);
}

// Called once both lists are built for `query`.
void list_visible_errors(TraceView& view, const TraceSource& source, const TraceQuery& query) {
  const bool every_entry_shown = filter_of(query).accepts_everything();
  // A row's seq is its position plus one (0 is no row).
  list_errors(
      view.visibleRows, source.rows.size(), every_entry_shown, source.errorRowSeqs,
      [](std::uint64_t seq) { return static_cast<std::size_t>(seq - 1); },
      [&](std::size_t p) { return row_entry(view, source, query, p); }, view.visibleErrorRows, view.cache);
  list_errors(
      view.visibleRecords, source.records.size(), every_entry_shown, source.errorRecords,
      [](std::size_t p) { return p; }, [&](std::size_t p) { return record_entry(source, query, p); },
      view.visibleErrorRecords, view.cache);
}

void check_equals_fresh_pass([[maybe_unused]] const TraceView& view, [[maybe_unused]] const TraceSource& source,
                             [[maybe_unused]] const TraceQuery& query) {
#ifndef NDEBUG
  TraceView fresh;
  refresh_trace_view(fresh, source, query, PassSplit{.threads = 1});
  assert(fresh.visibleRows == view.visibleRows && fresh.visibleRecords == view.visibleRecords);
  assert(fresh.visibleErrorRows == view.visibleErrorRows && fresh.visibleErrorRecords == view.visibleErrorRecords);
#endif
}

void extend_rows(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                 const PassInputs& inputs, const PairingOutcome& outcome) {
  TraceViewCache& cache = view.cache;
  const KeyMode mode = row_key_mode(query.sortColumn, query.descending);
  const std::size_t old_count = cache.rowCount;
  const std::size_t count = source.rows.size();
  if (mode == KeyMode::Stored) cache.rowKeys.resize(count);
  const auto key_now = [&](std::size_t p) {
    return mode == KeyMode::Stored ? row_sort_key(source.rows[p], query.sortColumn, query.descending)
                                   : derived_key(mode, p);
  };
  const auto key_placed = [&](std::size_t p) {
    return mode == KeyMode::Stored ? cache.rowKeys[p] : derived_key(mode, p);
  };
  const auto passes = [&](std::size_t p) {
    return !filter.rejects_everything() &&
           (filter.accepts_everything() || filter.matches_row(source.rows[p], inputs.bookmarks, source.payloads));
  };
  const auto place = [&](std::size_t p, std::uint64_t k) {
    if (mode == KeyMode::Stored) cache.rowKeys[p] = k;
    view.visibleRows.insert(KeyedPosition{k, p});
    if (is_error_row(source, p)) view.visibleErrorRows.insert(KeyedPosition{k, p});
  };

  // A completion merged into an earlier row can change whether it passes,
  // where it sorts and whether it is an error: take it out under the key it
  // was placed with, put it back under its key now.
  for (const ChangedRow& change : outcome.changedRows) {
    const std::size_t p = change.position;
    if (p >= old_count) continue;
    const bool now = passes(p);
    const std::uint64_t k = key_now(p);
    const std::uint64_t placed = key_placed(p);
    view.visibleErrorRows.erase(KeyedPosition{placed, p});
    if (now && k == placed && view.visibleRows.contains(KeyedPosition{placed, p})) {  // stays put
      if (is_error_row(source, p)) view.visibleErrorRows.insert(KeyedPosition{k, p});
      continue;
    }
    view.visibleRows.erase(KeyedPosition{placed, p});
    if (now) place(p, k);
  }
  for (std::size_t p = old_count; p < count; ++p) {
    if (passes(p)) place(p, key_now(p));
  }
  cache.rowCount = count;
}

void extend_records(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                    const PassInputs& inputs, std::span<const std::size_t> changed) {
  TraceViewCache& cache = view.cache;
  const KeyMode mode = record_key_mode(query.sortColumn, query.descending);
  const std::size_t count = source.records.size();
  const auto key_of = [&](std::size_t p) {
    return mode == KeyMode::Stored ? record_sort_key(source.records[p], p, query.sortColumn, query.descending)
                                   : derived_key(mode, p);
  };
  const auto passes = [&](std::size_t p) {
    return !filter.rejects_everything() &&
           (filter.accepts_everything() ||
            filter.matches_record(source.records[p], inputs.bookmarks,
                                  inputs.hidPackets.holds(p, source.records[p].transfer.id), source.payloads));
  };
  for (std::size_t p : changed) {
    if (p >= cache.recordCount) continue;
    const KeyedPosition entry{key_of(p), p};
    const bool now = passes(p);
    view.visibleErrorRecords.erase(entry);
    if (now && is_error_record(source, p)) view.visibleErrorRecords.insert(entry);
    if (now == view.visibleRecords.contains(entry)) continue;
    if (now) {
      view.visibleRecords.insert(entry);
    } else {
      view.visibleRecords.erase(entry);
    }
  }
  if (!filter.rejects_everything()) {
    for (std::size_t p = cache.recordCount; p < count; ++p) {
      if (!passes(p)) continue;
      const KeyedPosition entry{key_of(p), p};
      view.visibleRecords.insert(entry);
      if (is_error_record(source, p)) view.visibleErrorRecords.insert(entry);
    }
  }
  cache.recordCount = count;
}

// Marks the packets of the rows a live batch created or changed that HID
// Reports holds now, and adds the records of those rows listed before to
// `retest`: a completion can change its row's badge, and so whether its
// submission shows. False when a record to test again belongs to none of
// these rows, whose mark only a pass over every row would find.
bool mark_batch_hid_packets(PacketMarks& marks, std::vector<std::size_t>& retest, const TraceSource& source,
                            const PairingOutcome& outcome, const TraceViewCache& cache) {
  std::vector<std::size_t> covered;
  const auto mark_row = [&](std::size_t position) {
    const TransactionRow& row = source.rows[position];
    append_row_records(source.records, row, 0, covered);
    if (in_hid_reports(row)) marks.add_row(row);
  };
  for (const ChangedRow& change : outcome.changedRows) {
    if (change.position < cache.rowCount) mark_row(change.position);
  }
  for (std::size_t p = cache.rowCount; p < source.rows.size(); ++p) mark_row(p);
  std::sort(covered.begin(), covered.end());
  covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
  for (const std::size_t p : retest) {
    if (p < cache.recordCount && !std::binary_search(covered.begin(), covered.end(), p)) return false;
  }
  for (const std::size_t p : covered) {
    if (p < cache.recordCount) retest.push_back(p);
  }
  std::sort(retest.begin(), retest.end());
  retest.erase(std::unique(retest.begin(), retest.end()), retest.end());
  return true;
}

// How refilter_trace_view reaches the lists of a new query from those shown.
struct RefilterPlan {
  enum class Kind : std::uint8_t {
    Refresh,  // test everything again
    Park,     // the query shows nothing: keep the shown lists aside
    Narrow,   // the query can only hide entries: test the listed ones again
  };
  Kind kind = Kind::Refresh;
  bool fromParked = false;  // Narrow: the lists kept aside are the basis
};

// The lists were built for some query over exactly this content.
bool lists_cover(const TraceViewCache& cache, const TraceSource& source) {
  return cache.query && !cache.stale && cache.rowCount == source.rows.size() &&
         cache.recordCount == source.records.size();
}

RefilterPlan plan_refilter(const TraceView& view, const TraceSource& source, const TraceQuery& query,
                           const TraceFilter& filter) {
  const TraceViewCache& cache = view.cache;
  if (!lists_cover(cache, source)) return {RefilterPlan::Kind::Refresh, false};
  if (filter.rejects_everything()) return {RefilterPlan::Kind::Park, false};
  const bool from_parked = filter_of(*cache.query).rejects_everything() && cache.parkedQuery;
  const TraceQuery& basis = from_parked ? *cache.parkedQuery : *cache.query;
  if (basis.sortColumn != query.sortColumn || basis.descending != query.descending ||
      !filter.narrows(filter_of(basis))) {
    return {RefilterPlan::Kind::Refresh, false};
  }
  return {RefilterPlan::Kind::Narrow, from_parked};
}

// Fills both lists of `view` from the basis lists (which may be its own) for a
// query that narrows theirs under the same sort.
void narrow_lists(TraceView& view, const OrderedPositions& rows, const OrderedPositions& records,
                  const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                  const PassSplit& split) {
  // A list that still holds every entry is cheaper to test in storage order.
  const PassInputs inputs = inputs_for(filter, source, split);
  if (rows.size() < source.rows.size()) {
    narrow_list(rows, view.visibleRows, TraceList::Rows, source, filter, inputs, split, view.cache);
  } else {
    rebuild_rows(view, source, query, filter, inputs, split);
  }
  throw_if_cancelled(split);
  if (records.size() < source.records.size()) {
    narrow_list(records, view.visibleRecords, TraceList::Records, source, filter, inputs, split, view.cache);
  } else {
    rebuild_records(view, source, query, filter, inputs, split);
  }
  list_visible_errors(view, source, query);
}

}  // namespace

bool reads_bookmarks(const TraceQuery& query) { return filter_of(query).needs_bookmarks(); }

void mark_trace_lists_stale(TraceView& view) { view.cache.stale = true; }

void check_trace_lists_fresh([[maybe_unused]] const TraceView& view, [[maybe_unused]] const TraceSource& source) {
  assert(view.cache.query && lists_cover(view.cache, source));
  if (view.cache.query) check_equals_fresh_pass(view, source, *view.cache.query);
}

bool lists_built_for(const TraceView& view, const TraceSource& source, const TraceQuery& query) {
  return lists_cover(view.cache, source) && *view.cache.query == query;
}

void refresh_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                        const PassSplit& split) {
  TraceViewCache& cache = view.cache;
  forget_parked(cache);
  const TraceFilter filter = filter_of(query);
  const PassInputs inputs = inputs_for(filter, source, split);
  rebuild_rows(view, source, query, filter, inputs, split);
  throw_if_cancelled(split);
  rebuild_records(view, source, query, filter, inputs, split);

  list_visible_errors(view, source, query);
  cache.query = query;
  cache.rowCount = source.rows.size();
  cache.recordCount = source.records.size();
  cache.stale = false;

  assert(std::is_sorted(view.visibleRows.begin(), view.visibleRows.end(), [&](std::size_t i, std::size_t j) {
    return compare_transaction_rows(source.rows, query.sortColumn, query.descending, i, j);
  }));
  assert(std::is_sorted(view.visibleRecords.begin(), view.visibleRecords.end(), [&](std::size_t i, std::size_t j) {
    return compare_urb_records(source.records, query.sortColumn, query.descending, i, j);
  }));
}

void refilter_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                         const PassSplit& split) {
  TraceViewCache& cache = view.cache;
  const TraceFilter filter = filter_of(query);
  const RefilterPlan plan = plan_refilter(view, source, query, filter);
  switch (plan.kind) {
    case RefilterPlan::Kind::Refresh:
      refresh_trace_view(view, source, query, split);
      check_equals_fresh_pass(view, source, query);
      return;
    case RefilterPlan::Kind::Park:
      // An unfinished hex text ("a5 5") shows nothing. Keep the lists it hid,
      // so that the next byte narrows them instead of testing everything again.
      if (!filter_of(*cache.query).rejects_everything()) {
        cache.parkedQuery = cache.query;
        cache.parkedRows = std::exchange(view.visibleRows, OrderedPositions{});
        cache.parkedRecords = std::exchange(view.visibleRecords, OrderedPositions{});
      }
      view.visibleRows.clear();
      view.visibleRecords.clear();
      view.visibleErrorRows.clear();
      view.visibleErrorRecords.clear();
      cache.query = query;
      return;
    case RefilterPlan::Kind::Narrow: break;
  }
  if (plan.fromParked) {
    view.visibleRows = std::exchange(cache.parkedRows, OrderedPositions{});
    view.visibleRecords = std::exchange(cache.parkedRecords, OrderedPositions{});
  }
  forget_parked(cache);
  narrow_lists(view, view.visibleRows, view.visibleRecords, source, query, filter, split);
  cache.query = query;
  check_equals_fresh_pass(view, source, query);
}

void refilter_trace_view_into(TraceView& out, const TraceView& shown, const TraceSource& source,
                              const TraceQuery& query, const PassSplit& split) {
  const TraceFilter filter = filter_of(query);
  assert(!filter.rejects_everything() && "a query that shows nothing is applied in place");
  const RefilterPlan plan = plan_refilter(shown, source, query, filter);
  switch (plan.kind) {
    case RefilterPlan::Kind::Park:  // not reached (see above); a refresh gives the same empty lists
    case RefilterPlan::Kind::Refresh:
      refresh_trace_view(out, source, query, split);
      break;
    case RefilterPlan::Kind::Narrow: {
      const TraceViewCache& cache = shown.cache;
      forget_parked(out.cache);
      if (row_key_mode(query.sortColumn, query.descending) == KeyMode::Stored) out.cache.rowKeys = cache.rowKeys;
      narrow_lists(out, plan.fromParked ? cache.parkedRows : shown.visibleRows,
                   plan.fromParked ? cache.parkedRecords : shown.visibleRecords, source, query, filter, split);
      out.cache.query = query;
      out.cache.rowCount = source.rows.size();
      out.cache.recordCount = source.records.size();
      out.cache.stale = false;
      break;
    }
  }
  check_equals_fresh_pass(out, source, query);
}

void extend_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                       const PairingOutcome& outcome, std::size_t first_new_record,
                       std::span<const std::size_t> changed_records) {
  TraceViewCache& cache = view.cache;
  const bool continues = cache.query && !cache.stale && *cache.query == query &&
                         cache.rowCount == outcome.firstNewRow && cache.recordCount == first_new_record &&
                         source.rows.size() >= cache.rowCount && source.records.size() >= cache.recordCount;
  if (!continues) {
    refresh_trace_view(view, source, query);
    return;
  }
  // Lists kept aside for a later narrowing miss the new entries.
  forget_parked(view.cache);
  const TraceFilter filter(query.filter, query.preset, query.errorsOnly);
  PassInputs inputs;
  if (filter.needs_bookmarks()) inputs.bookmarks = build_bookmark_set(source.annotations);
  std::vector<std::size_t> retest(changed_records.begin(), changed_records.end());
  if (filter.needs_hid_rows() && !mark_batch_hid_packets(inputs.hidPackets, retest, source, outcome, cache)) {
    refresh_trace_view(view, source, query);
    return;
  }
  extend_rows(view, source, query, filter, inputs, outcome);
  extend_records(view, source, query, filter, inputs, retest);

  check_equals_fresh_pass(view, source, query);
}

namespace {

// The error entry after (or before) `current` in `errors`, wrapping round;
// the first (or last) when `current` is not shown.
std::optional<std::size_t> step_to_error(const OrderedPositions& errors, const OrderedPositions& shown,
                                         std::optional<KeyedPosition> current, bool forward) {
  if (errors.empty()) return std::nullopt;
  if (current && shown.contains(*current)) {
    const std::optional<KeyedPosition> found = forward ? errors.next_after(*current) : errors.previous_before(*current);
    if (found) return found->position;
  }
  return (forward ? errors.front() : errors.back()).position;
}

}  // namespace

std::optional<std::size_t> visible_row_index(const TraceView& view, const TraceSource& source,
                                             std::size_t position) {
  if (!view.cache.query || position >= source.rows.size()) return std::nullopt;
  return view.visibleRows.index_of(row_entry(view, source, *view.cache.query, position));
}

std::optional<std::size_t> visible_record_index(const TraceView& view, const TraceSource& source,
                                                std::size_t position) {
  if (!view.cache.query || position >= source.records.size()) return std::nullopt;
  return view.visibleRecords.index_of(record_entry(source, *view.cache.query, position));
}

std::optional<std::size_t> next_visible_error_row(const TraceView& view, const TraceSource& source,
                                                  std::optional<std::size_t> current, bool forward) {
  std::optional<KeyedPosition> entry;
  if (current && view.cache.query && *current < source.rows.size())
    entry = row_entry(view, source, *view.cache.query, *current);
  return step_to_error(view.visibleErrorRows, view.visibleRows, entry, forward);
}

std::optional<std::size_t> next_visible_error_record(const TraceView& view, const TraceSource& source,
                                                     std::optional<std::size_t> current, bool forward) {
  std::optional<KeyedPosition> entry;
  if (current && view.cache.query && *current < source.records.size())
    entry = record_entry(source, *view.cache.query, *current);
  return step_to_error(view.visibleErrorRecords, view.visibleRecords, entry, forward);
}

}  // namespace quillon
