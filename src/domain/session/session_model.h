#pragma once
// The open capture session and every view derived from it: paired rows, the
// trace table's visible lists, the scope strip, lint findings, the comparison
// with a reference capture, the engineer brief and the focused packet's
// detail, together with the user's selection, view choices and the inputs of
// the next live capture.
//
// There is one model, owned by the application object and touched only on the
// GUI thread. It changes only through the operations below; each brings the
// derived views its change affects up to date before it returns, except a
// trace refresh of a large session, whose pass reads the content on threads
// of its own and whose lists the frame step applies when it ends
// (apply_trace_pass); the operations that change the content stop it first. The
// application core may also set a view choice directly (filter, preset, sort,
// flags, selected device and adapter, options, notice, busy text) and then
// call the matching refresh.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/brief/engineer_brief.h"
#include "domain/capture_session.h"
#include "domain/detail/packet_detail.h"
#include "domain/diff/reference_diff.h"
#include "domain/filter/preset_counts.h"
#include "domain/filter/quick_filter.h"
#include "domain/linter/lint_finding.h"
#include "domain/linter/protocol_linter.h"
#include "domain/live_batch.h"
#include "domain/payload_map.h"
#include "domain/previewed_transfer.h"
#include "domain/records/capture_readiness.h"
#include "domain/records/helper_output.h"
#include "domain/records/session_view.h"
#include "domain/records/settings.h"
#include "domain/scope/scope_buckets.h"
#include "domain/session/live_device_rules.h"
#include "domain/session/live_redecode.h"
#include "domain/session/notice.h"
#include "domain/session/session_analysis.h"
#include "domain/session/session_statistics.h"
#include "domain/session/session_index.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/transaction/pairing.h"
#include "domain/transaction_row.h"
#include "domain/view/trace_sort.h"
#include "domain/view/trace_view.h"
#include "usb-core/records/capture.h"
#include "usb-core/records/device.h"
#include "usb-core/records/trigger_filter.h"
#include "usb-core/text/rfc3339.h"

namespace quillon {

// Where the open session came from.
struct SessionSource {
  enum class Kind : std::uint8_t { Ready, Lab, Live, File };

  Kind kind = Kind::Ready;
  std::uint8_t lab = 0;  // the built-in lab's index, 0 to 4; Lab only
  std::string path;      // the opened file; File only

  static SessionSource ready() { return {}; }
  static SessionSource from_lab(std::uint8_t index) { return {Kind::Lab, index, {}}; }
  static SessionSource live() { return {Kind::Live, 0, {}}; }
  static SessionSource from_file(std::string file) { return {Kind::File, 0, std::move(file)}; }

  bool operator==(const SessionSource&) const = default;
};

inline constexpr std::string_view kReadySessionId = "ready";
inline constexpr std::string_view kReadyStartedAt = "2026-01-01T00:00:00.000Z";
inline constexpr std::string_view kInitialSessionTitle = "USB Live Capture";
inline constexpr std::uint64_t kMinCaptureSnaplen = 64;
inline constexpr std::uint64_t kMaxCaptureSnaplen = 1048576;

class TraceRefreshRunner;  // trace_refresh.h

// A refresh of the trace lists under way on another thread. Only sessions
// large enough that a pass would hold up a frame get one, and only when the
// model has a runner; otherwise every refresh runs before it returns.
struct TraceRefreshState {
  // Not owned; outlives the model's use of it. The pass it keeps (its
  // latest) is the one whose lists the model waits for; until they come, the
  // shown lists are those of the query before (`trace.cache.query`).
  TraceRefreshRunner* runner = nullptr;
  // Live batches that arrived while a pass, an analysis or a re-decode
  // ran: they read the session's content, so the batches are
  // ingested, in order, once the lists are in place and the others are done
  // (after a re-decode, a frame's share at a time).
  std::vector<LiveCaptureBatch> held_batches;
  // The analysis of a stopped capture under way (refresh_analysis): until it
  // is applied the scope strip, counts, findings and comparison shown are
  // those of before.
  PendingAnalysis analysis;
  // A device's earlier traffic decoded again (redecode_device_records): until
  // it is applied the session shows that traffic as decoded before.
  PendingRedecode redecode;
};

struct SessionModel {
  // Session content.
  SessionView snapshot;  // its state gates brief refreshes; its annotations are the bookmarks
  std::string title;
  ChunkedList<PreviewedTransfer> records;  // URB events in capture order
  ChunkedList<TransactionRow> rows;         // always the pairing of the records; seq = position + 1
  PayloadMap payloads;                     // by packet id
  UsbmonIsoMap usbmon_iso;                 // by packet id
  PairingState pairing;                    // lets live events complete earlier submissions
  // Rows whose completion did not answer and whose device may yet turn out
  // unplugged, and bulk STALLs whose mass-storage command has no status yet
  // (live capture): judged again with each batch.
  std::vector<std::size_t> undecided_failures;
  LiveDeviceRules device_rules;            // what live batches made known of devices and endpoints
  SessionSource source;
  std::optional<std::string> session_file_path;  // opened from, or last saved to
  // The request id of the save the session took its file and name from (0:
  // none). Request ids grow in the order asked for, so a save that ends
  // after one asked for later leaves that one's file and name.
  std::uint64_t named_by_save = 0;
  std::uint64_t load_generation = 1;             // results of an older generation are dropped
  bool unsaved_changes = false;
  // Raised with every change the session file would hold (mark_session_changed).
  // A save remembers the revision its copy was taken at: the session is
  // saved only if nothing changed it since.
  std::uint64_t revision = 0;
  std::uint64_t dropped_batch_total = 0;  // live batches the capture thread could not deliver
  // Where the kernel dropped events during the live capture (their count is
  // the statistics' droppedEvents): each the position of the last record
  // read before the gap, ascending.
  std::vector<std::uint64_t> kernel_drop_points;
  RecordOrder record_order;  // the live records' places by id, for the drops
  LostCompletionWatch lost_completions;  // which rows the drops cost, batch by batch
  LostCompletionRows lost_rows;          // and whether they can be named
  // The statistics the live records and rows read, kept batch by batch.
  RunningStatistics live_statistics;

  // Derived views.
  TraceView trace;  // the visible row and record lists
  TraceRefreshState trace_refresh;
  ScopeBuckets scope_buckets;
  PresetRowCounts preset_counts;  // the sidebar's counts over all rows
  ScopeAccumulator scope_accumulator;  // running bucket state for live capture
  std::vector<LintFinding> lint_findings;
  TransactionLint lint_tally;  // the findings' running state, kept by live batches
  std::optional<ReferenceDiff> comparison;
  EngineerBrief brief;
  std::optional<PacketDetail> packet_detail;  // of the focused packet
  SessionIndex index;                         // packet ids and error rows of the content
  BriefDescriptors brief_descriptors;         // the brief's pass over the descriptor nodes
  BriefFocus brief_focus;                     // where the brief looks while no row is the user's

  // The capture the current one is compared with.
  std::optional<CaptureSession> reference;

  // Selection and view choices.
  std::optional<std::uint64_t> selected_transaction;  // seq of the selected row
  std::optional<std::string> focused_packet;          // packet id shown by the inspector
  // The selection is the one a load makes, not the user's: the brief then
  // finds its own focus.
  bool selection_by_load = false;
  PacketFilter filter;  // the trace table's own filter, not the snapshot's
  QuickFilterPreset preset = QuickFilterPreset::All;
  bool errors_only = false;
  TraceSortColumn sort_column = TraceSortColumn::Sequence;
  bool descending = false;
  std::optional<std::string> selected_device;  // also the device of a device-scoped capture
  bool descriptors_workspace = false;
  std::uint8_t inspector_tab = 0;

  // Capture setup and options.
  CaptureTrigger stop_trigger;
  bool device_scope = false;
  std::string selected_adapter;
  std::vector<CaptureAdapter> adapters;
  std::vector<UsbDeviceSummary> environment_devices;  // enumerated on this machine
  std::vector<UsbDeviceSummary> device_entries;       // what the sidebar lists
  // Keys of live devices unplugged during the capture, sorted: still listed,
  // with their rows, and shown as disconnected.
  std::vector<std::string> disconnected_devices;
  AppSettings settings;
  BriefOptions brief_options;

  // Held for the application core, which alone writes and reads them.
  LinuxCaptureReadiness readiness;  // the last readiness answer; "unsupported" before the first
  UsbPcapRepairStatus usbpcap_status;
  std::optional<HelperOutput> repair_result;
  std::optional<std::string> busy_text;
  std::optional<Notice> notice;
};

// The model of the empty workbench.
SessionModel initial_session_state();

// The session now differs from every file it was saved to: sets the unsaved
// flag and raises the revision.
inline void mark_session_changed(SessionModel& model) {
  model.unsaved_changes = true;
  ++model.revision;
}

// The session for saving and exporting: snapshot, title, records, rows,
// payloads and isochronous fields, as a copy that later changes to the model
// leave as it is. Records, rows, decoded events, payloads and the snapshot's
// long lists are shared (the model copies a chunk or list before it changes
// it), so this costs no time in proportion to them. Filter, selection, derived views and the
// reference capture are not part of it.
CaptureSession build_capture_session(const SessionModel& model);

// The session to save or export: build_capture_session at the moment of
// asking, after the live batches held for work under way are taken in (the
// window shows them). `title`, when given, names the session written (a
// saved session takes its file's name).
SessionToWrite session_to_write(SessionModel& model, std::optional<std::string> title = std::nullopt);

// The whole-session views of a session about to be loaded, built away from
// the GUI thread (by the worker that loaded it) so that taking the session in
// costs a frame nothing in proportion to its size.
struct LoadedViews {
  PairingState pairing;
  ScopeBuckets scope_buckets;
  PresetRowCounts preset_counts;
  std::vector<LintFinding> lint_findings;
  TraceView trace;  // the lists for the query they were built for
  SessionIndex index;
  BriefDescriptors brief_descriptors;
  BriefFocus brief_focus;
};

// What load_capture_session would build for `session` with the lists under `query`.
LoadedViews build_loaded_views(const CaptureSession& session, const TraceQuery& query);

// The query the lists of a session loaded now would show: every row, in the
// model's order.
TraceQuery loaded_session_query(const SessionModel& model);

// The text filter, the endpoint, direction and type filters, the preset and
// the errors-only switch back to showing every row; the device scope and the
// sort stay. A new session (a load, a new live capture) starts this way.
// Does not refresh the lists.
void show_every_row(SessionModel& model);

// Replaces the open session, shown with every row (show_every_row, and no
// device scope), then brings pairing memory, device entries and the analysis
// up to date and selects the first error row, else the first row.
// A trace pass or an analysis under way is dropped, with the live batches
// held for it.
void load_capture_session(SessionModel& model, CaptureSession session, SessionSource source);
// The same with the views built beforehand; when the query has changed since,
// the lists are refreshed for the new one (refresh_trace_view).
void load_capture_session(SessionModel& model, CaptureSession session, SessionSource source, LoadedViews views);

// Empties the session's events, rows, payloads, findings and selection while
// keeping its id, state, request, adapter, devices, filters, metadata, title,
// source and path. Used by the clear command and the start of a live capture.
// A trace pass or an analysis under way is dropped, with the live batches
// held for it.
void clear_session(SessionModel& model);

// The sidebar's device list: the session's devices for labs, files and a
// live capture (whose list grows as devices show up in the traffic), the
// machine's devices for the empty workbench, each falling back to the other
// list when empty.
void rebuild_device_entries(SessionModel& model);

// The device with this key (exact text), preferring the sidebar's list;
// null when none. Points into the model.
const UsbDeviceSummary* find_device(const SessionModel& model, std::string_view key);

// The device a reproducer snippet is written for: the device with this key,
// else the first device of the sidebar's list; null when that list is empty.
// The inspector shows and the copy command copies the same snippet with it.
const UsbDeviceSummary* reproducer_device(const SessionModel& model, std::string_view key);

// What the next live capture is asked to do.
CaptureRequest build_capture_request(const SessionModel& model);

// Session operations.

// The model's content as its index reads it.
SessionIndex::Lists index_lists(const SessionModel& model);

// The first row, in row order, holding this packet id; null when none.
const TransactionRow* row_of_packet(const SessionModel& model, std::string_view packet_id);
// The position of the first record with this packet id; nothing when none.
std::optional<std::size_t> record_of_packet(const SessionModel& model, std::string_view packet_id);

// F8 and Shift+F8 over all rows, whatever the filter: the first error row
// after the selected one (before it, going back), wrapping round to the first
// (last) error row; without a selection the first (last) error row. Nothing
// when no row is an error.
std::optional<std::uint64_t> next_error_seq(const SessionModel& model);
std::optional<std::uint64_t> previous_error_seq(const SessionModel& model);

// Re-derives scope buckets, lint findings, trace view, comparison and brief
// from the current rows, whatever the capture status. With a runner and a
// session of at least its threshold, all but the trace view are derived on a
// thread of their own (live batches arriving meanwhile are held) and put in
// place by apply_session_analysis. While a re-decode is under way, or the
// batches held for it are still coming in, it runs once they are in
// (apply_live_redecode).
void refresh_analysis(SessionModel& model);

// Called once per frame: puts the views of a finished analysis in place,
// rebuilds the brief and ingests the live batches held for it. False when
// nothing changed.
bool apply_session_analysis(SessionModel& model);

// Called once per frame: puts a finished re-decode of a device's earlier
// traffic in place, then ingests the live batches held for it, as many as
// fit in a share of the frame (the rest in the following frames, before any
// batch that arrives meanwhile). An analysis asked for meanwhile (the
// capture stopped) runs once they are all in. False when nothing changed.
bool apply_live_redecode(SessionModel& model);

// Waits for an analysis under way and puts its views in place.
void settle_session_analysis(SessionModel& model);

// Brings both visible lists up to date after the filter, preset, errors-only
// flag or sort changed. Typing that extends the search text filters only what
// is shown; see refilter_trace_view. The operations that change the session's
// content rebuild the lists themselves.
//
// With a runner, a session of at least its threshold of rows and records is
// refiltered on another thread: the call only starts that pass (a pass still
// running for an earlier query is told to stop and its result is never used)
// and the lists stay those shown until apply_trace_pass puts the new ones in
// place. A query that shows nothing, or the query the lists already show, is
// applied at once. Every operation that changes the session's content first
// stops a running pass and runs the refresh itself.
void refresh_trace_view(SessionModel& model);

// Selects the device of the device list (none: every device): the live
// capture is scoped to it and the trace shows its rows alone.
void select_device(SessionModel& model, std::optional<std::string> key);

// Called once per frame: when the pending pass has finished, puts its lists
// in place (they equal what refresh_trace_view would build on this thread)
// and ingests the live batches held while it ran. False when nothing changed.
bool apply_trace_pass(SessionModel& model);

// A pass is under way and the lists shown are not yet those of the query.
bool trace_pass_pending(const SessionModel& model);

// Nothing of the session is being worked on away from the GUI thread: the
// lists and views shown are those of its content and choices.
bool session_work_settled(const SessionModel& model);

// The model's view choices and content as the trace view functions take them.
TraceQuery trace_query(const SessionModel& model);
TraceSource trace_source(const SessionModel& model);

// Compares with the reference capture (or drops the comparison when there is
// none), then rebuilds the brief.
void refresh_comparison(SessionModel& model);

// Rebuilds the cached brief from the session, findings, comparison, selection
// and options.
void refresh_brief(SessionModel& model);

// The model's lists as the packet detail reads them.
PacketDetailSource packet_detail_source(const SessionModel& model);

// The focused packet's detail built from the model's content; nothing when no
// record has the id.
std::optional<PacketDetail> build_packet_detail(const SessionModel& model, std::string_view packet_id,
                                                const TransactionRow* row = nullptr);

void set_reference_capture(SessionModel& model, CaptureSession reference);

// Selects the row with this seq (kept also when no row has it) and focuses its
// primary packet. The brief follows unless a capture is starting, running or paused.
void select_transaction(SessionModel& model, std::uint64_t seq);

// Focuses a packet, selects the row holding it when there is one, and rebuilds
// the detail. The brief follows unless a capture is starting, running or paused.
void focus_packet(SessionModel& model, std::string_view packet_id);

// An empty (or all-white-space) note toggles the packet's bookmark; any other
// note sets its text. A bookmark on either half of a transaction counts for
// both. A bookmark set without a note has an empty text; a new one records
// `created_at` (RFC 3339), the time it was made.
void add_packet_annotation(SessionModel& model, std::string_view packet_id, std::string note,
                           std::string created_at = format_now_rfc3339());

// What the window shows beside a bookmark that has no note: the
// transaction's number and endpoint, or the packet id when the packet is in
// no transaction. It is no note, so no export writes it as one.
std::string automatic_bookmark_label(const TransactionRow* row, std::string_view packet_id);

// The bytes the packet inspector shows; empty when there are none. Points
// into the model.
std::span<const std::uint8_t> focused_payload_bytes(const SessionModel& model);

// Appends one live batch (taken over) to the session: pairs the new events
// against the earlier ones and extends the derived views at a cost in
// proportion to the batch. Comparison and brief are left for the next refresh.
// While a trace pass or an analysis is pending the batch is held and ingested after it.
void ingest_live_batch(SessionModel& model, LiveCaptureBatch batch);

}  // namespace quillon
