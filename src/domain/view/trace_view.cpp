#include "domain/view/trace_view.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "domain/filter/trace_filter.h"

namespace quillon {
namespace {

constexpr std::size_t kPrefetchDistance = 8;
constexpr std::size_t kLookupBlock = 512;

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

// Looks many packet ids up in the payload map at once, in stages (bucket,
// first node, walk): each stage's loads are independent across the batch, so
// their cache misses overlap instead of stalling every lookup in turn.
class PayloadLookups {
 public:
  explicit PayloadLookups(const PayloadMap& map) : map_(map) {}

  void add(std::size_t slot, const std::string& id) {
    if (map_.empty()) return;
    requests_[count_++] = Request{slot, &id, map_.bucket(id), {}};
  }

  // Sets payloads[slot] for every id that was found, then forgets the requests.
  void run(std::span<OptionalPayload> payloads) {
    for (std::size_t i = 0; i < count_; ++i) {
      Request& r = requests_[i];
      r.node = map_.begin(r.bucket);
      if (r.node != map_.end(r.bucket)) __builtin_prefetch(&*r.node);
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const Request& r = requests_[i];
      for (Node it = r.node, end = map_.end(r.bucket); it != end; ++it) {
        if (it->first == *r.id) {
          payloads[r.slot] = std::span<const std::uint8_t>(it->second);
          if (!it->second.empty()) __builtin_prefetch(it->second.data());
          break;
        }
      }
    }
    count_ = 0;
  }

 private:
  using Node = PayloadMap::const_local_iterator;
  struct Request {
    std::size_t slot = 0;
    const std::string* id = nullptr;
    std::size_t bucket = 0;
    Node node;
  };
  const PayloadMap& map_;
  std::array<Request, kLookupBlock> requests_;
  std::size_t count_ = 0;
};

// Rows are tested a block at a time so that the hex search's payload lookups
// can be made together; a row whose primary packet holds no bytes falls back
// to the full payload rule.
void collect_rows(std::vector<std::size_t>& passing, const TraceSource& source, const TraceFilter& filter,
                  const BookmarkSet& bookmarks) {
  std::array<bool, kLookupBlock> checked;
  std::array<OptionalPayload, kLookupBlock> payloads;
  PayloadLookups lookups(source.payloads);
  const bool need_payloads = filter.needs_row_payload();
  const std::size_t count = source.rows.size();
  for (std::size_t start = 0; start < count; start += kLookupBlock) {
    const std::size_t n = std::min(kLookupBlock, count - start);
    for (std::size_t k = 0; k < n; ++k) {
      if (start + k + 3 * kPrefetchDistance < count) prefetch_lines(source.rows[start + k + 3 * kPrefetchDistance]);
      if (start + k + kPrefetchDistance < count) filter.prefetch_row(source.rows[start + k + kPrefetchDistance]);
      const TransactionRow& row = source.rows[start + k];
      checked[k] = filter.check_row(row, bookmarks);
      payloads[k].reset();
      if (checked[k] && need_payloads) lookups.add(k, row.primaryPacketId);
    }
    if (need_payloads) lookups.run(payloads);
    for (std::size_t k = 0; k < n; ++k) {
      if (!checked[k]) continue;
      const TransactionRow& row = source.rows[start + k];
      if (need_payloads) {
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
// records are settled without a lookup.
void collect_records(std::vector<std::size_t>& passing, const TraceSource& source, const TraceFilter& filter,
                     const BookmarkSet& bookmarks) {
  std::array<TraceFilter::RecordStep, kLookupBlock> steps;
  std::array<OptionalPayload, kLookupBlock> payloads;
  PayloadLookups lookups(source.payloads);
  const std::size_t count = source.records.size();
  for (std::size_t start = 0; start < count; start += kLookupBlock) {
    const std::size_t n = std::min(kLookupBlock, count - start);
    for (std::size_t k = 0; k < n; ++k) {
      if (start + k + 3 * kPrefetchDistance < count) prefetch_lines(source.records[start + k + 3 * kPrefetchDistance]);
      if (start + k + kPrefetchDistance < count) filter.prefetch_record(source.records[start + k + kPrefetchDistance]);
      const PreviewedTransfer& record = source.records[start + k];
      steps[k] = filter.settle_by_preview(record, filter.check_record(record, bookmarks));
      payloads[k].reset();
      // Only a record with a dataRef captured bytes; the others need no lookup.
      if (needs_payload(steps[k]) && record.transfer.dataRef) lookups.add(k, record.transfer.id);
    }
    lookups.run(payloads);
    for (std::size_t k = 0; k < n; ++k) {
      if (filter.finish_record(steps[k], payloads[k])) passing.push_back(start + k);
    }
  }
}

// Lists every passing position of `count` in (key, position) order. `keys`,
// when given, receives the key of each listed position.
template <typename Collect, typename KeyOf>
void rebuild_list(OrderedPositions& list, std::size_t count, KeyMode mode, const TraceFilter& filter,
                  Collect collect, KeyOf key_of, std::deque<std::uint64_t>* keys, TraceViewCache& cache) {
  std::vector<KeyedPosition>& entries = cache.sortEntries;
  entries.clear();
  if (filter.rejects_everything()) {
    list.clear();
    return;
  }
  const auto add = [&](std::size_t p) {
    const std::uint64_t k = mode == KeyMode::Stored ? key_of(p) : derived_key(mode, p);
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
  // Entries come in ascending position, so equal keys are already tie-broken.
  if (mode == KeyMode::Descending) {
    std::reverse(entries.begin(), entries.end());
  } else if (mode == KeyMode::Stored &&
             !std::is_sorted(entries.begin(), entries.end(),
                             [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; })) {
    sort_by_key(entries, cache.sortScratch);
  }
  list.assign(entries);
}

BookmarkSet bookmarks_for(const TraceFilter& filter, const TraceSource& source) {
  return filter.needs_bookmarks() ? build_bookmark_set(source.annotations) : BookmarkSet{};
}

void extend_rows(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                 const BookmarkSet& bookmarks, const PairingOutcome& outcome) {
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
           (filter.accepts_everything() || filter.matches_row(source.rows[p], bookmarks, source.payloads));
  };
  const auto place = [&](std::size_t p, std::uint64_t k) {
    if (mode == KeyMode::Stored) cache.rowKeys[p] = k;
    view.visibleRows.insert(KeyedPosition{k, p});
  };

  // A completion merged into an earlier row can change whether it passes and
  // where it sorts: take it out under the key it was placed with, put it back
  // under its key now.
  for (const ChangedRow& change : outcome.changedRows) {
    const std::size_t p = change.position;
    if (p >= old_count) continue;
    const bool now = passes(p);
    const std::uint64_t k = key_now(p);
    const std::uint64_t placed = key_placed(p);
    if (now && k == placed && view.visibleRows.contains(KeyedPosition{placed, p})) continue;  // stays put
    view.visibleRows.erase(KeyedPosition{placed, p});
    if (now) place(p, k);
  }
  for (std::size_t p = old_count; p < count; ++p) {
    if (passes(p)) place(p, key_now(p));
  }
  cache.rowCount = count;
}

void extend_records(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                    const BookmarkSet& bookmarks) {
  TraceViewCache& cache = view.cache;
  const KeyMode mode = record_key_mode(query.sortColumn, query.descending);
  const std::size_t count = source.records.size();
  if (!filter.rejects_everything()) {
    for (std::size_t p = cache.recordCount; p < count; ++p) {
      const PreviewedTransfer& record = source.records[p];
      if (!filter.accepts_everything() && !filter.matches_record(record, bookmarks, source.payloads)) continue;
      const std::uint64_t k = mode == KeyMode::Stored
                                  ? record_sort_key(record, p, query.sortColumn, query.descending)
                                  : derived_key(mode, p);
      view.visibleRecords.insert(KeyedPosition{k, p});
    }
  }
  cache.recordCount = count;
}

// Whether every row and record that passes `next` also passed `previous`:
// the same query except a search text that contains the previous one. The
// text test is a substring search (case-folded, trimmed), so a longer needle
// can only drop entries. Bookmarks may have changed since, so that preset
// never narrows.
bool narrows(const TraceQuery& previous, const TraceQuery& next) {
  if (next.preset == QuickFilterPreset::Bookmarked) return false;
  TraceQuery same_text = next;
  same_text.filter.text = previous.filter.text;
  if (!(same_text == previous)) return false;
  const std::string_view before = previous.filter.text ? std::string_view(*previous.filter.text) : std::string_view();
  const std::string_view after = next.filter.text ? std::string_view(*next.filter.text) : std::string_view();
  return after.find(before) != std::string_view::npos;
}

// Keeps the listed positions that still pass, in their order: the keys do
// not depend on the filter, so the narrowed list needs no sort.
template <typename Passes, typename KeyOf>
void narrow_list(OrderedPositions& list, Passes passes, KeyOf key_of, TraceViewCache& cache) {
  std::vector<KeyedPosition>& entries = cache.sortEntries;
  entries.clear();
  entries.reserve(list.size());
  for (const std::size_t p : list) {
    if (passes(p)) entries.push_back(KeyedPosition{key_of(p), p});
  }
  list.assign(entries);
}

}  // namespace

void refresh_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query) {
  TraceViewCache& cache = view.cache;
  if (cache.query && cache.rowCount == source.rows.size() && cache.recordCount == source.records.size() &&
      narrows(*cache.query, query)) {
    // Typing on: test only what the previous text left visible.
    const TraceFilter filter(query.filter, query.preset, query.errorsOnly);
    if (!filter.rejects_everything()) {
      const BookmarkSet bookmarks = bookmarks_for(filter, source);
      const KeyMode row_mode = row_key_mode(query.sortColumn, query.descending);
      const KeyMode record_mode = record_key_mode(query.sortColumn, query.descending);
      narrow_list(
          view.visibleRows,
          [&](std::size_t p) { return filter.matches_row(source.rows[p], bookmarks, source.payloads); },
          [&](std::size_t p) { return row_mode == KeyMode::Stored ? cache.rowKeys[p] : derived_key(row_mode, p); },
          cache);
      narrow_list(
          view.visibleRecords,
          [&](std::size_t p) { return filter.matches_record(source.records[p], bookmarks, source.payloads); },
          [&](std::size_t p) {
            return record_mode == KeyMode::Stored
                       ? record_sort_key(source.records[p], p, query.sortColumn, query.descending)
                       : derived_key(record_mode, p);
          },
          cache);
      cache.query = query;
      return;
    }
  }
  const TraceFilter filter(query.filter, query.preset, query.errorsOnly);
  const BookmarkSet bookmarks = bookmarks_for(filter, source);
  const KeyMode row_mode = row_key_mode(query.sortColumn, query.descending);

  rebuild_list(
      view.visibleRows, source.rows.size(), row_mode, filter,
      [&](std::vector<std::size_t>& passing) { collect_rows(passing, source, filter, bookmarks); },
      [&](std::size_t p) { return row_sort_key(source.rows[p], query.sortColumn, query.descending); },
      row_mode == KeyMode::Stored ? &cache.rowKeys : nullptr, cache);
  rebuild_list(
      view.visibleRecords, source.records.size(), record_key_mode(query.sortColumn, query.descending), filter,
      [&](std::vector<std::size_t>& passing) { collect_records(passing, source, filter, bookmarks); },
      [&](std::size_t p) { return record_sort_key(source.records[p], p, query.sortColumn, query.descending); },
      nullptr, cache);

  cache.query = query;
  cache.rowCount = source.rows.size();
  cache.recordCount = source.records.size();

  assert(std::is_sorted(view.visibleRows.begin(), view.visibleRows.end(), [&](std::size_t i, std::size_t j) {
    return compare_transaction_rows(source.rows, query.sortColumn, query.descending, i, j);
  }));
  assert(std::is_sorted(view.visibleRecords.begin(), view.visibleRecords.end(), [&](std::size_t i, std::size_t j) {
    return compare_urb_records(source.records, query.sortColumn, query.descending, i, j);
  }));
}

void extend_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                       const PairingOutcome& outcome, std::size_t first_new_record) {
  const TraceViewCache& cache = view.cache;
  const bool continues = cache.query && *cache.query == query && cache.rowCount == outcome.firstNewRow &&
                         cache.recordCount == first_new_record && source.rows.size() >= cache.rowCount &&
                         source.records.size() >= cache.recordCount;
  if (!continues) {
    refresh_trace_view(view, source, query);
    return;
  }
  const TraceFilter filter(query.filter, query.preset, query.errorsOnly);
  const BookmarkSet bookmarks = bookmarks_for(filter, source);
  extend_rows(view, source, query, filter, bookmarks, outcome);
  extend_records(view, source, query, filter, bookmarks);

#ifndef NDEBUG
  TraceView fresh;
  refresh_trace_view(fresh, source, query);
  assert(fresh.visibleRows == view.visibleRows && fresh.visibleRecords == view.visibleRecords);
#endif
}

void forget_trace_lists(TraceView& view) { view.cache.query.reset(); }

std::optional<std::size_t> visible_row_index(const TraceView& view, const TraceSource& source,
                                             const TraceQuery& query, std::size_t position) {
  if (position >= source.rows.size()) return std::nullopt;
  const KeyMode mode = row_key_mode(query.sortColumn, query.descending);
  std::uint64_t key = derived_key(mode, position);
  if (mode == KeyMode::Stored) {
    key = position < view.cache.rowKeys.size()
              ? view.cache.rowKeys[position]
              : row_sort_key(source.rows[position], query.sortColumn, query.descending);
  }
  return view.visibleRows.index_of(KeyedPosition{key, position});
}

std::optional<std::size_t> visible_record_index(const TraceView& view, const TraceSource& source,
                                                const TraceQuery& query, std::size_t position) {
  if (position >= source.records.size()) return std::nullopt;
  const KeyMode mode = record_key_mode(query.sortColumn, query.descending);
  std::uint64_t key = derived_key(mode, position);
  if (mode == KeyMode::Stored)
    key = record_sort_key(source.records[position], position, query.sortColumn, query.descending);
  return view.visibleRecords.index_of(KeyedPosition{key, position});
}

}  // namespace quillon
