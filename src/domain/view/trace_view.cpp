#include "domain/view/trace_view.h"

#include <algorithm>
#include <cassert>
#include <numeric>

#include "domain/filter/trace_filter.h"

namespace quillon {
namespace {

constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

// How a list's order is keyed. Where the key is the position itself (or
// every key is equal) nothing is stored and nothing is sorted.
enum class KeyMode : std::uint8_t {
  Stored,      // keys[position] holds the entry's sort key
  Ascending,   // ordered by position
  Descending,  // ordered by position, last first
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

// One visible list ordered by (key, position) ascending.
struct ListOrder {
  std::vector<std::size_t>& order;
  std::vector<std::uint64_t>& keys;
  KeyMode mode;

  std::uint64_t key(std::size_t position) const {
    switch (mode) {
      case KeyMode::Stored:
        return keys[position];
      case KeyMode::Ascending:
        return position;
      case KeyMode::Descending:
        return ~static_cast<std::uint64_t>(position);
    }
    return 0;
  }

  // First index whose entry does not sort before (k, position).
  std::size_t lower_bound(std::size_t from, std::uint64_t k, std::size_t position) const {
    const auto it = std::lower_bound(order.begin() + static_cast<std::ptrdiff_t>(from), order.end(), position,
                                     [&](std::size_t entry, std::size_t) {
                                       const std::uint64_t entry_key = key(entry);
                                       return entry_key < k || (entry_key == k && entry < position);
                                     });
    return static_cast<std::size_t>(it - order.begin());
  }

  std::size_t find(std::size_t position) const {
    const std::size_t at = lower_bound(0, key(position), position);
    return at < order.size() && order[at] == position ? at : kNotListed;
  }
};

// Fills the list with every passing position in ascending order, then sorts
// it by key when the keys are not already in order.
template <typename Accepts, typename KeyOf>
void rebuild_list(ListOrder list, std::size_t count, const TraceFilter& filter, Accepts accepts, KeyOf key_of,
                  TraceViewCache& cache) {
  std::vector<std::size_t>& order = list.order;
  order.clear();
  if (filter.accepts_everything()) {
    order.resize(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
  } else if (!filter.rejects_everything()) {
    for (std::size_t p = 0; p < count; ++p) {
      if (accepts(p)) order.push_back(p);
    }
  }
  if (list.mode == KeyMode::Descending) std::reverse(order.begin(), order.end());
  if (list.mode != KeyMode::Stored || order.empty()) return;

  list.keys.resize(count);
  std::vector<KeyedPosition>& entries = cache.sortEntries;
  entries.resize(order.size());
  bool in_order = true;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t p = order[i];
    const std::uint64_t k = key_of(p);
    list.keys[p] = k;
    entries[i] = KeyedPosition{k, p};
    if (k < previous) in_order = false;
    previous = k;
  }
  if (in_order) return;  // positions ascend, so equal keys are already tie-broken
  sort_by_key(entries, cache.sortScratch);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = entries[i].position;
}

// Removes the entries at `removals` (ascending indices) and places `inserts`
// (ascending by key and position) by binary search, moving each kept entry once.
void apply_edits(const ListOrder& list, std::span<const std::size_t> removals,
                 std::span<const KeyedPosition> inserts) {
  std::vector<std::size_t>& order = list.order;
  if (!removals.empty()) {
    auto write = order.begin() + static_cast<std::ptrdiff_t>(removals.front());
    for (std::size_t j = 0; j < removals.size(); ++j) {
      const auto from = order.begin() + static_cast<std::ptrdiff_t>(removals[j] + 1);
      const auto to = j + 1 < removals.size() ? order.begin() + static_cast<std::ptrdiff_t>(removals[j + 1]) : order.end();
      write = std::move(from, to, write);
    }
    order.erase(write, order.end());
  }
  if (inserts.empty()) return;

  const std::size_t n = order.size();
  std::vector<std::size_t> at(inserts.size());
  std::size_t from = 0;
  for (std::size_t j = 0; j < inserts.size(); ++j) {
    const KeyedPosition& e = inserts[j];
    // Live entries usually belong after everything listed.
    const bool after_last = n == 0 || list.key(order.back()) < e.key ||
                            (list.key(order.back()) == e.key && order.back() < e.position);
    at[j] = after_last ? n : list.lower_bound(from, e.key, e.position);
    from = at[j];
  }
  order.resize(n + inserts.size());
  std::size_t segment_end = n;
  for (std::size_t j = inserts.size(); j-- > 0;) {
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(at[j]);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(segment_end);
    std::move_backward(first, last, last + static_cast<std::ptrdiff_t>(j + 1));
    order[at[j] + j] = inserts[j].position;
    segment_end = at[j];
  }
}

bool by_key_then_position(const KeyedPosition& a, const KeyedPosition& b) {
  return a.key < b.key || (a.key == b.key && a.position < b.position);
}

void extend_rows(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                 const BookmarkSet& bookmarks, const PairingOutcome& outcome) {
  TraceViewCache& cache = view.cache;
  const ListOrder list{view.visibleRows, cache.rowKeys, row_key_mode(query.sortColumn, query.descending)};
  const std::size_t old_count = cache.rowCount;
  const std::size_t count = source.rows.size();
  if (list.mode == KeyMode::Stored) cache.rowKeys.resize(count);
  const auto key_now = [&](std::size_t p) {
    return list.mode == KeyMode::Stored ? row_sort_key(source.rows[p], query.sortColumn, query.descending)
                                        : list.key(p);
  };
  const auto passes = [&](std::size_t p) {
    return !filter.rejects_everything() &&
           (filter.accepts_everything() || filter.matches_row(source.rows[p], bookmarks, source.payloads));
  };

  std::vector<std::size_t> changed;
  changed.reserve(outcome.changedRows.size());
  for (const ChangedRow& c : outcome.changedRows) {
    if (c.position < old_count) changed.push_back(c.position);
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  // Every removal is located before any key is overwritten.
  std::vector<std::size_t> removals;
  std::vector<KeyedPosition> inserts;
  for (const std::size_t p : changed) {
    const std::size_t listed_at = list.find(p);
    const bool now = passes(p);
    const std::uint64_t k = key_now(p);
    if (listed_at != kNotListed && now && k == list.key(p)) continue;  // stays where it is
    if (listed_at != kNotListed) removals.push_back(listed_at);
    if (now) inserts.push_back(KeyedPosition{k, p});
  }
  for (std::size_t p = old_count; p < count; ++p) {
    if (passes(p)) inserts.push_back(KeyedPosition{key_now(p), p});
  }
  if (list.mode == KeyMode::Stored) {
    for (const KeyedPosition& e : inserts) cache.rowKeys[e.position] = e.key;
  }
  std::sort(removals.begin(), removals.end());
  std::sort(inserts.begin(), inserts.end(), by_key_then_position);
  apply_edits(list, removals, inserts);
  cache.rowCount = count;
}

void extend_records(TraceView& view, const TraceSource& source, const TraceQuery& query, const TraceFilter& filter,
                    const BookmarkSet& bookmarks) {
  TraceViewCache& cache = view.cache;
  const ListOrder list{view.visibleRecords, cache.recordKeys, record_key_mode(query.sortColumn, query.descending)};
  const std::size_t count = source.records.size();
  if (list.mode == KeyMode::Stored) cache.recordKeys.resize(count);
  std::vector<KeyedPosition> inserts;
  if (!filter.rejects_everything()) {
    for (std::size_t p = cache.recordCount; p < count; ++p) {
      if (!filter.accepts_everything() && !filter.matches_record(source.records[p], bookmarks, source.payloads)) {
        continue;
      }
      std::uint64_t k = list.key(p);
      if (list.mode == KeyMode::Stored) {
        k = record_sort_key(source.records[p], p, query.sortColumn, query.descending);
        cache.recordKeys[p] = k;
      }
      inserts.push_back(KeyedPosition{k, p});
    }
  }
  std::sort(inserts.begin(), inserts.end(), by_key_then_position);
  apply_edits(list, {}, inserts);
  cache.recordCount = count;
}

BookmarkSet bookmarks_for(const TraceFilter& filter, const TraceSource& source) {
  return filter.needs_bookmarks() ? build_bookmark_set(source.annotations) : BookmarkSet{};
}

}  // namespace

void refresh_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query) {
  TraceViewCache& cache = view.cache;
  const TraceFilter filter(query.filter, query.preset, query.errorsOnly);
  const BookmarkSet bookmarks = bookmarks_for(filter, source);

  rebuild_list(
      ListOrder{view.visibleRows, cache.rowKeys, row_key_mode(query.sortColumn, query.descending)},
      source.rows.size(), filter,
      [&](std::size_t p) { return filter.matches_row(source.rows[p], bookmarks, source.payloads); },
      [&](std::size_t p) { return row_sort_key(source.rows[p], query.sortColumn, query.descending); }, cache);
  rebuild_list(
      ListOrder{view.visibleRecords, cache.recordKeys, record_key_mode(query.sortColumn, query.descending)},
      source.records.size(), filter,
      [&](std::size_t p) { return filter.matches_record(source.records[p], bookmarks, source.payloads); },
      [&](std::size_t p) { return record_sort_key(source.records[p], p, query.sortColumn, query.descending); },
      cache);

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

}  // namespace quillon
