/*
 * Fills, replaces and empties the one session model, and derives from it the sidebar's device list
 * and the next capture's request. Opening a session takes two stages: build_loaded_views reads the
 * content into views without touching the model, then load_capture_session moves content and views
 * in together and picks a selection. Loading and clearing share an order: settle the work under
 * way, raise load_generation, swap the content out, then bring the shown views up to date.
 * Outgoing content goes to discard_content and discard_index rather than being overwritten in
 * place.
 */
#include "domain/session/session_model.h"

#include <algorithm>
#include <utility>

#include "domain/linter/protocol_linter.h"
#include "domain/session/trace_refresh.h"
#include "domain/transaction/kernel_drops.h"
#include "domain/verdict/session_verdicts.h"
#include "usb-core/trigger/capture_trigger.h"

namespace quillon {
namespace {

// Goes by the id's prefix alone, so a reference with the id "lab-stm32-golden" counts as a lab
// whatever the model's current source is.
bool is_lab_session(const CaptureSession& session) { return session.snapshot.sessionId.starts_with("lab-"); }

// The list the sidebar shows for the current source, before falling back.
const std::vector<UsbDeviceSummary>& preferred_devices(const SessionModel& model) {
  // Both names refer into the model and one of them is returned, so the result is good only while
  // the model lives and that list is not replaced.
  const auto& session_devices = model.snapshot.devices;
  const auto& machine_devices = model.environment_devices;
  switch (model.source.kind) {
    case SessionSource::Kind::Lab:
    case SessionSource::Kind::File:
    case SessionSource::Kind::Live:
      return session_devices.empty() ? machine_devices : session_devices;
    case SessionSource::Kind::Ready:
      break;
  }
  return machine_devices.empty() ? session_devices : machine_devices;
}

// Points into the given list; a later change to that vector can leave the pointer dangling.
const UsbDeviceSummary* find_in(const std::vector<UsbDeviceSummary>& devices, std::string_view key) {
  const auto it = std::find_if(devices.begin(), devices.end(), [&](const UsbDeviceSummary& d) { return d.key == key; });
  return it == devices.end() ? nullptr : &*it;
}

}  // namespace

SessionModel initial_session_state() {
  SessionModel model;
  model.snapshot = new_session_snapshot(kReadySessionId, kReadyStartedAt);
  model.title = std::string(kInitialSessionTitle);
  model.readiness.state = "unsupported";
  model.scope_buckets = build_scope_buckets({}, kScopeBucketCount);
  reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);
  // Built last because it reads the snapshot set above: the empty workbench already shows a
  // summary naming session `ready` with zero transactions.
  model.brief = build_engineer_brief(model.snapshot, model.rows, model.records, model.payloads,
                                     model.lint_findings, nullptr, std::nullopt, model.brief_options);
  return model;
}

// The counterpart of the content moves in load_capture_session. A content field handled in only
// one of the two would be lost between loading and saving.
CaptureSession build_capture_session(const SessionModel& model) {
  CaptureSession session;
  session.snapshot = model.snapshot;
  session.title = model.title;
  session.records = model.records;
  session.rows = model.rows;
  session.payloads = model.payloads;
  session.usbmonIso = model.usbmon_iso;
  return session;
}

// Reads nothing but its two arguments, which is what lets it run on a worker while the GUI thread
// goes on using the model.
LoadedViews build_loaded_views(const CaptureSession& session, const TraceQuery& query) {
  LoadedViews views;
  // Live events arriving later can still complete the loaded submissions.
  rebuild_pairing_state(views.pairing, session.records, session.rows);
  views.scope_buckets = build_scope_buckets(session.rows, kScopeBucketCount);
  views.preset_counts = count_preset_rows(session.rows);
  views.lint_findings = lint_transactions(session.snapshot.descriptors, session.rows);
  views.index = SessionIndex::build({session.records, session.rows, session.snapshot.decodedEvents,
                                     session.snapshot.descriptors, session.snapshot.diagnostics});
  // The trace source takes its error rows and error records from the index, so the index has to be
  // built before it.
  const TraceSource source{session.rows, session.records, session.payloads, session.snapshot.annotations,
                           views.index.error_seqs(), views.index.error_records()};
  refresh_trace_view(views.trace, source, query);
  extend_brief_descriptors(views.brief_descriptors, session.snapshot.descriptors);
  views.brief_focus = find_brief_focus(session.snapshot, session.rows, session.records.size());
  return views;
}

namespace {

// Sessions saved while a bookmark without a note took its automatic label
// as its text hold that label: it is no note either.
void clear_automatic_bookmark_labels(SessionModel& model) {
  for (SessionAnnotation& a : model.snapshot.annotations) {
    // A text that merely equals the label is treated as the label, even if the user typed it.
    // Empty texts are passed over first, which saves the row lookup.
    if (!a.text.empty() && a.text == automatic_bookmark_label(row_of_packet(model, a.targetId), a.targetId)) {
      a.text.clear();
    }
  }
}

}  // namespace

TraceQuery loaded_session_query(const SessionModel& model) {
  // A capture opens as itself: the last one's filters would hide its rows.
  TraceQuery query;
  // These must agree with what load_capture_session leaves in the model. Otherwise the lists built
  // beforehand answer another query and the load has to refresh them on arrival.
  query.sortColumn = model.sort_column;
  query.descending = model.descending;
  return query;
}

void show_every_row(SessionModel& model) {
  // Starting from a fresh filter and carrying over the device key alone resets every other
  // criterion without naming it.
  PacketFilter every_row;
  every_row.deviceKey = std::move(model.filter.deviceKey);
  model.filter = std::move(every_row);
  model.preset = QuickFilterPreset::All;
  model.errors_only = false;
}

void load_capture_session(SessionModel& model, CaptureSession session, SessionSource source) {
  // The views are built while the session is still whole; the next line moves it away.
  LoadedViews views = build_loaded_views(session, loaded_session_query(model));
  load_capture_session(model, std::move(session), std::move(source), std::move(views));
}

void load_capture_session(SessionModel& model, CaptureSession session, SessionSource source, LoadedViews views) {
  // Has to come first: a pass or analysis under way reads the content swapped out below.
  settle_trace_refresh(model, HeldBatches::Drop);
  ++model.load_generation;
  model.title = std::move(session.title);
  if (source.kind == SessionSource::Kind::File) {
    // Copied, not moved, because the source itself is taken over as a whole further down.
    model.session_file_path = source.path;
    // A lab reference only makes sense next to a lab; a file replaces that context.
    if (model.reference && is_lab_session(*model.reference)) model.reference.reset();
  } else {
    model.session_file_path.reset();
  }
  model.source = std::move(source);
  model.unsaved_changes = false;

  // The session that goes is freed away from this thread.
  CaptureSession old;
  // Each part is exchanged rather than assigned over, since plain assignment would release the old
  // content right here.
  old.snapshot = std::exchange(model.snapshot, std::move(session.snapshot));
  old.records = std::exchange(model.records, std::move(session.records));
  old.payloads = std::exchange(model.payloads, std::move(session.payloads));
  old.usbmonIso = std::exchange(model.usbmon_iso, std::move(session.usbmonIso));
  old.rows = std::exchange(model.rows, std::move(session.rows));
  discard_content(model, std::move(old));
  discard_index(model, std::exchange(model.index, std::move(views.index)));
  // Waits until the new rows and index are in place, because a label is worked out from the row
  // that holds the packet.
  clear_automatic_bookmark_labels(model);
  model.brief_descriptors = std::move(views.brief_descriptors);
  model.brief_focus = views.brief_focus;
  // A live session's file keeps the devices that left during its capture.
  model.disconnected_devices = kept_disconnected_devices(model.snapshot.metadata);
  model.pairing = std::move(views.pairing);
  // Gathered from the rows that just left; kept, it would be applied to the new session's rows.
  model.undecided_failures.clear();
  model.device_rules = LiveDeviceRules{};
  model.live_statistics = RunningStatistics{};
  model.record_order.clear();
  reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);

  show_every_row(model);
  model.selected_device.reset();
  // show_every_row keeps the device key, so a load has to drop it separately.
  model.filter.deviceKey.reset();
  // Depends on the source and the snapshot's devices, both set above.
  rebuild_device_entries(model);
  model.scope_buckets = std::move(views.scope_buckets);
  model.preset_counts = views.preset_counts;
  model.lint_findings = std::move(views.lint_findings);
  model.lint_tally = TransactionLint{};  // a live batch notes the loaded rows first
  model.trace = std::move(views.trace);
  refresh_trace_view(model);  // nothing to do unless the query changed meanwhile

  // Selected before the comparison's brief is built, so that the brief finds
  // its focus row by its number rather than by a pass over the rows.
  model.selected_transaction.reset();
  // With the selection just reset, the search starts at the first row. If rows 1 to 3 are loaded
  // and the second failed, seq 2 is selected.
  if (const std::optional<std::uint64_t> error_seq = next_error_seq(model)) {
    select_transaction(model, *error_seq);
  } else if (!model.rows.empty()) {
    select_transaction(model, model.rows.front().seq);
  } else {
    // Without rows nothing gets selected, so the previous session's packet would otherwise stay in
    // the inspector.
    model.focused_packet.reset();
    model.packet_detail.reset();
  }
  // Set before refresh_comparison rebuilds the brief, which reads it to decide whether to find its
  // own focus.
  model.selection_by_load = true;
  refresh_comparison(model);
}

void clear_session(SessionModel& model) {
  settle_trace_refresh(model, HeldBatches::Drop);
  ++model.load_generation;
  SessionView& snapshot = model.snapshot;
  // What goes is freed away from this thread.
  CaptureSession old;
  old.records = std::exchange(model.records, {});
  old.payloads = std::exchange(model.payloads, {});
  old.usbmonIso = std::exchange(model.usbmon_iso, {});
  old.rows = std::exchange(model.rows, {});
  // The snapshot is emptied list by list, not replaced, because its id, state, request and devices
  // must survive.
  old.snapshot.descriptors = std::exchange(snapshot.descriptors, {});
  old.snapshot.decodedEvents = std::exchange(snapshot.decodedEvents, {});
  old.snapshot.diagnostics = std::exchange(snapshot.diagnostics, {});
  old.snapshot.timeline = std::exchange(snapshot.timeline, {});
  discard_content(model, std::move(old));
  discard_index(model, std::exchange(model.index, {}));
  model.brief_descriptors = {};
  model.brief_focus = {};
  // A completion arriving later must not be matched with a submission whose row is gone.
  model.pairing.reset();
  model.undecided_failures.clear();
  model.device_rules = LiveDeviceRules{};
  model.lint_tally = TransactionLint{};
  reset_scope_buckets(model.scope_accumulator, kScopeBucketCount);
  model.dropped_batch_total = 0;
  model.kernel_drop_points.clear();
  model.record_order.clear();
  model.lost_completions.clear();
  model.lost_rows.clear();
  model.live_statistics = RunningStatistics{};
  // They told of the content that goes.
  snapshot.metadata.erase(std::string(kLastKernelDropKey));
  snapshot.metadata.erase(std::string(kKernelDropPointsKey));
  snapshot.metadata.erase(std::string(kKernelDropPlacesKey));
  snapshot.metadata.erase(std::string(kDisconnectedDevicesKey));
  model.disconnected_devices.clear();

  snapshot.annotations.clear();
  snapshot.statistics = TransferStatistics{};

  model.selected_transaction.reset();
  model.selection_by_load = false;
  model.focused_packet.reset();
  model.packet_detail.reset();
  // A reference opened from a file outlives the session; a lab one does not.
  if (model.reference && is_lab_session(*model.reference)) model.reference.reset();
  // Comes last so that it sees the emptied content and the decision about the reference. The
  // device list needs no rebuild, as the devices stay.
  refresh_analysis(model);
}

void rebuild_device_entries(SessionModel& model) {
  // This is a copy, so it goes stale until the next call whenever the source or either device list
  // changes.
  model.device_entries = preferred_devices(model);
}

const UsbDeviceSummary* find_device(const SessionModel& model, std::string_view key) {
  // The sidebar's choice wins when both lists hold the key; the two searches after it find a
  // device that only the other list has.
  if (const auto* device = find_in(preferred_devices(model), key)) return device;
  if (const auto* device = find_in(model.snapshot.devices, key)) return device;
  return find_in(model.environment_devices, key);
}

const UsbDeviceSummary* reproducer_device(const SessionModel& model, std::string_view key) {
  if (const auto* device = find_device(model, key)) return device;
  // The fallback reads the stored entries, so it depends on rebuild_device_entries having run
  // since the lists last changed.
  return model.device_entries.empty() ? nullptr : &model.device_entries.front();
}

CaptureRequest build_capture_request(const SessionModel& model) {
  CaptureRequest request;
  request.adapterId = model.selected_adapter;
  request.scope = model.device_scope ? CaptureScope::Device : CaptureScope::All;
  // Device scope with no device chosen leaves the key unset.
  if (request.scope == CaptureScope::Device && model.selected_device) request.deviceKey = model.selected_device;
  const std::uint64_t snaplen = model.settings.snaplen;
  // The two limits differ only below the minimum: a setting of 63 asks for a snaplen of 64 but 63
  // data bytes, and 0 gives 64 and 0. A setting of 2000000 makes both 1048576.
  request.snaplen = std::clamp(snaplen, kMinCaptureSnaplen, kMaxCaptureSnaplen);
  request.captureDataBytes = std::min(snaplen, kMaxCaptureSnaplen);
  if (model.stop_trigger.enabled) request.trigger = normalize_capture_trigger(model.stop_trigger);
  return request;
}

}  // namespace quillon
