/*
 * Keeps the state derived from a SessionModel in step with its capture data: trace lists, analysis
 * results, comparison, packet detail and brief. User actions such as selecting a row, focusing a
 * packet, setting a bookmark or choosing a reference change the model first and then refresh what
 * depends on it. Packet lookups go through the model's index while it covers the current lists,
 * and otherwise fall back to searching rows or records. Large analyses run as a background job
 * held in the model; such a job has to be settled before the data it reads is replaced. The brief
 * is built from the other results, so it is refreshed after them.
 */
#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>
#include <utility>

#include "domain/devices/device_attribution.h"
#include "domain/linter/protocol_linter.h"
#include "domain/session/session_model.h"
#include "domain/session/trace_refresh.h"
#include "usb-core/text/unicode_text.h"

namespace quillon {
namespace {

constexpr std::string_view kNotePrefix = "note-";

// Direct lookup without a search: seq 3 is read from rows[2]. Zero is refused first because seq -
// 1 would wrap around to a huge index. Callers must handle null, which is what a selection of an
// unknown seq gives.
const TransactionRow* row_by_seq(const SessionModel& model, std::uint64_t seq) {
  // A row's seq is its position plus one.
  if (seq == 0 || seq > model.rows.size()) return nullptr;
  const TransactionRow& row = model.rows[seq - 1];
  // Confirms that the row found by position really carries this seq, so a list numbered
  // differently yields null instead of the wrong row.
  return row.seq == seq ? &row : nullptr;
}

// While a capture is under way the brief waits for the next refresh.
bool capture_in_progress(const SessionModel& model) {
  const CaptureStatus status = model.snapshot.state.status;
  return status == CaptureStatus::Starting || status == CaptureStatus::Running || status == CaptureStatus::Paused;
}

// Used by the selection functions only. refresh_comparison and put_analysis_in_place call
// refresh_brief directly and so rebuild the brief whatever the capture status.
void refresh_brief_unless_capturing(SessionModel& model) {
  if (!capture_in_progress(model)) refresh_brief(model);
}

// The number of a "note-N" id, when it is one.
std::optional<std::uint64_t> note_number(std::string_view id) {
  if (!id.starts_with(kNotePrefix)) return std::nullopt;
  const std::string_view digits = id.substr(kNotePrefix.size());
  // The digit test rejects "note-" and "note-9x", so such ids do not influence numbering. Leading
  // zeros pass: "note-007" counts as 7, and the next id is then "note-8".
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number above the 64-bit range passes the digit test but fails here, so its id is treated as
  // not numbered instead of being cut to a smaller value.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One above the highest number in use, so that an id freed by a removal is
// never handed out while a later note still carries it: the session file keeps
// one annotation per id.
std::string next_note_id(std::span<const SessionAnnotation> annotations) {
  std::uint64_t highest = 0;
  for (const SessionAnnotation& annotation : annotations) {
    if (const auto n = note_number(annotation.id)) highest = std::max(highest, *n);
  }
  // Guards highest + 1 against wrapping to 0. With no numbered ids highest stays 0 and the first
  // id is "note-1"; with notes 2 and 3 left after a removal the result is "note-4".
  if (highest < std::numeric_limits<std::uint64_t>::max()) {
    return std::string(kNotePrefix) + std::to_string(highest + 1);
  }
  // Every larger number is taken by a hand-edited id; use the lowest free one.
  std::unordered_set<std::string_view> used;
  // The set holds views into the annotations' id strings, so the annotations must not change while
  // it is in use.
  for (const SessionAnnotation& annotation : annotations) used.insert(annotation.id);
  // Ends at the first gap: with "note-18446744073709551615" and "note-1" present, n = 1 is taken
  // and "note-2" is returned.
  for (std::uint64_t n = 1;; ++n) {
    std::string id = std::string(kNotePrefix) + std::to_string(n);
    if (!used.contains(id)) return id;
  }
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// After the content (rows, records, payloads or bookmarks) changed: nothing
// of the previous lists can be reused.
void rebuild_trace_view(SessionModel& model) {
  refresh_trace_view(model.trace, trace_source(model), trace_query(model));
}

}  // namespace

// Gathers the settings that decide which rows are listed and in what order. refresh_analysis
// compares this query with the one the present lists were built for, so a new filter or sort
// setting has to be copied here to take effect.
TraceQuery trace_query(const SessionModel& model) {
  TraceQuery query;
  query.filter = model.filter;
  query.preset = model.preset;
  query.errorsOnly = model.errors_only;
  query.sortColumn = model.sort_column;
  query.descending = model.descending;
  return query;
}

TraceSource trace_source(const SessionModel& model) {
  TraceSource source{model.rows, model.records, model.payloads, model.snapshot.annotations,
                     model.index.error_seqs(), model.index.error_records()};
  // Passes read the index in place: whatever changes it or the records
  // settles them first.
  if (model.index.covers(index_lists(model))) {
    // The callback keeps a pointer to the model's index, so the source must not outlive the model
    // or be used after the model moves. When the index does not cover the lists, recordsOf stays
    // unset.
    source.recordsOf = [index = &model.index, records = ChunkedSpan<PreviewedTransfer>(model.records)](
                           std::span<const CompactId* const> ids, std::vector<std::size_t>& out) {
      index->append_record_positions(records, ids, out);
    };
  }
  return source;
}

void refresh_brief(SessionModel& model) {
  extend_brief_descriptors(model.brief_descriptors, model.snapshot.descriptors);
  // A row the load selected is no choice of the user's: the brief finds its
  // own, kept while the rows and records stay as they are.
  const std::optional<std::uint64_t> selected =
      model.selection_by_load ? std::nullopt : model.selected_transaction;
  // The search for a focus is skipped when the user has selected a row, since that selection is
  // passed on instead, and when both counts match those the stored focus was found for.
  if (!selected && (model.brief_focus.rows != model.rows.size() || model.brief_focus.records != model.records.size())) {
    model.brief_focus = find_brief_focus(model.snapshot, model.rows, model.records.size());
  }
  // The last argument lets the brief resolve packet ids through row_of_packet, and so through the
  // index when it is usable. It captures the model by reference.
  model.brief = build_engineer_brief(model.snapshot, model.rows, model.records, model.payloads, model.lint_findings,
                                     model.comparison ? &*model.comparison : nullptr, selected, model.brief_options,
                                     &model.brief_descriptors, &model.brief_focus,
                                     [&model](std::string_view packet_id) { return row_of_packet(model, packet_id); });
}

// The one place that names the lists the index is checked against. The same value goes to covers()
// and to the lookup after it, so both speak about the same data.
SessionIndex::Lists index_lists(const SessionModel& model) {
  return SessionIndex::Lists{model.records, model.rows, model.snapshot.decodedEvents, model.snapshot.descriptors,
                             model.snapshot.diagnostics};
}

// Returns null when no row holds the packet; callers rely on that for ids such as a bookmarked
// packet outside every row.
const TransactionRow* row_of_packet(const SessionModel& model, std::string_view packet_id) {
  const SessionIndex::Lists lists = index_lists(model);
  if (model.index.covers(lists)) return model.index.row_of(lists, packet_id);
  return find_row_of_packet(model.rows, packet_id);
}

std::optional<std::size_t> record_of_packet(const SessionModel& model, std::string_view packet_id) {
  const SessionIndex::Lists lists = index_lists(model);
  if (model.index.covers(lists)) return model.index.record_of(lists, packet_id);
  return find_record_position(model.records, packet_id);
}

std::optional<std::uint64_t> next_error_seq(const SessionModel& model) {
  const std::optional<std::uint64_t> selected = model.selected_transaction;
  if (model.index.covers(index_lists(model))) {
    const std::vector<std::uint64_t>& errors = model.index.error_seqs();
    if (errors.empty()) return std::nullopt;
    if (!selected) return errors.front();
    // Needs the error seqs in ascending order. With errors 2, 5 and 9, a selection of 5 gives 9, a
    // selection of 3 that is no error itself gives 5, and 9 wraps around to 2.
    const auto after = std::upper_bound(errors.begin(), errors.end(), *selected);
    return after != errors.end() ? *after : errors.front();
  }
  std::optional<std::uint64_t> first;
  for (const TransactionRow& row : model.rows) {
    if (!completion_is_error(row)) continue;
    if (!first) first = row.seq;
    if (!selected) break;
    if (row.seq > *selected) return row.seq;
  }
  return first;
}

std::optional<std::uint64_t> previous_error_seq(const SessionModel& model) {
  const std::optional<std::uint64_t> selected = model.selected_transaction;
  if (model.index.covers(index_lists(model))) {
    const std::vector<std::uint64_t>& errors = model.index.error_seqs();
    if (errors.empty()) return std::nullopt;
    if (!selected) return errors.back();
    // lower_bound stops at the first error not below the selection, so the element before it is
    // the nearest smaller one. With errors 2, 5 and 9, a selection of 5 or 3 gives 2, and 2 wraps
    // around to 9.
    const auto before = std::lower_bound(errors.begin(), errors.end(), *selected);
    return before != errors.begin() ? *std::prev(before) : errors.back();
  }
  std::optional<std::uint64_t> last;
  for (auto it = model.rows.rbegin(); it != model.rows.rend(); ++it) {
    if (!it->isError) continue;
    if (!last) last = it->seq;
    if (!selected) break;
    if (it->seq < *selected) return it->seq;
  }
  return last;
}

void refresh_comparison(SessionModel& model) {
  if (model.reference) {
    const CaptureSession& reference = *model.reference;
    model.comparison = diff_against_reference(reference.title, reference.snapshot.descriptors, reference.rows,
                                              reference.payloads, model.title, model.snapshot.descriptors,
                                              model.rows, model.payloads);
  } else {
    // Drops the result of an earlier reference, so that the brief built below no longer receives a
    // comparison.
    model.comparison.reset();
  }
  refresh_brief(model);
}

namespace {

AnalysisInput analysis_input(const SessionModel& model) {
  return AnalysisInput{model.rows, model.snapshot.descriptors, model.payloads, model.title,
                       model.reference ? &*model.reference : nullptr};
}

// The brief comes last because refresh_brief reads the lint findings and the comparison stored
// just before it. Both the background and the direct path end here, so their results take effect
// in the same way.
void put_analysis_in_place(SessionModel& model, SessionAnalysis analysis) {
  model.scope_buckets = std::move(analysis.scope_buckets);
  model.preset_counts = analysis.preset_counts;
  model.lint_findings = std::move(analysis.lint_findings);
  model.comparison = std::move(analysis.comparison);
  refresh_brief(model);
}

}  // namespace

void refresh_analysis(SessionModel& model) {
  PendingRedecode& redecode = model.trace_refresh.redecode;
  // Analysing now would be wasted work on rows that a redecode is replacing. The flag records the
  // request, and nothing else is touched.
  if (redecode.job || redecode.catching_up) {
    redecode.analysis_wanted = true;  // the rows are about to change
    return;
  }
  // An earlier job is finished and its result stored before the rows may change below and before a
  // new job takes its slot.
  settle_session_analysis(model);
  settle_trace_refresh(model, HeldBatches::Ingest);
  // Lists kept up to date batch by batch (a capture that stops) are those a
  // rebuild would give: a million rows are not tested again on this thread.
  if (!lists_built_for(model.trace, trace_source(model), trace_query(model))) rebuild_trace_view(model);
  const TraceRefreshRunner* runner = model.trace_refresh.runner;
  // Rows and records are added together for the size test: 600 rows and 900 records reach a
  // threshold of 1500. Without a runner, without rows or below the threshold, the analysis is done
  // at once on the calling thread.
  if (runner != nullptr && !model.rows.empty() && model.rows.size() + model.records.size() >= runner->threshold()) {
    // The model keeps its previous analysis results until apply_session_analysis or
    // settle_session_analysis takes this job's result.
    model.trace_refresh.analysis.job = std::make_unique<AnalysisJob>(analysis_input(model), runner->wake());
    return;
  }
  put_analysis_in_place(model, analyse_session(analysis_input(model)));
}

// Meant to be called repeatedly: it returns false, changing nothing, while there is no job or the
// job still runs, and true once a result has been put in place.
bool apply_session_analysis(SessionModel& model) {
  TraceRefreshState& refresh = model.trace_refresh;
  if (!refresh.analysis.job || !refresh.analysis.job->finished()) return false;
  settle_session_analysis(model);
  // Held batches are taken in only when no trace pass is pending; otherwise they are left for that
  // pass.
  if (!trace_pass_pending(model)) settle_trace_refresh(model, HeldBatches::Ingest);
  return true;
}

void settle_session_analysis(SessionModel& model) {
  // Moving the job out leaves the model's slot empty at once, so a second call finds nothing to do
  // and a result cannot be applied twice.
  std::unique_ptr<AnalysisJob> job = std::move(model.trace_refresh.analysis.job);
  if (!job) return;
  std::optional<SessionAnalysis> analysis = job->take_result();
  // The job is destroyed before the model's results are replaced, so it no longer exists while
  // they change.
  job.reset();
  // Without a result (no memory on its thread) it is derived here.
  put_analysis_in_place(model, analysis ? std::move(*analysis) : analyse_session(analysis_input(model)));
}


PacketDetailSource packet_detail_source(const SessionModel& model) {
  return PacketDetailSource{model.records,
                            model.rows,
                            model.payloads,
                            model.snapshot.decodedEvents,
                            model.snapshot.descriptors,
                            model.snapshot.diagnostics};
}

std::optional<PacketDetail> build_packet_detail(const SessionModel& model, std::string_view packet_id,
                                                const TransactionRow* row) {
  const PacketDetailSource source = packet_detail_source(model);
  const SessionIndex::Lists lists = index_lists(model);
  // Without a covering index the detail is built from the full lists. With one, the index first
  // narrows them to candidates, and a null row is looked up from the packet id.
  if (!model.index.covers(lists)) return build_packet_detail(source, packet_id, row);
  if (row == nullptr) row = model.index.row_of(lists, packet_id);
  const std::optional<PacketDetailCandidates> candidates = model.index.detail_candidates(lists, packet_id, row);
  // No candidates means no detail. focus_packet stores this empty result, which clears the detail
  // of the packet shown before.
  if (!candidates) return std::nullopt;
  return build_packet_detail(source, packet_id, row, &*candidates);
}

void set_reference_capture(SessionModel& model, CaptureSession reference) {
  settle_session_analysis(model);  // it may read the reference that goes
  model.reference = std::move(reference);
  refresh_comparison(model);
}

// The seq is stored even when no row has it; focus and packet detail then stay as they were. For a
// known row the focus moves to its primary packet, for example packet-4 for a bulk IN row whose
// data came with the completion.
void select_transaction(SessionModel& model, std::uint64_t seq) {
  // From here on the selection counts as the user's own, even if it is the row the load had
  // chosen, so refresh_brief passes it to the brief.
  model.selection_by_load = false;
  model.selected_transaction = seq;
  if (const TransactionRow* row = row_by_seq(model, seq)) {
    model.focused_packet = row->primaryPacketId;
    model.packet_detail = build_packet_detail(model, row->primaryPacketId.str(), row);
  }
  refresh_brief_unless_capturing(model);
}

void focus_packet(SessionModel& model, std::string_view packet_id) {
  model.selection_by_load = false;
  model.focused_packet = std::string(packet_id);
  const TransactionRow* row = row_of_packet(model, packet_id);
  // A packet outside every row leaves the selected transaction as it was, while the focus and the
  // detail below still follow the packet.
  if (row != nullptr) model.selected_transaction = row->seq;
  model.packet_detail = build_packet_detail(model, packet_id, row);
  refresh_brief_unless_capturing(model);
}

// Sets, edits or removes a bookmark, depending on what exists. Without a bookmark one is added,
// whatever the note; with one, a blank note removes it and other text replaces its text.
void add_packet_annotation(SessionModel& model, std::string_view packet_id, std::string note,
                           std::string created_at) {
  // Only the Bookmarked preset's lists depend on the annotations: with any
  // other query shown and asked for, a pass under way goes on and the lists
  // stay as they are.
  const std::optional<TraceQuery>& shown = model.trace.cache.query;
  const TraceRefreshRunner* runner = model.trace_refresh.runner;
  const bool lists_read_bookmarks = (shown && reads_bookmarks(*shown)) || reads_bookmarks(trace_query(model)) ||
                                    (runner != nullptr && runner->reads_bookmarks());
  // Has to happen before the annotations are touched: erasing or appending would change the vector
  // under a pass that is reading it.
  if (lists_read_bookmarks) settle_trace_refresh(model, HeldBatches::Ingest);  // a pass reads them
  std::vector<SessionAnnotation>& annotations = model.snapshot.annotations;
  const TransactionRow* row = row_of_packet(model, packet_id);
  // A bookmark on either half of a transaction counts for the whole transaction.
  const PacketFocus focus = row != nullptr ? PacketFocus::of_row(*row) : PacketFocus::of_packet(packet_id);
  const auto existing = std::find_if(annotations.begin(), annotations.end(),
                                     [&](const SessionAnnotation& a) { return focus.contains(a.targetId); });

  const bool blank = is_blank(note);
  if (existing != annotations.end()) {
    if (blank) {
      annotations.erase(existing);
    } else {
      // Only the text changes. The id, the target packet and the creation time stay those of the
      // first bookmarking, and created_at is ignored here.
      existing->text = std::move(note);
    }
  } else {
    SessionAnnotation annotation;
    annotation.id = next_note_id(annotations);
    annotation.targetKind = "packet";
    annotation.targetId = std::string(packet_id);
    // A note of white space alone is stored as empty text. Other text is kept exactly as given,
    // including spaces at its ends.
    if (!blank) annotation.text = std::move(note);
    annotation.createdAt = std::move(created_at);
    annotations.push_back(std::move(annotation));
  }

  mark_session_changed(model);
  if (lists_read_bookmarks) rebuild_trace_lists(model);
}

// Gives "Tx #2 · 0x81 IN" for a packet in a row and "Transfer packet-77" for one without. The
// label is shown beside a bookmark whose text is empty and is not stored in the annotation.
std::string automatic_bookmark_label(const TransactionRow* row, std::string_view packet_id) {
  if (row != nullptr) return "Tx #" + std::to_string(row->seq) + " \u00b7 " + row->endpointLabel.str();
  return "Transfer " + std::string(packet_id);
}

// The order of choice is the focused packet's entry in the raw view, then the selected
// transaction's payload, then the focused packet's entry in either view. The span refers to bytes
// held elsewhere, so it must not be kept across changes to the payloads.
std::span<const std::uint8_t> focused_payload_bytes(const SessionModel& model) {
  const auto focused_entry = [&]() -> const PayloadBytes* {
    if (!model.focused_packet) return nullptr;
    return model.payloads.get(*model.focused_packet);
  };
  // In the raw view the focused packet's own bytes win, even when empty.
  if (model.settings.traceViewMode == TraceViewMode::RawUrbs) {
    // The pointer separates an entry that is empty from no entry at all: an empty one is returned
    // here, a missing one falls through to the transaction.
    if (const PayloadBytes* bytes = focused_entry()) return *bytes;
  }
  if (model.selected_transaction) {
    if (const TransactionRow* row = row_by_seq(model, *model.selected_transaction)) {
      const auto payload = find_transaction_payload(*row, model.payloads);
      // Here, unlike in the raw view above, an empty payload does not count, and the focused
      // packet's own entry is tried next.
      if (!payload.empty()) return payload;
    }
  }
  if (const PayloadBytes* bytes = focused_entry()) return *bytes;
  return {};
}

}  // namespace quillon
