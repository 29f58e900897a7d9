#pragma once
// The trace table's two lists of positions: rows (paired view) and raw URB
// records (raw view) that pass the trace filter, in the chosen sort order.
// The table never copies or reorders the session's data; it draws through these.
// Called on the GUI thread, or on a pass's own thread (trace_pass.h); a pass
// over a long list shares its tests out to threads of its own and joins them
// before it returns. A pass given a cancel flag (PassSplit) throws
// PassCancelled once the flag is set and leaves the lists it was filling in
// no useful state.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "domain/chunked_list.h"
#include "domain/filter/quick_filter.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/records/session_view.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction_row.h"
#include "domain/view/chunked_pass.h"
#include "domain/view/key_sort.h"
#include "domain/view/ordered_positions.h"
#include "domain/view/row_records.h"
#include "domain/view/trace_sort.h"
#include "usb-core/records/trigger_filter.h"

namespace quillon {

// The user's choices that decide membership and order.
struct TraceQuery {
  PacketFilter filter;
  QuickFilterPreset preset = QuickFilterPreset::All;
  bool errorsOnly = false;
  TraceSortColumn sortColumn = TraceSortColumn::Sequence;
  bool descending = false;

  bool operator==(const TraceQuery&) const = default;
};

// The session content the lists index. Rows must be the pairing of the
// records, so that a row's seq is its position plus one.
struct TraceSource {
  ChunkedSpan<TransactionRow> rows;
  ChunkedSpan<PreviewedTransfer> records;
  const PayloadMap& payloads;
  std::span<const SessionAnnotation> annotations;  // their targets are the bookmarks
  // Where F8 stops: the sequence numbers of the error rows and the positions
  // of their records, both ascending (none when left empty).
  std::span<const std::uint64_t> errorRowSeqs = {};
  std::span<const std::size_t> errorRecords = {};
  // The record holding a packet id, where the session keeps an index of
  // them (empty: it keeps none). Called from a pass's threads.
  RecordsOfPackets recordsOf = {};
};

// What the lists were built from, and working memory kept between calls so
// that a live batch is placed without a pass over the whole session.
struct TraceViewCache {
  std::optional<TraceQuery> query;  // absent until the first refresh
  std::size_t rowCount = 0;         // rows and records tested so far
  std::size_t recordCount = 0;
  // The content changed under the lists without growing (rows decoded
  // again, a bookmark set): they show it as it was until a refresh, and
  // nothing is narrowed from them or appended to them meanwhile.
  bool stale = false;
  // The key each listed row was placed with, by position. A deque grows
  // without moving what it holds, so a live batch never copies it whole.
  std::deque<std::uint64_t> rowKeys;
  std::vector<std::size_t> passing;    // working lists of a refresh, reused
  std::vector<KeyedPosition> sortEntries;
  std::vector<KeyedPosition> sortScratch;
  // The lists of the last query that showed anything, kept while a query
  // that shows nothing (an unfinished hex text) is applied.
  std::optional<TraceQuery> parkedQuery;
  OrderedPositions parkedRows;
  OrderedPositions parkedRecords;
};

// Each list is in display order: visibleRows[i] is the row shown at index i.
struct TraceView {
  OrderedPositions visibleRows;     // positions into the rows
  OrderedPositions visibleRecords;  // positions into the raw records
  // The entries of the two lists whose row or record is one of the source's
  // errors, in the same order, so that F8 finds the next one shown without
  // a pass over the lists.
  OrderedPositions visibleErrorRows;
  OrderedPositions visibleErrorRecords;
  TraceViewCache cache;  // maintained by the functions below only
};

// Rebuilds both lists from scratch: every row and record is tested against the
// filter and the passing positions are sorted, ties in ascending sequence.
void refresh_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                        const PassSplit& split = {});

// Applies a new query to a session whose content is what the lists were last
// built or extended over (only the query changed). When the new query can
// only hide entries the lists show (a text or hex needle that extends the
// previous one, everything else equal), only the listed entries are tested
// again; otherwise it refreshes. The result always equals a refresh, which
// debug builds check against a single-threaded one.
void refilter_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                         const PassSplit& split = {});

// Builds in `out` the lists refilter_trace_view would leave in `shown`:
// `shown` is only read, so it can stay on screen while another thread runs
// this. Whatever `out` held is replaced; its buffers are reused. The query
// must show something (a hex text that is not yet whole shows nothing, and
// is applied with refilter_trace_view, which keeps the shown lists aside).
void refilter_trace_view_into(TraceView& out, const TraceView& shown, const TraceSource& source,
                              const TraceQuery& query, const PassSplit& split = {});

// The lists were last built or extended for this query over this content
// (as many rows and records): applying the query again would change nothing.
bool lists_built_for(const TraceView& view, const TraceSource& source, const TraceQuery& query);

// The content the lists were built over changed in place; see
// TraceViewCache::stale.
void mark_trace_lists_stale(TraceView& view);

// Debug builds check that the lists equal a fresh single-threaded pass for
// the query they were built for (lists built elsewhere and put in place).
void check_trace_lists_fresh(const TraceView& view, const TraceSource& source);

// Whether the lists of this query depend on the session's bookmarks (the
// annotations of the source).
bool reads_bookmarks(const TraceQuery& query);

// Brings the lists up to date after a live batch was appended and paired:
// only the rows the batch created or changed (`outcome`) and the records from
// `first_new_record` on are tested, and each is placed by binary search in
// the present order. The result equals a refresh; a change of query or an
// unexpected session size since the last call falls back to one.
// Records before `first_new_record` listed in `changed_records` (their device
// or error mark changed, never their sort key) are tested again.
void extend_trace_view(TraceView& view, const TraceSource& source, const TraceQuery& query,
                       const PairingOutcome& outcome, std::size_t first_new_record,
                       std::span<const std::size_t> changed_records = {});

// Where a row (or record) position shows in its visible list, found by its
// sort key under the query the lists were built for, without a pass over the
// list; none when it is not listed or the lists were never built.
std::optional<std::size_t> visible_row_index(const TraceView& view, const TraceSource& source,
                                             std::size_t position);
std::optional<std::size_t> visible_record_index(const TraceView& view, const TraceSource& source,
                                                std::size_t position);

// F8 (forward) and Shift+F8: the position of the error row (or record) the
// lists show next after the one at `current`, in their order, wrapping
// round; the first (last) error shown when `current` is absent or not shown.
// None when the lists show no error.
std::optional<std::size_t> next_visible_error_row(const TraceView& view, const TraceSource& source,
                                                  std::optional<std::size_t> current, bool forward);
std::optional<std::size_t> next_visible_error_record(const TraceView& view, const TraceSource& source,
                                                     std::optional<std::size_t> current, bool forward);

}  // namespace quillon
