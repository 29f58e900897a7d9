/*
 * Checks how the session model starts, loads, clears, lists devices and forms a capture request.
 * Each test begins with initial_session_state, then either runs the public operations or sets
 * fields directly and calls the one function under test. Sessions come from short hand-written
 * event lists or from the shared test capture. Derived views are compared with a fresh run of the
 * same builders, so these tests check that the model is up to date, while literals pin down the
 * values that matter by themselves.
 */
#include "domain/session/session_model.h"
#include "domain/session/session_statistics.h"

#include <gtest/gtest.h>

#include <numeric>

#include "domain/linter/protocol_linter.h"
#include "domain/session/session_test_capture.h"

namespace quillon {
namespace {

using test_capture::EventSpec;
using test_capture::make_event;
using test_capture::spec;


// A session built from hand-written events, rows paired as a loader pairs them.
CaptureSession session_of(const std::vector<EventSpec>& specs, std::string session_id = "import-1",
                          std::string title = "bench") {
  CaptureSession session;
  session.title = std::move(title);
  session.snapshot = new_session_snapshot(session_id, "2027-01-01T00:00:00.000Z");
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Events are numbered from 1, so the event at index 3 gets the id "packet-4"; the tests below
    // name packets by that rule.
    session.records.push_back(make_event(i + 1, specs[i]));
    // The payload is stored under the id the event was given, hence the look back at the record
    // just added. An event without bytes gets no entry at all.
    if (!specs[i].payload.empty()) session.payloads[session.records.back().transfer.id] = specs[i].payload;
  }
  // Runs once all records are in, so that each completion can find its submission.
  session.rows = build_transaction_index(session.records, {});
  return session;
}

// Three transactions; the second fails, the third never completes.
CaptureSession three_transactions(std::string session_id = "import-1") {
  // The flag tells completion (true) from submission (false). Packets 1 and 2 form a1, packets 3
  // and 4 form a2, which ends with status -32, and packet 5 is the lone submission of a3 at time
  // 400.
  return session_of({spec(false, "a1", 0, UsbTransferType::Bulk, 0x02, std::nullopt, {1, 2, 3}),
                     spec(true, "a1", 100, UsbTransferType::Bulk, 0x02, 0),
                     spec(false, "a2", 200, UsbTransferType::Bulk, 0x81, std::nullopt),
                     spec(true, "a2", 300, UsbTransferType::Bulk, 0x81, -32, {9, 9}),
                     spec(false, "a3", 400, UsbTransferType::Interrupt, 0x83, std::nullopt)},
                    std::move(session_id));
}

// Sets only the key and the product; the product tells two devices with the same key apart in the
// lookups below.
UsbDeviceSummary device(std::string key, std::string product) {
  UsbDeviceSummary d;
  d.key = std::move(key);
  d.product = std::move(product);
  return d;
}

TEST(SessionModelInitial, IsTheEmptyWorkbench) {
  const SessionModel model = initial_session_state();
  EXPECT_EQ(model.snapshot.sessionId, "ready");
  EXPECT_EQ(model.snapshot.state.startedAt, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(model.snapshot.state.status, CaptureStatus::Idle);
  EXPECT_EQ(model.title, "USB Live Capture");
  EXPECT_EQ(model.source, SessionSource::ready());
  // Loads and clears count up from this 1, which is why the tests below expect 2 after one load
  // and 3 after two.
  EXPECT_EQ(model.load_generation, 1u);
  EXPECT_FALSE(model.unsaved_changes);
  EXPECT_EQ(model.scope_buckets.buckets.size(), 56u);
  // The running state for live batches must be set to as many buckets as the strip shown.
  EXPECT_EQ(model.scope_accumulator.bucketCount, 56u);
  // Spelled out in full, so any change to the summary's wording or layout shows up here.
  EXPECT_EQ(model.brief.markdown,
            "# USB Capture Summary (Quillon)\n\n- **Session**: `ready` | **Transactions**: 0 | **Errors**: 0 | "
            "**Total Bytes**: 0\n");
  // One check for four optionals: it fails if any of them holds a value, without saying which.
  EXPECT_FALSE(model.selected_transaction || model.focused_packet || model.packet_detail || model.comparison);
  EXPECT_EQ(model.settings, AppSettings{});
  EXPECT_EQ(model.brief_options, BriefOptions{});
  EXPECT_FALSE(model.stop_trigger.enabled);
}

TEST(SessionModelLoad, ReplacesTheSessionAndSelectsTheFirstErrorRow) {
  SessionModel model = initial_session_state();
  // Every choice here differs from its default, so a reset that the load left out would be
  // noticed. The sort column is the one that must survive.
  model.selected_device = "linux:3:9";
  model.filter.deviceKey = "linux:3:9";
  model.filter.endpoint = "0x";
  model.filter.text = "AT+";
  model.filter.direction = UsbDirection::In;
  model.preset = QuickFilterPreset::Errors;
  model.errors_only = true;
  model.sort_column = TraceSortColumn::Length;
  model.unsaved_changes = true;
  CaptureSession session = three_transactions();
  session.snapshot.devices = {device("linux:3:9", "Gadget")};
  // Kept for the comparisons below, as the load takes the session over by move.
  const CaptureSession original = session;

  load_capture_session(model, std::move(session), SessionSource::from_file("/tmp/bench.qtrace"));

  EXPECT_EQ(model.load_generation, 2u);
  EXPECT_EQ(model.title, "bench");
  EXPECT_EQ(model.source, SessionSource::from_file("/tmp/bench.qtrace"));
  // The path is set from the source, so a later save knows the file the session was opened from.
  EXPECT_EQ(model.session_file_path, "/tmp/bench.qtrace");
  EXPECT_FALSE(model.unsaved_changes);
  EXPECT_EQ(model.rows, original.rows);
  EXPECT_EQ(model.records, original.records);
  // The whole snapshot is compared: a load must hand it over without adding or losing anything.
  EXPECT_EQ(model.snapshot, original.snapshot);
  // The capture opens as itself: the last one's device choice, filter,
  // preset and errors-only switch go; only the sort stays.
  EXPECT_FALSE(model.selected_device);
  EXPECT_EQ(model.filter, PacketFilter{});
  EXPECT_EQ(model.preset, QuickFilterPreset::All);
  EXPECT_FALSE(model.errors_only);
  EXPECT_EQ(model.sort_column, TraceSortColumn::Length);
  // The query foretold before a load must equal the one in force after it; only then can lists
  // built beforehand be shown as they are.
  EXPECT_EQ(loaded_session_query(model), trace_query(model));
  // A file's own devices come before the machine's, so the sidebar shows the Gadget.
  EXPECT_EQ(model.device_entries, original.snapshot.devices);

  // The failed row is the second, and its completion is its primary packet.
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_EQ(model.selected_transaction, 2u);
  EXPECT_EQ(model.focused_packet, "packet-4");
  ASSERT_TRUE(model.packet_detail);
  EXPECT_EQ(model.packet_detail->transfer.id, "packet-4");
  // The payload is two bytes of value 9, a control character, and each is shown as a dot.
  EXPECT_EQ(model.packet_detail->text, "..");

  // Derived views describe the new rows, every one shown.
  EXPECT_EQ(model.trace.visibleRows.size(), 3u);
  // A fresh build over the loaded rows is the yardstick, so this holds whatever the bucket rules
  // are.
  EXPECT_EQ(model.scope_buckets, build_scope_buckets(model.rows, 56));
  EXPECT_EQ(model.lint_findings, lint_transactions(model.snapshot.descriptors, model.rows));
  // The load's selection is not the user's: the brief finds its focus itself.
  EXPECT_EQ(model.brief, build_engineer_brief(model.snapshot, model.rows, model.records, model.payloads,
                                              model.lint_findings, nullptr, std::nullopt, model.brief_options));
}

TEST(SessionModelLoad, SelectsTheFirstRowWithoutErrorsAndNothingWhenEmpty) {
  SessionModel model = initial_session_state();
  load_capture_session(model,
                       session_of({spec(false, "b1", 0, UsbTransferType::Bulk, 0x02, std::nullopt, {7}),
                                   spec(true, "b1", 10, UsbTransferType::Bulk, 0x02, 0)}),
                       SessionSource::from_lab(2));
  // No row failed, so the choice falls to the first one. Its primary packet is the submission,
  // unlike the failed row in the test above.
  EXPECT_EQ(model.selected_transaction, 1u);
  EXPECT_EQ(model.focused_packet, "packet-1");
  EXPECT_TRUE(model.packet_detail);
  EXPECT_EQ(model.source, SessionSource::from_lab(2));
  // Only a session opened from a file gets a path at load.
  EXPECT_FALSE(model.session_file_path);

  // Loaded over a session that has a selection, so the empty one must clear the row, packet and
  // detail left behind.
  load_capture_session(model, session_of({}), SessionSource::from_lab(0));
  EXPECT_EQ(model.load_generation, 3u);
  EXPECT_FALSE(model.selected_transaction || model.focused_packet || model.packet_detail);
  EXPECT_TRUE(model.trace.visibleRows.empty());
  EXPECT_TRUE(model.trace.visibleRecords.empty());
}

TEST(SessionModelLoad, LoadedSubmissionsCompleteFromLiveEvents) {
  SessionModel model = initial_session_state();
  load_capture_session(model, three_transactions(), SessionSource::from_file("a.qtrace"));
  // The test means something only if a3 is still open; otherwise there would be nothing for the
  // live event to complete.
  ASSERT_FALSE(model.rows[2].completePacketId);

  LiveCaptureBatch batch;
  batch.sessionId = "import-1";
  // The sixth event, after the five loaded ones. It shares id a3 and endpoint 0x83 with the open
  // submission, and it arrives at 900 against 400, which gives the duration of 500 checked below.
  batch.transfers.push_back(make_event(6, spec(true, "a3", 900, UsbTransferType::Interrupt, 0x83, 0, {5})));
  ingest_live_batch(model, std::move(batch));

  // Still three rows: the completion fills in the loaded row instead of adding a fourth.
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_EQ(model.rows[2].completePacketId, "packet-6");
  EXPECT_EQ(model.rows[2].durationUs, 500u);
  // The statistics count the opened session with what the batch brought.
  const TransferStatistics whole = session_statistics(model.records, model.rows);
  // Guards the comparison that follows, which would prove little if both totals were zero. The
  // bound of 1 also exceeds the batch's single byte, so the loaded events must be counted.
  EXPECT_GT(whole.totalBytes, 1u);
  EXPECT_EQ(model.snapshot.statistics.totalBytes, whole.totalBytes);
  EXPECT_EQ(model.snapshot.statistics.topEndpoints, whole.topEndpoints);
  EXPECT_EQ(model.snapshot.statistics.errorCount, whole.errorCount);
}

TEST(SessionModelLoad, BuildCaptureSessionGivesTheLoadedSessionBack) {
  SessionModel model = initial_session_state();
  const CaptureSession session = whole_session(test_capture::make_capture(7, 60));
  // Passed as a copy, so the original stays available for the comparison at the end.
  load_capture_session(model, session, SessionSource::live());
  // An empty note sets a plain bookmark, a change made after the load that the built session has
  // to carry.
  add_packet_annotation(model, "packet-1", "");
  CaptureSession copy = build_capture_session(model);
  EXPECT_EQ(copy.snapshot.annotations.size(), 1u);
  // With the one bookmark taken out again, everything else must equal what was loaded.
  copy.snapshot.annotations.clear();
  EXPECT_EQ(copy, session);
}

// One reference and one action on the session. The id decides whether the reference counts as a
// lab, and `kept` is expected of the reference and its comparison alike.
struct ReferenceCase {
  const char* name;
  const char* reference_id;
  bool open_file;  // else clear
  bool kept;
};

TEST(SessionModelReference, LabReferencesGoWithFilesAndClearsFileReferencesStay) {
  const ReferenceCase cases[] = {
      {"lab ref, open file", "lab-stm32-golden", true, false},
      {"file ref, open file", "import-42", true, true},
      {"lab ref, clear", "lab-stm32-golden", false, false},
      {"file ref, clear", "import-42", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionModel model = initial_session_state();
    // The session itself starts as a lab, next to which both kinds of reference are allowed.
    load_capture_session(model, three_transactions(), SessionSource::from_lab(0));
    set_reference_capture(model, three_transactions(c.reference_id));
    // Makes sure there is a comparison to lose; without it the cases expecting none would pass for
    // the wrong reason.
    ASSERT_TRUE(model.comparison);
    if (c.open_file) {
      load_capture_session(model, three_transactions(), SessionSource::from_file("x.pcapng"));
    } else {
      clear_session(model);
    }
    EXPECT_EQ(model.reference.has_value(), c.kept);
    // The comparison must go with its reference, or the window would go on showing differences
    // from a capture no longer held.
    EXPECT_EQ(model.comparison.has_value(), c.kept);
  }

  // Loading a lab keeps any reference.
  SessionModel model = initial_session_state();
  // Set while the workbench is still empty, so the comparison found after the load must have been
  // worked out anew.
  set_reference_capture(model, three_transactions("lab-stm32-golden"));
  load_capture_session(model, three_transactions(), SessionSource::from_lab(1));
  EXPECT_TRUE(model.reference);
  ASSERT_TRUE(model.comparison);
  // Both sides hold the same three transactions, so all of them match.
  EXPECT_EQ(model.comparison->matched, 3u);
}

TEST(SessionModelClear, EmptiesTheSessionButKeepsItsIdentityAndDevices) {
  SessionModel model = initial_session_state();
  CaptureSession session = whole_session(test_capture::make_capture(3, 80));
  // Gives the parts that must be kept, and the timeline that must go, some content, since an empty
  // field would look the same before and after.
  session.snapshot.request = CaptureRequest{};
  session.snapshot.metadata["title"] = "kept";
  session.snapshot.filters.text = "kept";
  session.snapshot.timeline.push_back(TimelineEvent{});
  load_capture_session(model, std::move(session), SessionSource::from_file("/tmp/c.qtrace"));
  add_packet_annotation(model, "packet-2", "look here");
  // Set by hand, as no live capture runs here that could lose batches.
  model.dropped_batch_total = 4;
  // A copy of the whole model, against which the parts that must stay are compared.
  const SessionModel before = model;
  // Without findings beforehand, the empty list after the clear would show nothing.
  ASSERT_FALSE(model.lint_findings.empty());

  clear_session(model);

  // Clearing counts as a change of content, so results still on their way for the old rows can be
  // told from new ones.
  EXPECT_EQ(model.load_generation, before.load_generation + 1);
  EXPECT_TRUE(model.records.empty() && model.rows.empty() && model.payloads.empty());
  // Both the open submissions and the time origin must go, or the next capture would be paired and
  // timed against the old one.
  EXPECT_TRUE(model.pairing.pending.empty() && !model.pairing.origin);
  const SessionView& s = model.snapshot;
  EXPECT_TRUE(s.descriptors.empty() && s.decodedEvents.empty() && s.diagnostics.empty() && s.timeline.empty() &&
              s.annotations.empty());
  EXPECT_EQ(s.statistics, TransferStatistics{});
  EXPECT_EQ(s.sessionId, before.snapshot.sessionId);
  EXPECT_EQ(s.state, before.snapshot.state);
  EXPECT_EQ(s.request, before.snapshot.request);
  EXPECT_EQ(s.devices, before.snapshot.devices);
  EXPECT_EQ(s.filters, before.snapshot.filters);
  // A clear erases just the keys about kernel drops and disconnected devices; the title stored
  // here is none of them and stays.
  EXPECT_EQ(s.metadata, before.snapshot.metadata);
  EXPECT_EQ(model.title, before.title);
  EXPECT_EQ(model.source, before.source);
  EXPECT_EQ(model.session_file_path, before.session_file_path);
  EXPECT_EQ(model.device_entries, before.device_entries);  // the sidebar still lists the devices
  EXPECT_FALSE(model.selected_transaction || model.focused_packet || model.packet_detail);
  EXPECT_EQ(model.dropped_batch_total, 0u);
  // Derived views follow the empty session.
  EXPECT_TRUE(model.trace.visibleRows.empty() && model.trace.visibleRecords.empty());
  EXPECT_TRUE(model.lint_findings.empty());
  // The cleared strip equals one built from no rows with the same bucket count.
  EXPECT_EQ(model.scope_buckets, build_scope_buckets({}, 56));
  // The running state holds no buckets until live rows arrive, though its bucket count stays set.
  EXPECT_TRUE(model.scope_accumulator.buckets.empty());
}

TEST(SessionModelDevices, EntriesFollowTheSourcesPreferredList) {
  const std::vector<UsbDeviceSummary> session_devices{device("linux:1:2", "from session")};
  const std::vector<UsbDeviceSummary> machine_devices{device("linux:1:5", "from machine")};
  // Tells which of the two lists are filled and points at the list expected; the lists are
  // declared outside the loop and outlive it.
  struct Case {
    SessionSource source;
    bool session_has, machine_has;
    const std::vector<UsbDeviceSummary>* expected;
  };
  const std::vector<UsbDeviceSummary> none;
  // Two cases fill both lists and so show the preference: a lab takes the session's, the ready
  // workbench the machine's. The others leave one or both empty, down to a live capture with
  // nothing to list.
  const Case cases[] = {
      {SessionSource::from_lab(0), true, true, &session_devices},
      {SessionSource::from_file("f"), false, true, &machine_devices},
      {SessionSource::from_file("f"), true, false, &session_devices},
      {SessionSource::ready(), true, true, &machine_devices},
      {SessionSource::live(), true, false, &session_devices},
      {SessionSource::live(), false, false, &none},
  };
  for (const auto& c : cases) {
    SessionModel model = initial_session_state();
    // The source is set without a load, so the entries have to be rebuilt by hand below.
    model.source = c.source;
    if (c.session_has) model.snapshot.devices = session_devices;
    if (c.machine_has) model.environment_devices = machine_devices;
    rebuild_device_entries(model);
    // A failure prints the source's kind as its number, since a scoped enum has no stream output
    // of its own: 0 is Ready and 3 is File.
    EXPECT_EQ(model.device_entries, *c.expected) << static_cast<int>(c.source.kind);
  }
}

TEST(SessionModelDevices, FindDevicePrefersTheSidebarsListThenSearchesBoth) {
  SessionModel model = initial_session_state();  // the empty workbench lists the machine's devices
  // The key linux:1:2 is in both lists with different products, which shows from which list a
  // device was taken.
  model.snapshot.devices = {device("linux:1:2", "session copy"), device("linux:1:3", "only in session")};
  model.environment_devices = {device("linux:1:2", "machine copy")};

  const UsbDeviceSummary* shared = find_device(model, "linux:1:2");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->product, "machine copy");
  const UsbDeviceSummary* session_only = find_device(model, "linux:1:3");
  // The preferred list lacks this key, so it is found by the search through the session's own
  // devices.
  ASSERT_NE(session_only, nullptr);
  EXPECT_EQ(session_only->product, "only in session");
  // Keys are compared exactly: the same key in capitals finds nothing.
  EXPECT_EQ(find_device(model, "LINUX:1:3"), nullptr);

  // Changing the source is enough, with no rebuild, because the lookup reads the two lists and not
  // the stored entries.
  model.source = SessionSource::from_file("f");
  EXPECT_EQ(find_device(model, "linux:1:2")->product, "session copy");
  // A live capture's own list grows with the devices met in its traffic.
  model.source = SessionSource::live();
  EXPECT_EQ(find_device(model, "linux:1:2")->product, "session copy");
}

TEST(SessionModelDevices, ReproducerDeviceFallsBackToTheFirstListedDevice) {
  SessionModel model = initial_session_state();
  model.source = SessionSource::from_file("f");
  EXPECT_EQ(reproducer_device(model, "linux:1:2"), nullptr);  // nothing listed

  model.snapshot.devices = {device("linux:1:2", "first"), device("linux:1:3", "second")};
  // Needed for the fallback, which takes the first of the stored entries; a lookup by key would
  // work without it.
  rebuild_device_entries(model);
  EXPECT_EQ(reproducer_device(model, "linux:1:3")->product, "second");
  // An unknown key gives the first listed device rather than null.
  EXPECT_EQ(reproducer_device(model, "linux:9:9")->product, "first");
}

TEST(SessionModelRequest, ClampsTheSnapLengthAndCarriesScopeAndTrigger) {
  // The snaplen setting and the two request values expected from it.
  struct Case {
    std::uint64_t snaplen;
    std::uint64_t expected_snaplen, expected_data;
  };
  // Values on and beyond both limits, with one in between left unchanged. Below 64 only the
  // snaplen is raised, while the data bytes follow the setting down to 0.
  for (const Case c : {Case{0, 64, 0}, Case{63, 64, 63}, Case{65535, 65535, 65535}, Case{1048576, 1048576, 1048576},
                       Case{2000000, 1048576, 1048576}}) {
    SessionModel model = initial_session_state();
    model.settings.snaplen = c.snaplen;
    const CaptureRequest request = build_capture_request(model);
    EXPECT_EQ(request.snaplen, c.expected_snaplen) << c.snaplen;
    EXPECT_EQ(request.captureDataBytes, c.expected_data) << c.snaplen;
  }

  SessionModel model = initial_session_state();
  model.selected_adapter = "linux-usbmon3";
  model.device_scope = true;
  CaptureRequest request = build_capture_request(model);
  EXPECT_EQ(request.adapterId, "linux-usbmon3");
  EXPECT_EQ(request.scope, CaptureScope::Device);
  EXPECT_FALSE(request.deviceKey);  // no device chosen

  // The device was the one thing lacking: with the scope still on Device, the next request names
  // it.
  model.selected_device = "linux:3:9";
  EXPECT_EQ(build_capture_request(model).deviceKey, "linux:3:9");
  // The selected device stays set in the model, yet a capture of everything must not carry its
  // key.
  model.device_scope = false;
  request = build_capture_request(model);
  EXPECT_EQ(request.scope, CaptureScope::All);
  EXPECT_FALSE(request.deviceKey);

  // The criteria are filled in before the trigger is enabled, so the next check shows that the
  // switch alone decides whether one is sent.
  model.stop_trigger.endpoint = "  0x81 ";
  model.stop_trigger.packetLimit = 10;
  EXPECT_FALSE(build_capture_request(model).trigger);  // disabled, whatever its criteria
  model.stop_trigger.enabled = true;
  request = build_capture_request(model);
  ASSERT_TRUE(request.trigger);
  // The spaces around the endpoint are gone in the request, which carries a normalized copy.
  EXPECT_EQ(request.trigger->endpoint, "0x81");
  EXPECT_EQ(request.trigger->packetLimit, 10u);
  EXPECT_EQ(model.stop_trigger.endpoint, "  0x81 ");  // the user's own text stays
}

}  // namespace
}  // namespace quillon
