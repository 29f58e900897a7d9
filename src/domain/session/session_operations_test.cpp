#include <gtest/gtest.h>

#include "domain/session/session_model.h"
#include "domain/session/session_test_capture.h"

namespace quillon {
namespace {

using test_capture::EventSpec;
using test_capture::make_event;
using test_capture::spec;


// Row 1: bulk OUT, data on the submission (packet-1), completed by packet-2.
// Row 2: bulk IN, completed with data by packet-4, which becomes its primary.
// Row 3: interrupt IN submission (packet-5) still waiting.
CaptureSession ops_session() {
  const std::vector<EventSpec> specs{spec(false, "a1", 0, UsbTransferType::Bulk, 0x02, std::nullopt, {1, 2, 3}),
                                     spec(true, "a1", 100, UsbTransferType::Bulk, 0x02, 0),
                                     spec(false, "a2", 200, UsbTransferType::Bulk, 0x81, std::nullopt),
                                     spec(true, "a2", 300, UsbTransferType::Bulk, 0x81, 0, {'o', 'k'}),
                                     spec(false, "a3", 400, UsbTransferType::Interrupt, 0x83, std::nullopt)};
  CaptureSession session;
  session.title = "ops";
  session.snapshot = new_session_snapshot("import-ops", "2027-01-01T00:00:00.000Z");
  for (std::size_t i = 0; i < specs.size(); ++i) {
    session.records.push_back(make_event(i + 1, specs[i]));
    if (!specs[i].payload.empty()) session.payloads[session.records.back().transfer.id] = specs[i].payload;
  }
  session.rows = build_transaction_index(session.records, {});
  return session;
}

SessionModel loaded_model(CaptureSession session = ops_session()) {
  SessionModel model = initial_session_state();
  load_capture_session(model, std::move(session), SessionSource::from_file("ops.qtrace"));
  return model;
}

TEST(SessionSelect, UnknownSeqKeepsFocusAndDetail) {
  SessionModel model = loaded_model();
  ASSERT_EQ(model.selected_transaction, 1u);
  const auto detail = model.packet_detail;
  select_transaction(model, 42);
  EXPECT_EQ(model.selected_transaction, 42u);
  EXPECT_EQ(model.focused_packet, "packet-1");
  EXPECT_EQ(model.packet_detail, detail);

  select_transaction(model, 2);
  EXPECT_EQ(model.focused_packet, "packet-4");
  ASSERT_TRUE(model.packet_detail);
  EXPECT_EQ(model.packet_detail->transfer.id, "packet-4");
}

TEST(SessionFocus, EitherHalfSelectsItsRowAndUnknownIdsDropTheDetail) {
  SessionModel model = loaded_model();
  focus_packet(model, "packet-2");  // the completion of row 1
  EXPECT_EQ(model.selected_transaction, 1u);
  EXPECT_EQ(model.focused_packet, "packet-2");
  ASSERT_TRUE(model.packet_detail);
  EXPECT_EQ(model.packet_detail->transfer.id, "packet-2");
  EXPECT_EQ(model.packet_detail->text, "...");  // the submission's data

  focus_packet(model, "packet-3");  // the submission of row 2
  EXPECT_EQ(model.selected_transaction, 2u);

  focus_packet(model, "packet-99");
  EXPECT_EQ(model.focused_packet, "packet-99");
  EXPECT_EQ(model.selected_transaction, 2u);
  EXPECT_FALSE(model.packet_detail);
}

TEST(SessionBrief, SelectionRebuildsTheBriefOnlyOutsideACapture) {
  struct Case {
    CaptureStatus status;
    bool rebuilds;
  };
  const Case cases[] = {{CaptureStatus::Idle, true},     {CaptureStatus::Starting, false},
                        {CaptureStatus::Running, false}, {CaptureStatus::Paused, false},
                        {CaptureStatus::Stopped, true},  {CaptureStatus::Finished, true},
                        {CaptureStatus::Failed, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    SessionModel model = loaded_model();
    model.snapshot.state.status = c.status;
    const EngineerBrief at_first_row = model.brief;

    select_transaction(model, 3);
    EXPECT_EQ(model.brief != at_first_row, c.rebuilds);
    select_transaction(model, 1);
    focus_packet(model, "packet-5");
    EXPECT_EQ(model.selected_transaction, 3u);
    EXPECT_EQ(model.brief != at_first_row, c.rebuilds);
    if (c.rebuilds) {
      EXPECT_NE(model.brief.markdown.find("## Context Window around Selected Tx #3 (Tx #1..#3)"), std::string::npos);
      EXPECT_NE(model.brief.markdown.find("| >#3 |"), std::string::npos);
    }
  }
}

// The row a load selects is where the window starts, not a question of the
// user's: the brief is about the device that carries the traffic until the
// user picks a row.
TEST(SessionBrief, TheLoadsSelectionLeavesTheBriefToTheTrafficsDevice) {
  CaptureSession session = ops_session();
  for (std::size_t i : {0, 1}) session.records.edit(i).transfer.deviceKey = "linux:3:1";  // row 1
  session.rows = build_transaction_index(session.records, {});
  UsbDeviceSummary root;
  root.key = "linux:3:1";
  root.product = "xHCI Host Controller";
  root.deviceClass = "Hub";
  UsbDeviceSummary probe;
  probe.key = test_capture::kDeviceKey;
  probe.product = "Probe";
  session.snapshot.devices = {root, probe};
  SessionModel model = loaded_model(std::move(session));
  ASSERT_EQ(model.selected_transaction, 1u);
  EXPECT_EQ(model.brief_focus, find_brief_focus(model.snapshot, model.rows, model.records.size()));
  EXPECT_EQ(model.brief_focus.position, 1u);
  EXPECT_NE(model.brief.markdown.find("- **Device**: Probe"), std::string::npos);
  EXPECT_NE(model.brief.markdown.find("## Context Window around the Busiest Device's First Row (Tx #1..#3)"),
            std::string::npos);
  EXPECT_EQ(model.brief.markdown.find("| >#"), std::string::npos);

  select_transaction(model, 1);
  EXPECT_NE(model.brief.markdown.find("- **Device**: xHCI Host Controller"), std::string::npos);
  EXPECT_NE(model.brief.markdown.find("| >#1 |"), std::string::npos);
}

TEST(SessionAnnotations, ToggleEditAndNoteTexts) {
  SessionModel model = loaded_model();
  model.preset = QuickFilterPreset::Bookmarked;
  refresh_trace_view(model);
  ASSERT_TRUE(model.trace.visibleRows.empty());
  model.unsaved_changes = false;

  // A bookmark set without a note has no text, and the time it was made.
  add_packet_annotation(model, "packet-1", "", "2031-05-06T07:08:09.010Z");
  auto& notes = model.snapshot.annotations;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, "note-1");
  EXPECT_EQ(notes[0].targetKind, "packet");
  EXPECT_EQ(notes[0].targetId, "packet-1");
  EXPECT_EQ(notes[0].text, "");
  EXPECT_EQ(notes[0].createdAt, "2031-05-06T07:08:09.010Z");
  EXPECT_TRUE(model.unsaved_changes);
  EXPECT_EQ(model.trace.visibleRows.to_vector(), std::vector<std::size_t>{0});  // the Bookmarked preset sees it

  // The completion's id finds the bookmark set on the submission; a note
  // keeps the bookmark's time.
  add_packet_annotation(model, "packet-2", "  stalls on second try ", "2031-05-06T07:09:00.000Z");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, "  stalls on second try ");
  EXPECT_EQ(notes[0].createdAt, "2031-05-06T07:08:09.010Z");
  add_packet_annotation(model, "packet-2", " \t ");
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(model.trace.visibleRows.empty());

  // White space alone on an unbookmarked packet bookmarks it without a note.
  add_packet_annotation(model, "packet-4", "   ");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, "");
  EXPECT_EQ(notes[0].targetId, "packet-4");

  // A packet that no row holds still gets a bookmark.
  add_packet_annotation(model, "packet-77", "");
  EXPECT_EQ(notes.back().targetId, "packet-77");
  EXPECT_EQ(notes.back().text, "");
  add_packet_annotation(model, "packet-5", "waiting");
  EXPECT_EQ(notes.back().text, "waiting");

  // What the window shows beside a bookmark without a note.
  EXPECT_EQ(automatic_bookmark_label(row_of_packet(model, "packet-4"), "packet-4"), "Tx #2 \u00b7 0x81 IN");
  EXPECT_EQ(automatic_bookmark_label(nullptr, "packet-77"), "Transfer packet-77");
}

// Without a time given, a bookmark records the wall clock when it is made,
// not the capture's start.
TEST(SessionAnnotations, ABookmarkRecordsWhenItWasMade) {
  SessionModel model = loaded_model();
  ASSERT_EQ(model.snapshot.state.startedAt, "2027-01-01T00:00:00.000Z");
  const std::string before = format_now_rfc3339();
  add_packet_annotation(model, "packet-1", "");
  const std::string after = format_now_rfc3339();
  ASSERT_EQ(model.snapshot.annotations.size(), 1u);
  const std::string& made = model.snapshot.annotations[0].createdAt;
  // One text form for all three (three fraction digits, "Z"), so the order of texts is the order of times.
  ASSERT_EQ(made.size(), before.size());
  EXPECT_LE(before, made);
  EXPECT_LE(made, after);
}

// Sessions saved while a bookmark without a note carried its automatic label
// as its text open with that bookmark noteless; real notes stay.
TEST(SessionAnnotations, AnAutomaticLabelSavedEarlierIsNoNote) {
  CaptureSession session = ops_session();
  session.snapshot.annotations = {
      SessionAnnotation{"note-1", "packet", "packet-1", "Tx #1 \u00b7 0x02 OUT", "2027-01-01T00:00:00.000Z"},
      SessionAnnotation{"note-2", "packet", "packet-4", "Tx #1 \u00b7 0x02 OUT", "2027-01-01T00:00:00.000Z"},
      SessionAnnotation{"note-3", "packet", "packet-77", "Transfer packet-77", "2027-01-01T00:00:00.000Z"},
  };
  const SessionModel model = loaded_model(std::move(session));
  const auto& notes = model.snapshot.annotations;
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].text, "");
  EXPECT_EQ(notes[1].text, "Tx #1 \u00b7 0x02 OUT");  // not the label of its own row (Tx #2)
  EXPECT_EQ(notes[2].text, "");
  EXPECT_FALSE(model.unsaved_changes);
}

TEST(SessionAnnotations, NewIdsNeverRepeatOneInUse) {
  SessionModel model = loaded_model();
  add_packet_annotation(model, "packet-1", "");
  add_packet_annotation(model, "packet-3", "");
  add_packet_annotation(model, "packet-5", "");
  add_packet_annotation(model, "packet-1", "");  // removes note-1
  ASSERT_EQ(model.snapshot.annotations.size(), 2u);
  add_packet_annotation(model, "packet-77", "");
  // Counting would give note-3 again, which the session file would keep only once.
  EXPECT_EQ(model.snapshot.annotations.back().id, "note-4");

  // Ids from elsewhere are left alone; only "note-" and digits count.
  model.snapshot.annotations = {SessionAnnotation{"note-9x", "packet", "packet-1", "a", ""},
                                SessionAnnotation{"bookmark-40", "packet", "packet-3", "b", ""},
                                SessionAnnotation{"note-007", "packet", "packet-5", "c", ""}};
  add_packet_annotation(model, "packet-88", "");
  EXPECT_EQ(model.snapshot.annotations.back().id, "note-8");

  model.snapshot.annotations = {SessionAnnotation{"note-18446744073709551615", "packet", "packet-1", "a", ""},
                                SessionAnnotation{"note-1", "packet", "packet-3", "b", ""}};
  add_packet_annotation(model, "packet-88", "");
  EXPECT_EQ(model.snapshot.annotations.back().id, "note-2");
}

TEST(SessionPayload, InspectorBytesDependOnTheViewMode) {
  SessionModel model = loaded_model();
  model.payloads["packet-2"] = {};  // the completion holds an empty entry
  select_transaction(model, 1);
  focus_packet(model, "packet-2");
  ASSERT_EQ(model.selected_transaction, 1u);

  auto bytes = [&] {
    const auto span = focused_payload_bytes(model);
    return std::vector<std::uint8_t>(span.begin(), span.end());
  };
  // Paired view: the transaction's payload wins.
  EXPECT_EQ(bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  // Raw view: the focused packet's own (empty) entry wins.
  model.settings.traceViewMode = TraceViewMode::RawUrbs;
  EXPECT_TRUE(bytes().empty());
  // Raw view, focused packet without an entry: the row's payload.
  focus_packet(model, "packet-3");
  EXPECT_EQ(bytes(), (std::vector<std::uint8_t>{'o', 'k'}));

  // Nothing selected: the focused packet's entry, else nothing.
  model.selected_transaction.reset();
  model.focused_packet = "packet-1";
  model.settings.traceViewMode = TraceViewMode::Paired;
  EXPECT_EQ(bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  model.focused_packet.reset();
  EXPECT_TRUE(bytes().empty());
}

TEST(SessionReference, SettingAReferenceComparesAndRebuildsTheBrief) {
  SessionModel model = loaded_model();
  EXPECT_EQ(model.brief.markdown.find("Comparison vs Reference Capture"), std::string::npos);
  CaptureSession reference = build_capture_session(model);
  reference.title = "golden";
  reference.rows.pop_back();
  set_reference_capture(model, std::move(reference));
  ASSERT_TRUE(model.comparison);
  EXPECT_EQ(model.comparison->reference_label, "golden");
  EXPECT_EQ(model.comparison->target_label, "ops");
  EXPECT_EQ(model.comparison->extra, 1u);
  EXPECT_NE(model.brief.markdown.find("Comparison vs Reference Capture (`golden`)"), std::string::npos);

  // The analysis refresh compares whatever the capture status.
  model.snapshot.state.status = CaptureStatus::Running;
  model.reference->rows.clear();
  refresh_analysis(model);
  EXPECT_EQ(model.comparison->extra, 3u);
}

// Narrowing the lists while typing must not reach over a load: another
// session of the same size is filtered afresh.
TEST(SessionTraceView, LoadingAnotherSessionOfTheSameSizeFiltersAfresh) {
  auto session_with = [](std::uint8_t first_ep, std::uint8_t second_ep) {
    const std::vector<EventSpec> specs{spec(false, "b1", 0, UsbTransferType::Bulk, first_ep, std::nullopt),
                                       spec(true, "b1", 100, UsbTransferType::Bulk, first_ep, 0),
                                       spec(false, "b2", 200, UsbTransferType::Bulk, second_ep, std::nullopt),
                                       spec(true, "b2", 300, UsbTransferType::Bulk, second_ep, 0)};
    CaptureSession session;
    session.snapshot = new_session_snapshot("import-same-size", "2027-01-01T00:00:00.000Z");
    for (std::size_t i = 0; i < specs.size(); ++i) session.records.push_back(make_event(i + 1, specs[i]));
    session.rows = build_transaction_index(session.records, {});
    return session;
  };
  SessionModel model = initial_session_state();
  load_capture_session(model, session_with(0x02, 0x81), SessionSource::from_file("a.pcapng"));
  model.filter.text = "0x02";
  refresh_trace_view(model);
  ASSERT_EQ(model.trace.visibleRows.to_vector(), (std::vector<std::size_t>{0}));
  // The load shows every row; the same text typed again filters b's rows.
  load_capture_session(model, session_with(0x81, 0x02), SessionSource::from_file("b.pcapng"));
  EXPECT_EQ(model.trace.visibleRows.to_vector(), (std::vector<std::size_t>{0, 1}));
  model.filter.text = "0x02";
  refresh_trace_view(model);
  EXPECT_EQ(model.trace.visibleRows.to_vector(), (std::vector<std::size_t>{1}));
  model.filter.text = "0x02 ";
  refresh_trace_view(model);
  EXPECT_EQ(model.trace.visibleRows.to_vector(), (std::vector<std::size_t>{1}));
}

}  // namespace
}  // namespace quillon
